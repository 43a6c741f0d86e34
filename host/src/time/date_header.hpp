#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <asio/any_io_executor.hpp>

#include "net/http_client.hpp"
#include "time/wall_clock.hpp"

namespace zentick::time {

// The settings of the fallback's HTTP client: no proxy, no user agent, the given total timeout,
// everything else at the client's defaults.
net::HttpSettings date_header_http_settings(std::chrono::milliseconds timeout);

// The offset of network time against the local clock (ms) from one response's first Date
// header, or nothing for the value when anything fails. Sends HEAD to `url` with a client built
// for this call alone; any status is used. Returns at once; `done` runs exactly once, on
// `executor`, within `timeout` and the cost of dropping the client.
void date_header_offset(asio::any_io_executor executor, const net::HttpClientFactory& make_client,
                        std::string url, std::chrono::milliseconds timeout, WallClock clock,
                        std::function<void(std::optional<std::int64_t>)> done);

// The offset that one response gives against the clock, read after its Date header is parsed.
std::optional<std::int64_t> offset_from_date_header(const net::HttpResponse& response,
                                                    const WallClock& clock);

}  // namespace zentick::time
