#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentick::location {

// One name or value in the application/x-www-form-urlencoded form: UTF-8 bytes as they are,
// a space as "+", ASCII letters, digits, "*", "-", "." and "_" unchanged, every other byte as
// "%" and two upper-case hexadecimal digits.
std::string form_encode(std::string_view text);

// The pairs, each "name=value" encoded as above, joined with "&", in the order given.
std::string form_query(const std::vector<std::pair<std::string_view, std::string_view>>& pairs);

}  // namespace zentick::location
