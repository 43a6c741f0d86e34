#pragma once

#include <cstdint>
#include <optional>

#include "time/ntp_settings.hpp"

namespace zentick::time {

// Asks the configured servers in order, one UDP exchange each, and gives the offset of the first
// usable answer (network time minus local time, ms), or nothing when none answered usably.
// Blocks: up to one resolution and one receive timeout per server.
std::optional<std::int64_t> query_ntp_offset(const NtpSettings& settings = {});

}  // namespace zentick::time
