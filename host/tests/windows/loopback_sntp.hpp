#pragma once

// An SNTP responder on 127.0.0.1 (port 0) for the Windows tests.

#include <atomic>
#include <cstdint>
#include <system_error>
#include <thread>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include "platform/windows/precise_clock.hpp"
#include "time/sntp_packet.hpp"

namespace zentick::testing {

using asio::ip::udp;

// An SNTP responder on 127.0.0.1 that answers every request with its clock moved by `ahead_ms`,
// or stays silent.
class LoopbackSntp {
 public:
  explicit LoopbackSntp(std::int64_t ahead_ms, bool silent = false)
      : socket_(io_, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
        ahead_ms_(ahead_ms),
        silent_(silent) {
    receive();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~LoopbackSntp() {
    io_.stop();
    thread_.join();
  }
  std::uint16_t port() const { return socket_.local_endpoint().port(); }
  int requests() const { return requests_; }

 private:
  void receive() {
    socket_.async_receive_from(asio::buffer(buffer_), peer_, [this](std::error_code e, size_t) {
      if (e) return;
      ++requests_;
      if (!silent_) reply();
      receive();
    });
  }
  void reply() {
    const std::uint64_t ms =
        platform::windows::precise_unix_millis_now() + static_cast<std::uint64_t>(ahead_ms_);
    const std::uint64_t seconds = ms / 1000 + time::ntp_to_unix_seconds;
    const std::uint64_t fraction = ((ms % 1000) << 32) / 1000;
    time::SntpPacket packet{};
    packet[0] = 0x24;  // version 4, server mode
    packet[1] = 2;     // stratum
    for (int i = 0; i < 4; ++i) {
      for (int at : {32, 40}) {  // receive and transmit timestamps
        packet[static_cast<std::size_t>(at + i)] =
            static_cast<std::uint8_t>(seconds >> (24 - 8 * i));
        packet[static_cast<std::size_t>(at + 4 + i)] =
            static_cast<std::uint8_t>(fraction >> (24 - 8 * i));
      }
    }
    answer_ = packet;
    socket_.send_to(asio::buffer(answer_), peer_);
  }

  asio::io_context io_;
  udp::socket socket_;
  udp::endpoint peer_;
  time::SntpPacket buffer_{};
  time::SntpPacket answer_{};
  std::int64_t ahead_ms_;
  bool silent_;
  std::atomic<int> requests_{0};
  std::thread thread_;
};

}  // namespace zentick::testing
