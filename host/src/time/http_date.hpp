#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zentick::time {

// Seconds since 1970-01-01 00:00 UTC of an HTTP-date in any of its three forms (IMF-fixdate,
// RFC 850, asctime), or nothing when the text is not one of them or names no real moment from
// 1970 to 9999, weekday included. Surrounding white space is ignored.
std::optional<std::int64_t> parse_http_date(std::string_view text);

}  // namespace zentick::time
