#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_ntp_server.hpp"
#include "time/sntp_client.hpp"

namespace zentick::time {
namespace {

using namespace std::chrono_literals;
using asio::ip::udp;
using testing::FakeNtpServer;
using testing::ntp_reply;
using testing::wall_clock_ms;

const asio::ip::address loopback_v4 = asio::ip::make_address("127.0.0.1");
const asio::ip::address loopback_v6 = asio::ip::make_address("::1");

// Loopback replies carry the server's wall clock, read a moment apart from the client's: allow
// for a busy machine.
constexpr std::int64_t slack_ms = 100;

// A resolver over a fixed table of names; records what it was asked, in order.
class FakeResolver {
 public:
  void add(const std::string& name, std::vector<udp::endpoint> addresses) {
    table_[name] = std::move(addresses);
  }

  Resolver resolver() {
    return [this](const std::string& host, std::uint16_t) {
      std::lock_guard lock(mutex_);
      asked_.push_back(host);
      const auto it = table_.find(host);
      return it == table_.end() ? std::vector<udp::endpoint>{} : it->second;
    };
  }

  std::vector<std::string> asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  std::map<std::string, std::vector<udp::endpoint>> table_;
  std::mutex mutex_;
  std::vector<std::string> asked_;
};

// A loopback port that nobody listens on.
udp::endpoint closed_port() {
  asio::io_context io;
  udp::socket socket(io, udp::endpoint(loopback_v4, 0));
  return socket.local_endpoint();
}

NtpSettings settings_for(std::vector<std::string> servers, FakeResolver& resolver) {
  NtpSettings settings;
  settings.servers = std::move(servers);
  settings.resolve = resolver.resolver();
  return settings;
}

void expect_offset_near(std::optional<std::int64_t> offset, std::int64_t expected) {
  ASSERT_TRUE(offset.has_value());
  EXPECT_NEAR(static_cast<double>(*offset), static_cast<double>(expected), slack_ms);
}

TEST(SntpClient, SendsOneClientRequestFromAnEphemeralPortAndReturnsTheOffset) {
  FakeNtpServer server(loopback_v4, FakeNtpServer::offset_by(1234));
  FakeResolver resolver;
  resolver.add("time.test", {server.endpoint()});

  expect_offset_near(query_ntp_offset(settings_for({"time.test"}, resolver)), 1234);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1U);
  std::vector<std::uint8_t> expected(48, 0);
  expected[0] = 0x23;
  EXPECT_EQ(requests[0].bytes, expected);
  EXPECT_EQ(requests[0].from.address(), loopback_v4);
  EXPECT_NE(requests[0].from.port(), 0);
}

TEST(SntpClient, UsesTheSystemResolverAndThePortOfTheSettings) {
  FakeNtpServer server(loopback_v4, FakeNtpServer::offset_by(-4321));
  NtpSettings settings;
  settings.servers = {"localhost"};
  settings.port = server.endpoint().port();
  expect_offset_near(query_ntp_offset(settings), -4321);
}

struct UnusableCase {
  std::string what;
  FakeNtpServer::Respond respond;
};

TEST(SntpClient, AnUnusableAnswerMovesOnToTheNextServer) {
  const auto reply = [](std::vector<std::uint8_t> bytes) {
    return [bytes](const FakeNtpServer::Request&) { return FakeNtpServer::Answer{bytes, {}}; };
  };
  const auto now_plus = [](std::int64_t ms) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(wall_clock_ms()) + ms);
  };
  const std::vector<UnusableCase> cases = {
      {"47 bytes", reply(ntp_reply(now_plus(0), 2, 47))},
      {"empty datagram", reply({})},
      {"stratum 0", reply(ntp_reply(now_plus(0), 0))},
      {"transmit seconds 0", reply(std::vector<std::uint8_t>(48, 1))},
      {"25 hours ahead", FakeNtpServer::offset_by(25 * 3'600'000)},
      {"25 hours behind", FakeNtpServer::offset_by(-25 * 3'600'000)},
  };
  FakeNtpServer good(loopback_v4, FakeNtpServer::offset_by(777));
  for (const UnusableCase& c : cases) {
    FakeNtpServer bad(loopback_v4, c.respond);
    FakeResolver resolver;
    resolver.add("bad.test", {bad.endpoint()});
    resolver.add("good.test", {good.endpoint()});
    const auto offset = query_ntp_offset(settings_for({"bad.test", "good.test"}, resolver));
    expect_offset_near(offset, 777);
    EXPECT_EQ(bad.requests().size(), 1U) << c.what;
  }
}

