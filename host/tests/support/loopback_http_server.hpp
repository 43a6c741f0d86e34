#pragma once

// A small HTTP/1.1 (and HTTPS) server on 127.0.0.1 for tests of HTTP clients. Each connection
// carries one request; the answer comes from a handler (or a table of routes) and can be delayed,
// trickled out in small pieces, or withheld altogether.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/redirect_error.hpp>
#include <asio/ssl.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

namespace zentick::testing {

using HeaderFields = std::vector<std::pair<std::string, std::string>>;

// One request as the server received it.
struct ReceivedRequest {
  std::string method{};
  std::string target{};  // path and query, as sent
  HeaderFields headers{};

  // The first header of that name (compared without regard to case), if any.
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (std::equal(key.begin(), key.end(), name.begin(), name.end(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) ==
                   std::tolower(static_cast<unsigned char>(b));
          })) {
        return value;
      }
    }
    return std::nullopt;
  }
  std::string path() const { return target.substr(0, target.find('?')); }
};

struct CannedResponse {
  int status = 200;
  HeaderFields headers{};  // Content-Length and Connection are added unless given here
  std::string body{};
  std::size_t body_repeat = 1;  // the body is sent this many times (large bodies, little memory)
  bool content_length = true;   // false: the end of the body is the closing of the connection
  std::chrono::milliseconds delay{0};  // before the first byte of the answer
  std::size_t slow_chunk = 0;          // > 0: the answer goes out this many bytes at a time ...
  std::chrono::milliseconds slow_interval{0};  // ... with this pause between the pieces
  bool never_answer = false;                   // keep the connection open and send nothing
};

using RequestHandler = std::function<CannedResponse(const ReceivedRequest&)>;

// A handler that answers by path (the query is ignored); other paths get 404.
class Routes {
 public:
  Routes& add(std::string path, CannedResponse response) {
    routes_[std::move(path)] = std::move(response);
    return *this;
  }
  RequestHandler handler() const {
    return [routes = routes_](const ReceivedRequest& request) {
      const auto found = routes.find(request.path());
      if (found == routes.end()) return CannedResponse{.status = 404, .body = "not found"};
      return found->second;
    };
  }

 private:
  std::map<std::string, CannedResponse> routes_;
};

struct ServerTls {
  std::filesystem::path certificate_file;  // PEM chain
  std::filesystem::path key_file;          // PEM private key
};

class LoopbackHttpServer {
 public:
  explicit LoopbackHttpServer(RequestHandler handler, std::optional<ServerTls> tls = std::nullopt)
      : handler_(std::move(handler)),
        acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    if (tls) {
      tls_.emplace(asio::ssl::context::tls_server);
      tls_->use_certificate_chain_file(tls->certificate_file.string());
      tls_->use_private_key_file(tls->key_file.string(), asio::ssl::context::pem);
    }
    asio::co_spawn(io_, accept_loop(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  explicit LoopbackHttpServer(const Routes& routes, std::optional<ServerTls> tls = std::nullopt)
      : LoopbackHttpServer(routes.handler(), std::move(tls)) {}

  ~LoopbackHttpServer() {
    io_.stop();
    thread_.join();
  }
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT", without a trailing slash.
  std::string base_url() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port());
  }
  std::string url(std::string_view target) const { return base_url() + std::string(target); }

