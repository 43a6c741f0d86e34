#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentick::location {

// True when `text` is empty or made only of Unicode White_Space characters. Text that is not
// well-formed UTF-8 is not blank.
bool is_blank(std::string_view text);

// The city from the IP service's place list: the entry at index 2 when it is not blank, else the
// one at index 1, else nothing. Index 0 (the country) and later entries are never used. The
// chosen entry is returned exactly as given, surrounding spaces included.
std::optional<std::string> choose_city(const std::vector<std::string>& location);

}  // namespace zentick::location