TEST(SntpClient, NobodyListeningMovesOnAtOnce) {
  FakeNtpServer good(loopback_v4, FakeNtpServer::offset_by(55));
  FakeResolver resolver;
  resolver.add("closed.test", {closed_port()});
  resolver.add("good.test", {good.endpoint()});
  const auto start = std::chrono::steady_clock::now();
  expect_offset_near(query_ntp_offset(settings_for({"closed.test", "good.test"}, resolver)), 55);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST(SntpClient, ASilentServerIsGivenUpAfterTheReceiveTimeout) {
  FakeNtpServer silent(loopback_v4,
                       [](const FakeNtpServer::Request&) { return FakeNtpServer::Answer{}; });
  FakeNtpServer good(loopback_v4, FakeNtpServer::offset_by(-300));
  FakeResolver resolver;
  resolver.add("silent.test", {silent.endpoint()});
  resolver.add("good.test", {good.endpoint()});
  const auto start = std::chrono::steady_clock::now();
  expect_offset_near(query_ntp_offset(settings_for({"silent.test", "good.test"}, resolver)), -300);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, 1500ms);
  EXPECT_LT(elapsed, 5s);
  EXPECT_EQ(good.requests().size(), 1U);
}

TEST(SntpClient, UnresolvableFirstServerThenTheSecondAnswersAndTheThirdIsNeverAsked) {
  FakeNtpServer second(loopback_v4, FakeNtpServer::offset_by(2000));
  FakeNtpServer third(loopback_v4, FakeNtpServer::offset_by(-2000));
  FakeResolver resolver;
  resolver.add("second.test", {second.endpoint()});
  resolver.add("third.test", {third.endpoint()});
  expect_offset_near(
      query_ntp_offset(settings_for({"nowhere.test", "second.test", "third.test"}, resolver)),
      2000);
  EXPECT_EQ(resolver.asked(), (std::vector<std::string>{"nowhere.test", "second.test"}));
  EXPECT_TRUE(third.requests().empty());
}

TEST(SntpClient, NoUsableServerGivesNothing) {
  FakeNtpServer stratum0(loopback_v4, [](const FakeNtpServer::Request&) {
    return FakeNtpServer::Answer{ntp_reply(wall_clock_ms(), 0), {}};
  });
  FakeResolver resolver;
  resolver.add("a.test", {stratum0.endpoint()});
  resolver.add("b.test", {closed_port()});
  EXPECT_EQ(query_ntp_offset(settings_for({"a.test", "b.test", "c.test"}, resolver)), std::nullopt);
}

TEST(SntpClient, AnIpv6OnlyServerIsAskedFromAnIpv6SocketAndIpv4WinsWhenBothExist) {
  FakeNtpServer v6(loopback_v6, FakeNtpServer::offset_by(600));
  FakeNtpServer v4(loopback_v4, FakeNtpServer::offset_by(400));
  FakeResolver resolver;
  resolver.add("v6.test", {v6.endpoint()});
  resolver.add("both.test", {v6.endpoint(), v4.endpoint()});

  expect_offset_near(query_ntp_offset(settings_for({"v6.test"}, resolver)), 600);
  ASSERT_EQ(v6.requests().size(), 1U);
  EXPECT_TRUE(v6.requests()[0].from.address().is_v6());

  expect_offset_near(query_ntp_offset(settings_for({"both.test"}, resolver)), 400);
  EXPECT_EQ(v6.requests().size(), 1U);
  EXPECT_EQ(v4.requests().size(), 1U);
}

TEST(SntpClient, IgnoresDatagramsFromAnyoneButTheServer) {
  // Before the server's own late reply, a stranger sends a well-formed reply to the client's port.
  // The server stamps its reply on receipt and sends it 200 ms later, half of which the midpoint
  // absorbs.
  asio::io_context io;
  udp::socket stranger(io, udp::endpoint(loopback_v4, 0));
  FakeNtpServer server(loopback_v4, [&](const FakeNtpServer::Request& request) {
    asio::error_code ignored;
    stranger.send_to(asio::buffer(ntp_reply(wall_clock_ms() + 50'000)), request.from, 0, ignored);
    return FakeNtpServer::Answer{ntp_reply(wall_clock_ms() + 900), 200ms};
  });
  FakeResolver resolver;
  resolver.add("time.test", {server.endpoint()});
  expect_offset_near(query_ntp_offset(settings_for({"time.test"}, resolver)), 900 - 200 / 2);
}

std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

TEST(SntpClient, ClosesTheSocketOfEveryAttempt) {
  FakeNtpServer short_reply(loopback_v4, [](const FakeNtpServer::Request&) {
    return FakeNtpServer::Answer{ntp_reply(wall_clock_ms(), 2, 20), {}};
  });
  FakeNtpServer far_off(loopback_v4, FakeNtpServer::offset_by(-30 * 3'600'000));
  FakeNtpServer good(loopback_v4, FakeNtpServer::offset_by(10));
  FakeResolver resolver;
  resolver.add("closed.test", {closed_port()});
  resolver.add("short.test", {short_reply.endpoint()});
  resolver.add("far.test", {far_off.endpoint()});
  resolver.add("good.test", {good.endpoint()});

  const std::size_t before = open_descriptors();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(query_ntp_offset(settings_for({"closed.test", "short.test", "far.test"}, resolver)),
              std::nullopt);
    expect_offset_near(query_ntp_offset(settings_for({"good.test"}, resolver)), 10);
  }
  EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
}  // namespace zentick::time
