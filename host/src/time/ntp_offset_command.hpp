#pragma once

#include "bridge/answer.hpp"
#include "net/http_client.hpp"
#include "runtime/runtime.hpp"
#include "time/ntp_settings.hpp"

#include <string_view>

namespace zentick::time {

// The text of a call that got no offset from either source.
inline constexpr std::string_view ntp_failure_text = "校时失败";

// The `ntp_offset` command: SNTP on the blocking pool within its deadline, else the Date header
// of one HEAD request, else ntp_failure_text. Answers a JSON integer of milliseconds.
bridge::AsyncCommand make_ntp_offset_command(runtime::Runtime& runtime, NtpSettings settings,
                                             net::HttpClientFactory make_client);

}  // namespace zentick::time
