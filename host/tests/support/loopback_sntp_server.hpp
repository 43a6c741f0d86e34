#pragma once

// A UDP time server on 127.0.0.1 for tests of the SNTP client: it answers every request with a
// reply that a function makes, or stays silent when the function gives nothing.

#include <cstdint>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <asio/buffer.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

namespace zentick::testing {

using SntpAnswer = std::function<std::optional<std::vector<std::uint8_t>>()>;

class LoopbackSntpServer {
 public:
  explicit LoopbackSntpServer(SntpAnswer answer)
      : answer_(std::move(answer)),
        socket_(io_, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    receive();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~LoopbackSntpServer() {
    io_.stop();
    thread_.join();
  }
  LoopbackSntpServer(const LoopbackSntpServer&) = delete;
  LoopbackSntpServer& operator=(const LoopbackSntpServer&) = delete;

  std::uint16_t port() const { return socket_.local_endpoint().port(); }
  asio::ip::udp::endpoint endpoint() const { return socket_.local_endpoint(); }

 private:
  void receive() {
    socket_.async_receive_from(asio::buffer(request_), peer_,
                               [this](const std::error_code& error, std::size_t) {
                                 if (error) return;
                                 if (auto reply = answer_()) {
                                   std::error_code ignored;
                                   socket_.send_to(asio::buffer(*reply), peer_, 0, ignored);
                                 }
                                 receive();
                               });
  }

  SntpAnswer answer_;
  asio::io_context io_;
  asio::ip::udp::socket socket_;
  asio::ip::udp::endpoint peer_;
  std::uint8_t request_[512] = {};
  std::thread thread_;
};

}  // namespace zentick::testing
