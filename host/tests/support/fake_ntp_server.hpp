#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>

namespace zentick::testing {

// An SNTP reply whose transmit timestamp is `unix_ms`; the other fields stay zero.
inline std::vector<std::uint8_t> ntp_reply(std::uint64_t unix_ms, std::uint8_t stratum = 2,
                                           std::size_t size = 48) {
  std::vector<std::uint8_t> bytes(48, 0);
  bytes[0] = 0x24;  // version 4, server mode
  bytes[1] = stratum;
  const std::uint64_t seconds = unix_ms / 1000 + 2'208'988'800ULL;
  const std::uint64_t fraction = (unix_ms % 1000) * (std::uint64_t{1} << 32) / 1000;
  for (int i = 0; i < 4; ++i) {
    bytes[40 + i] = static_cast<std::uint8_t>(seconds >> (24 - 8 * i));
    bytes[44 + i] = static_cast<std::uint8_t>(fraction >> (24 - 8 * i));
  }
  bytes.resize(size);
  return bytes;
}

inline std::uint64_t wall_clock_ms() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

// A UDP time server on a loopback address and a port of the system's choosing, run on its own
// thread. For each request it asks `respond` what to send back and when.
class FakeNtpServer {
 public:
  struct Request {
    std::vector<std::uint8_t> bytes;
    asio::ip::udp::endpoint from;
  };
  struct Answer {
    std::optional<std::vector<std::uint8_t>> bytes;  // nothing: stay silent
    std::chrono::milliseconds delay{0};
  };
  using Respond = std::function<Answer(const Request&)>;

  FakeNtpServer(const asio::ip::address& address, Respond respond)
      : respond_(std::move(respond)), socket_(io_, asio::ip::udp::endpoint(address, 0)) {
    receive();
    thread_ = std::thread([this] { io_.run(); });
  }

  // A server that answers at once with its clock `offset_ms` off the wall clock.
  static Respond offset_by(std::int64_t offset_ms, std::chrono::milliseconds delay = {}) {
    return [offset_ms, delay](const Request&) {
      return Answer{ntp_reply(static_cast<std::uint64_t>(
                        static_cast<std::int64_t>(wall_clock_ms()) + offset_ms)),
                    delay};
    };
  }

  ~FakeNtpServer() {
    io_.stop();
    thread_.join();
  }

  asio::ip::udp::endpoint endpoint() const { return socket_.local_endpoint(); }

  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void receive() {
    socket_.async_receive_from(asio::buffer(buffer_), from_,
                               [this](const asio::error_code& error, std::size_t size) {
                                 if (error) return;
                                 Request request{{buffer_.begin(), buffer_.begin() + size}, from_};
                                 {
                                   std::lock_guard lock(mutex_);
                                   requests_.push_back(request);
                                 }
                                 answer(respond_(request), request.from);
                                 receive();
                               });
  }

  void answer(Answer answer, asio::ip::udp::endpoint to) {
    if (!answer.bytes) return;
    auto timer = std::make_shared<asio::steady_timer>(io_, answer.delay);
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(std::move(*answer.bytes));
    timer->async_wait([this, timer, bytes, to](const asio::error_code& error) {
      if (error) return;
      asio::error_code ignored;
      socket_.send_to(asio::buffer(*bytes), to, 0, ignored);
    });
  }

  Respond respond_;
  asio::io_context io_;
  asio::ip::udp::socket socket_;
  std::array<std::uint8_t, 512> buffer_{};
  asio::ip::udp::endpoint from_;
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  std::thread thread_;
};

}  // namespace zentick::testing
