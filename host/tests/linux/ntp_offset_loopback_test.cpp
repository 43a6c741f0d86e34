#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/runtime.hpp"
#include "support/command_answers.hpp"
#include "support/fake_http_client.hpp"
#include "support/fake_ntp_server.hpp"
#include "support/http_date_text.hpp"
#include "time/ntp_offset_command.hpp"

namespace zentick::time {
namespace {

using namespace std::chrono_literals;
using asio::ip::udp;
using testing::CommandAnswers;
using testing::FakeHttp;
using testing::FakeNtpServer;
using testing::http_date_from_now;
using testing::http_response;

constexpr double slack_ms = 100;

const asio::ip::address loopback = asio::ip::make_address("127.0.0.1");

FakeNtpServer::Respond silent() {
  return [](const FakeNtpServer::Request&) { return FakeNtpServer::Answer{}; };
}

// Settings whose server names map to the given loopback servers, in that order.
NtpSettings settings_for(const std::vector<const FakeNtpServer*>& servers) {
  NtpSettings settings;
  settings.servers.clear();
  std::vector<udp::endpoint> endpoints;
  for (const FakeNtpServer* server : servers) {
    settings.servers.push_back("server" + std::to_string(endpoints.size()) + ".test");
    endpoints.push_back(server->endpoint());
  }
  settings.resolve = [endpoints](const std::string& host, std::uint16_t) {
    const std::size_t index = static_cast<std::size_t>(host[6] - '0');
    return std::vector<udp::endpoint>{endpoints.at(index)};
  };
  settings.fallback_url = "https://fallback.test";
  return settings;
}

// A fallback whose Date header is `shift_s` seconds ahead of the wall clock now.
std::shared_ptr<FakeHttp> dated_fallback(std::int64_t shift_s,
                                         std::chrono::milliseconds delay = {}) {
  return FakeHttp::create([shift_s, delay](const net::HttpRequest&) {
    return std::optional(http_response(404, {{"Date", http_date_from_now(shift_s)}}, delay));
  });
}

class NtpOffsetLoopback : public ::testing::Test {
 protected:
  runtime::Runtime runtime_{2, 4};
};

TEST_F(NtpOffsetLoopback, AnSntpAnswerIsReturnedAndNoHttpClientIsBuilt) {
  FakeNtpServer server(loopback, FakeNtpServer::offset_by(-1500));
  auto http = dated_fallback(0);
  CommandAnswers answers;
  make_ntp_offset_command(runtime_, settings_for({&server}), http->factory())(answers.reply());
  const auto answer = answers.first();
  ASSERT_TRUE(answer);
  ASSERT_TRUE(answer->ok()) << answer->error();
  ASSERT_TRUE(answer->value().is_number_integer());
  EXPECT_NEAR(answer->value().get<double>(), -1500, slack_ms);
  EXPECT_EQ(http->clients_built(), 0U);
}

TEST_F(NtpOffsetLoopback, ThreeSilentServersThenTheDateHeaderOfA404) {
  FakeNtpServer a(loopback, silent());
  FakeNtpServer b(loopback, silent());
  FakeNtpServer c(loopback, silent());
  auto http = dated_fallback(3600);
  CommandAnswers answers;
  const auto start = std::chrono::steady_clock::now();
  make_ntp_offset_command(runtime_, settings_for({&a, &b, &c}), http->factory())(answers.reply());
  const auto answer = answers.first();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(answer);
  ASSERT_TRUE(answer->ok()) << answer->error();
  // A whole-second header against a millisecond clock: up to a second short of the truth.
  EXPECT_LE(answer->value().get<std::int64_t>(), 3'600'000 + 100);
  EXPECT_GE(answer->value().get<std::int64_t>(), 3'600'000 - 1'100);
  EXPECT_GE(elapsed, 4500ms);
  EXPECT_LT(elapsed, 6s + 2s);
  EXPECT_EQ(a.requests().size() + b.requests().size() + c.requests().size(), 3U);
}

TEST_F(NtpOffsetLoopback, ALateSntpAnswerIsDroppedForTheFallback) {
  FakeNtpServer slow(loopback, FakeNtpServer::offset_by(5000, 600ms));
  NtpSettings settings = settings_for({&slow});
  settings.sntp_deadline = 200ms;
  auto http = dated_fallback(-7200);
  CommandAnswers answers;
  make_ntp_offset_command(runtime_, settings, http->factory())(answers.reply());
  const auto answer = answers.first();
  ASSERT_TRUE(answer);
  ASSERT_TRUE(answer->ok()) << answer->error();
  EXPECT_NEAR(answer->value().get<double>(), -7'200'000, 1'100);
  std::this_thread::sleep_for(800ms);  // the SNTP task has had its reply by now
  EXPECT_EQ(slow.requests().size(), 1U);
  EXPECT_EQ(answers.count(), 1U);
}

TEST_F(NtpOffsetLoopback, EverythingFailingEndsInTheFailureTextWithinTheDeadlines) {
  FakeNtpServer a(loopback, silent());
  FakeNtpServer b(loopback, silent());
  NtpSettings settings = settings_for({&a, &b});
  settings.sntp_deadline = 1000ms;  // before the second receive timeout ends
  settings.fallback_timeout = 500ms;
  auto http = FakeHttp::create([](const net::HttpRequest&) { return std::nullopt; });
  CommandAnswers answers;
  const auto start = std::chrono::steady_clock::now();
  make_ntp_offset_command(runtime_, settings, http->factory())(answers.reply());
  const auto answer = answers.first();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(answer);
  ASSERT_FALSE(answer->ok());
  EXPECT_EQ(answer->error(), "校时失败");
  EXPECT_GE(elapsed, 1500ms);
  EXPECT_LT(elapsed, 3s);
}

TEST_F(NtpOffsetLoopback, OverlappingCallsAnswerIndependently) {
  // The first call's server is the slower, so the answers cross.
  FakeNtpServer slow(loopback, FakeNtpServer::offset_by(3000, 300ms));
  FakeNtpServer fast(loopback, FakeNtpServer::offset_by(-3000));
  auto http = dated_fallback(0);
  auto slow_command = make_ntp_offset_command(runtime_, settings_for({&slow}), http->factory());
  auto fast_command = make_ntp_offset_command(runtime_, settings_for({&fast}), http->factory());
  std::vector<CommandAnswers> answers(6);
  for (std::size_t i = 0; i < answers.size(); i += 2) {
    slow_command(answers[i].reply());
    fast_command(answers[i + 1].reply());
  }
  for (std::size_t i = 0; i < answers.size(); ++i) {
    const auto answer = answers[i].first();
    ASSERT_TRUE(answer && answer->ok()) << i;
    const double expected = i % 2 == 0 ? 3000 - 300 / 2 : -3000;
    EXPECT_NEAR(answer->value().get<double>(), expected, slack_ms) << i;
    EXPECT_EQ(answers[i].count(), 1U);
  }
  EXPECT_EQ(slow.requests().size(), 3U);
  EXPECT_EQ(fast.requests().size(), 3U);
  EXPECT_EQ(http->clients_built(), 0U);
}

}  // namespace
}  // namespace zentick::time
