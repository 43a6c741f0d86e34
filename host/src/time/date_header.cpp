#include "time/date_header.hpp"

#include <memory>
#include <utility>
#include <variant>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include "time/http_date.hpp"

namespace zentick::time {
namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool visible_ascii(std::string_view value) {
  for (const char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

// One fallback request. Everything after the start runs on the strand, so the client's answer
// and the timer never race; the first of them settles the call and drops the client.
struct Fetch {
  Fetch(asio::any_io_executor executor, WallClock wall_clock,
        std::function<void(std::optional<std::int64_t>)> on_done)
      : strand(asio::make_strand(executor)),
        timer(strand),
        clock(std::move(wall_clock)),
        done(std::move(on_done)) {}

  void finish(std::optional<std::int64_t> offset) {
    if (!done) return;
    timer.cancel();
    // Dropping the client here, off the client's own threads, lets it cancel and join freely.
    client.reset();
    auto deliver = std::move(done);
    done = nullptr;
    deliver(offset);
  }

  asio::strand<asio::any_io_executor> strand;
  asio::steady_timer timer;
  WallClock clock;
  std::function<void(std::optional<std::int64_t>)> done;
  std::unique_ptr<net::HttpClient> client;
};

// Builds the client, arms the timeout and sends the request; runs on the fetch's strand.
void start_fetch(const std::shared_ptr<Fetch>& fetch, const net::HttpClientFactory& make_client,
                 const net::HttpSettings& settings, std::string url) {
  auto built = make_client ? make_client(settings) : net::HttpError{"no HTTP client"};
  auto* client = std::get_if<std::unique_ptr<net::HttpClient>>(&built);
  if (!client || !*client) {
    fetch->finish(std::nullopt);
    return;
  }
  fetch->client = std::move(*client);
  fetch->timer.expires_after(settings.total_timeout);
  fetch->timer.async_wait([fetch](const asio::error_code& error) {
    if (!error) fetch->finish(std::nullopt);
  });
  net::HttpRequest request;
  request.method = net::HttpMethod::head;
  request.url = std::move(url);
  // The client may answer from any thread, even inside send; the answer waits for the strand.
  fetch->client->send(std::move(request), [fetch](net::HttpResult result) {
    asio::post(fetch->strand, [fetch, result = std::move(result)] {
      const auto* response = std::get_if<net::HttpResponse>(&result);
      fetch->finish(response ? offset_from_date_header(*response, fetch->clock) : std::nullopt);
    });
  });
}

}  // namespace

net::HttpSettings date_header_http_settings(std::chrono::milliseconds timeout) {
  net::HttpSettings settings;
  settings.user_agent = std::nullopt;
  settings.total_timeout = timeout;
  settings.use_proxy = false;
  return settings;
}

std::optional<std::int64_t> offset_from_date_header(const net::HttpResponse& response,
                                                    const WallClock& clock) {
  for (const net::HttpHeader& header : response.headers) {
    if (!equals_ignoring_case(header.name, "Date")) continue;
    if (!visible_ascii(header.value)) return std::nullopt;
    const auto seconds = parse_http_date(header.value);
    if (!seconds) return std::nullopt;
    // Read after parsing, as late as possible before the answer.
    const std::uint64_t now_ms = clock();
    return *seconds * 1000 - static_cast<std::int64_t>(now_ms);
  }
  return std::nullopt;
}

void date_header_offset(asio::any_io_executor executor, const net::HttpClientFactory& make_client,
                        std::string url, std::chrono::milliseconds timeout, WallClock clock,
                        std::function<void(std::optional<std::int64_t>)> done) {
  auto fetch = std::make_shared<Fetch>(std::move(executor), std::move(clock), std::move(done));
  const net::HttpSettings settings = date_header_http_settings(timeout);
  asio::post(fetch->strand, [fetch, make_client, settings, url = std::move(url)]() mutable {
    // A client that throws instead of answering an error counts as a failed request.
    try {
      start_fetch(fetch, make_client, settings, std::move(url));
    } catch (...) {
      fetch->finish(std::nullopt);
    }
  });
}

}  // namespace zentick::time