  std::vector<ReceivedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::size_t connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
  }

 private:
  using Tcp = asio::ip::tcp;

  asio::awaitable<void> accept_loop() {
    for (;;) {
      std::error_code error;
      Tcp::socket socket =
          co_await acceptor_.async_accept(asio::redirect_error(asio::use_awaitable, error));
      if (error) co_return;
      {
        std::lock_guard lock(mutex_);
        ++connections_;
      }
      if (tls_) {
        asio::co_spawn(io_, serve_tls(asio::ssl::stream<Tcp::socket>(std::move(socket), *tls_)),
                       asio::detached);
      } else {
        asio::co_spawn(io_, serve(std::move(socket)), asio::detached);
      }
    }
  }

  asio::awaitable<void> serve_tls(asio::ssl::stream<Tcp::socket> stream) {
    std::error_code error;
    co_await stream.async_handshake(asio::ssl::stream_base::server,
                                    asio::redirect_error(asio::use_awaitable, error));
    if (error) co_return;  // e.g. the client refused the certificate
    co_await respond(stream);
  }

  asio::awaitable<void> serve(Tcp::socket socket) { co_await respond(socket); }

  // Waits on `timer`; false when the server is going away.
  static asio::awaitable<bool> pause(asio::steady_timer& timer) {
    std::error_code error;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, error));
    co_return !error;
  }

  template <typename Stream>
  asio::awaitable<void> respond(Stream& stream) {
    std::error_code error;
    std::string head;
    const std::size_t head_size =
        co_await asio::async_read_until(stream, asio::dynamic_buffer(head, 64 * 1024), "\r\n\r\n",
                                        asio::redirect_error(asio::use_awaitable, error));
    if (error) co_return;
    ReceivedRequest request = parse(std::string_view(head).substr(0, head_size));
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    const CannedResponse response = handler_(request);

    asio::steady_timer timer(io_);
    if (response.never_answer) {
      timer.expires_at(asio::steady_timer::time_point::max());
      co_await pause(timer);
      co_return;
    }
    if (response.delay.count() > 0) {
      timer.expires_after(response.delay);
      if (!co_await pause(timer)) co_return;
    }

    const bool with_body = request.method != "HEAD";
    std::string bytes = status_and_headers(response);
    if (with_body) bytes += response.body;
    for (std::size_t sent = 0, round = 0; round < response.body_repeat; ++round) {
      if (round > 0) {
        if (!with_body) break;
        bytes = response.body;
      }
      for (std::size_t offset = 0; offset < bytes.size();) {
        const std::size_t piece = response.slow_chunk > 0
                                      ? std::min(response.slow_chunk, bytes.size() - offset)
                                      : bytes.size() - offset;
        if (sent > 0 && response.slow_chunk > 0 && response.slow_interval.count() > 0) {
          timer.expires_after(response.slow_interval);
          if (!co_await pause(timer)) co_return;
        }
        const std::size_t written =
            co_await asio::async_write(stream, asio::buffer(bytes.data() + offset, piece),
                                       asio::redirect_error(asio::use_awaitable, error));
        if (error) co_return;  // the client gave up
        offset += written;
        sent += written;
      }
    }
    if constexpr (!std::is_same_v<Stream, Tcp::socket>) {
      co_await stream.async_shutdown(asio::redirect_error(asio::use_awaitable, error));
    } else {
      stream.shutdown(Tcp::socket::shutdown_send, error);
    }
  }

  static ReceivedRequest parse(std::string_view head) {
    ReceivedRequest request;
    auto next_line = [&head] {
      const auto end = head.find("\r\n");
      std::string_view line = head.substr(0, end);
      head.remove_prefix(end == std::string_view::npos ? head.size() : end + 2);
      return line;
    };
    std::string_view start = next_line();
    const auto first_space = start.find(' ');
    const auto second_space = start.find(' ', first_space + 1);
    request.method = std::string(start.substr(0, first_space));
    if (first_space != std::string_view::npos) {
      request.target = std::string(start.substr(first_space + 1, second_space - first_space - 1));
    }
    for (std::string_view line = next_line(); !line.empty(); line = next_line()) {
      const auto colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return request;
  }

  static std::string status_and_headers(const CannedResponse& response) {
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " Canned\r\n";
    bool has_length = false;
    bool has_connection = false;
    for (const auto& [name, value] : response.headers) {
      ReceivedRequest probe{.headers = {{name, value}}};
      has_length = has_length || probe.header("Content-Length").has_value();
      has_connection = has_connection || probe.header("Connection").has_value();
      out += name + ": " + value + "\r\n";
    }
    if (!has_length && response.content_length) {
      out +=
          "Content-Length: " + std::to_string(response.body.size() * response.body_repeat) + "\r\n";
    }
    if (!has_connection) out += "Connection: close\r\n";
    return out + "\r\n";
  }

  RequestHandler handler_;
  std::optional<asio::ssl::context> tls_;  // outlives the connections that io_ still holds
  asio::io_context io_;                    // before every object that uses it
  Tcp::acceptor acceptor_;
  std::thread thread_;

  mutable std::mutex mutex_;
  std::vector<ReceivedRequest> requests_;
  std::size_t connections_ = 0;
};

}  // namespace zentick::testing
