#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include "platform/windows/precise_clock.hpp"
#include "time/sntp_client.hpp"
#include "time/sntp_packet.hpp"

namespace zentick::time {
namespace {

using namespace std::chrono_literals;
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
    const std::uint64_t seconds = ms / 1000 + NTP_TO_UNIX_SECONDS;
    const std::uint64_t fraction = ((ms % 1000) << 32) / 1000;
    SntpPacket packet{};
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
  SntpPacket buffer_{};
  SntpPacket answer_{};
  std::int64_t ahead_ms_;
  bool silent_;
  std::atomic<int> requests_{0};
  std::thread thread_;
};

NtpSettings settings_for(std::vector<std::pair<std::string, std::uint16_t>> servers) {
  NtpSettings settings;
  settings.servers.clear();
  for (const auto& [name, port] : servers)
    settings.servers.push_back(name + ":" + std::to_string(port));
  // Each "server" is a loopback port; the resolver maps it without a name service.
  settings.resolve = [](const std::string& host, std::uint16_t) {
    const auto colon = host.find(':');
    return std::vector<udp::endpoint>{
        udp::endpoint(asio::ip::make_address(host.substr(0, colon)),
                      static_cast<std::uint16_t>(std::stoi(host.substr(colon + 1))))};
  };
  settings.clock = platform::windows::precise_unix_millis_now;
  settings.receive_timeout = 400ms;
  return settings;
}

TEST(SntpOverWinsock, MeasuresTheOffsetOfALoopbackServer) {
  LoopbackSntp server(5000);
  const auto offset = query_ntp_offset(settings_for({{"127.0.0.1", server.port()}}));
  ASSERT_TRUE(offset);
  EXPECT_NEAR(static_cast<double>(*offset), 5000.0, 250.0);
}

TEST(SntpOverWinsock, ASilentServerTimesOutAndTheNextOneAnswers) {
  LoopbackSntp silent(0, true);
  LoopbackSntp behind(-3000);
  LoopbackSntp never_asked(0);
  const auto start = std::chrono::steady_clock::now();
  const auto offset = query_ntp_offset(settings_for({{"127.0.0.1", silent.port()},
                                                     {"127.0.0.1", behind.port()},
                                                     {"127.0.0.1", never_asked.port()}}));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(offset);
  EXPECT_NEAR(static_cast<double>(*offset), -3000.0, 250.0);
  EXPECT_EQ(silent.requests(), 1);
  EXPECT_EQ(never_asked.requests(), 0);
  EXPECT_GE(took, 350ms);  // the silent server's receive timeout ran out first
  EXPECT_LT(took, 5s);
}

}  // namespace
}  // namespace zentick::time
