#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include "platform/windows/precise_clock.hpp"
#include "time/sntp_client.hpp"
#include "time/sntp_packet.hpp"
#include "windows/loopback_sntp.hpp"

namespace zentick::time {
namespace {

using namespace std::chrono_literals;
using asio::ip::udp;
using testing::LoopbackSntp;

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
