#pragma once

// A small HTTP/1.1 server on 127.0.0.1 (port 0) for the WinHTTP client's tests: one request per
// connection, answered with the bytes a handler gives, or never answered at all.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <asio/buffer.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>

namespace zentick::testing {

class LoopbackHttp {
 public:
  // Given the request head (request line and fields), the whole response to send, or nothing to
  // keep the connection open without an answer until the server stops.
  using Handler = std::function<std::optional<std::string>(const std::string& head)>;

  explicit LoopbackHttp(Handler handler)
      : handler_(std::move(handler)),
        acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~LoopbackHttp() {
    io_.stop();
    thread_.join();
  }

  unsigned short port() const { return acceptor_.local_endpoint().port(); }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port()) + path;
  }
  std::vector<std::string> heads() const {
    std::lock_guard lock(mutex_);
    return heads_;
  }

 private:
  struct Connection {
    explicit Connection(asio::io_context& io) : socket(io) {}
    asio::ip::tcp::socket socket;
    asio::streambuf buffer;
    std::string response;
  };

  void accept() {
    auto connection = std::make_shared<Connection>(io_);
    acceptor_.async_accept(connection->socket, [this, connection](std::error_code error) {
      if (error) return;
      serve(connection);
      accept();
    });
  }

  void serve(const std::shared_ptr<Connection>& connection) {
    asio::async_read_until(connection->socket, connection->buffer, "\r\n\r\n",
                           [this, connection](std::error_code error, std::size_t size) {
                             if (error) return;
                             std::string head(asio::buffers_begin(connection->buffer.data()),
                                              asio::buffers_begin(connection->buffer.data()) +
                                                  static_cast<std::ptrdiff_t>(size));
                             {
                               std::lock_guard lock(mutex_);
                               heads_.push_back(head);
                             }
                             auto response = handler_(head);
                             if (!response) {
                               held_.push_back(connection);  // open, silent, until the server stops
                               return;
                             }
                             connection->response = std::move(*response);
                             asio::async_write(connection->socket,
                                               asio::buffer(connection->response),
                                               [connection](std::error_code, std::size_t) {
                                                 std::error_code ignored;
                                                 connection->socket.shutdown(
                                                     asio::ip::tcp::socket::shutdown_both, ignored);
                                               });
                           });
  }

  Handler handler_;
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::vector<std::shared_ptr<Connection>> held_;
  mutable std::mutex mutex_;
  std::vector<std::string> heads_;
  std::thread thread_;
};

}  // namespace zentick::testing
