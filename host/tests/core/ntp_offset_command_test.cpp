#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/runtime.hpp"
#include "support/command_answers.hpp"
#include "support/fake_http_client.hpp"
#include "time/ntp_offset_command.hpp"

namespace zentick::time {
namespace {

using namespace std::chrono_literals;
using Answers = testing::CommandAnswers;
using testing::FakeHttp;
using testing::FakeHttpAnswer;
using testing::http_error;
using testing::http_response;

constexpr std::int64_t date_seconds = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
constexpr std::uint64_t local_ms = 784111777'000 + 250;

// Settings whose servers all fail to resolve, without any network traffic.
NtpSettings offline_settings() {
  NtpSettings settings;
  settings.servers = {"first.test", "second.test", "third.test"};
  settings.fallback_url = "https://fallback.test";
  settings.resolve = [](const std::string&, std::uint16_t) {
    return std::vector<asio::ip::udp::endpoint>{};
  };
  settings.clock = [] { return local_ms; };
  return settings;
}

std::optional<FakeHttpAnswer> dated(long status, std::string date) {
  return http_response(status, {{"Server", "fake"}, {"Date", std::move(date)}});
}

class NtpOffsetCommand : public ::testing::Test {
 protected:
  runtime::Runtime runtime_{2, 4};
};

TEST_F(NtpOffsetCommand, ResolvesEveryServerInOrderThenTakesTheDateHeader) {
  std::mutex mutex;
  std::vector<std::string> resolved;
  NtpSettings settings = offline_settings();
  settings.port = 10123;
  settings.resolve = [&](const std::string& host, std::uint16_t port) {
    std::lock_guard lock(mutex);
    resolved.push_back(host + ":" + std::to_string(port));
    return std::vector<asio::ip::udp::endpoint>{};
  };
  auto http = FakeHttp::create(
      [](const net::HttpRequest&) { return dated(200, "Sun, 06 Nov 1994 08:49:37 GMT"); });
  Answers answers;
  make_ntp_offset_command(runtime_, settings, http->factory())(answers.reply());

  const auto answer = answers.first();
  ASSERT_TRUE(answer);
  ASSERT_TRUE(answer->ok()) << answer->error();
  EXPECT_EQ(answer->value(), -250);
  EXPECT_TRUE(answer->value().is_number_integer());
  EXPECT_EQ(resolved, (std::vector<std::string>{"first.test:10123", "second.test:10123",
                                                "third.test:10123"}));

  const auto sent = http->sent();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0].request.method, net::HttpMethod::head);
  EXPECT_EQ(sent[0].request.url, "https://fallback.test");
  EXPECT_EQ(sent[0].settings.user_agent, std::nullopt);
  EXPECT_EQ(sent[0].settings.total_timeout, 6000ms);
  EXPECT_FALSE(sent[0].settings.use_proxy);
  EXPECT_EQ(sent[0].settings.max_redirects, 10);
  EXPECT_EQ(sent[0].settings.accept, "*/*");
}

struct FallbackCase {
  std::string what;
  std::optional<FakeHttpAnswer> answer;
  std::optional<std::int64_t> offset;  // nothing: the call fails with 校时失败
  std::uint64_t clock = local_ms;
};

TEST_F(NtpOffsetCommand, FallbackUsesAnyStatusAndOnlyAValidFirstDateHeader) {
  const std::string date = "Sun, 06 Nov 1994 08:49:37 GMT";
  const std::vector<FallbackCase> cases = {
      {"200", dated(200, date), -250},
      {"404", dated(404, date), -250},
      {"500", dated(500, date), -250},
      {"header name in lower case", http_response(204, {{"date", date}}), -250},
      {"RFC 850 form", dated(200, "Sunday, 06-Nov-94 08:49:37 GMT"), -250},
      {"asctime form", dated(200, "Sun Nov  6 08:49:37 1994"), -250},
      {"local clock before 1970", dated(200, date), date_seconds * 1000, 0},
      {"local clock far ahead: no bound", dated(200, date), -1'000'000'000'000,
       static_cast<std::uint64_t>(date_seconds * 1000 + 1'000'000'000'000)},
      {"tab inside the value", dated(200, "Sun,\t06 Nov 1994 08:49:37 GMT"), std::nullopt},
      {"no Date header", http_response(200, {{"Server", "fake"}}), std::nullopt},
      {"first Date header invalid", http_response(200, {{"Date", "yesterday"}, {"Date", date}}),
       std::nullopt},
      {"control character", dated(200, date + "\x01"), std::nullopt},
      {"non-ASCII", dated(200, date + "\xC2\xA0"), std::nullopt},
      {"weekday does not fit", dated(200, "Mon, 06 Nov 1994 08:49:37 GMT"), std::nullopt},
      {"transport error", http_error("connection refused"), std::nullopt},
  };
  for (const FallbackCase& c : cases) {
    NtpSettings settings = offline_settings();
    settings.clock = [clock = c.clock] { return clock; };
    auto http = FakeHttp::create([&](const net::HttpRequest&) { return c.answer; });
    Answers answers;
    make_ntp_offset_command(runtime_, settings, http->factory())(answers.reply());
    const auto answer = answers.first();
    ASSERT_TRUE(answer) << c.what;
    if (c.offset) {
      ASSERT_TRUE(answer->ok()) << c.what << ": " << answer->error();
      EXPECT_EQ(answer->value(), *c.offset) << c.what;
    } else {
      ASSERT_FALSE(answer->ok()) << c.what;
      EXPECT_EQ(answer->error(), "校时失败") << c.what;
    }
  }
}

TEST_F(NtpOffsetCommand, FailsWhenTheClientCannotBeBuilt) {
  auto http = FakeHttp::create([](const net::HttpRequest&) { return dated(200, "x"); });
  http->fail_to_build("no TLS");
  Answers answers;
  make_ntp_offset_command(runtime_, offline_settings(), http->factory())(answers.reply());
  const auto answer = answers.first();
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok());
  EXPECT_EQ(answer->error(), "校时失败");
  EXPECT_TRUE(http->sent().empty());
}

TEST_F(NtpOffsetCommand, FallbackThatNeverAnswersFailsAtItsDeadlineAndDropsTheClient) {
  NtpSettings settings = offline_settings();
  settings.fallback_timeout = 300ms;
  auto http = FakeHttp::create([](const net::HttpRequest&) { return std::nullopt; });
  Answers answers;
  const auto start = std::chrono::steady_clock::now();
  make_ntp_offset_command(runtime_, settings, http->factory())(answers.reply());
  const auto answer = answers.first();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->error(), "校时失败");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(http->clients_alive(), 0U);
  EXPECT_EQ(answers.count(), 1U);
}

TEST_F(NtpOffsetCommand, SntpPastItsDeadlineIsLeftRunningAndTheFallbackAnswers) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> resolutions{0};
  NtpSettings settings = offline_settings();
  settings.sntp_deadline = 300ms;
  settings.resolve = [&, released](const std::string&, std::uint16_t) {
    if (resolutions++ == 0) released.wait();  // a resolver that hangs
    return std::vector<asio::ip::udp::endpoint>{};
  };
  auto http = FakeHttp::create(
      [](const net::HttpRequest&) { return dated(200, "Sun, 06 Nov 1994 08:49:37 GMT"); });
  Answers answers;
  const auto start = std::chrono::steady_clock::now();
  make_ntp_offset_command(runtime_, settings, http->factory())(answers.reply());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms) << "the command must return at once";

  const auto answer = answers.first();
  release.set_value();
  ASSERT_TRUE(answer);
  ASSERT_TRUE(answer->ok()) << answer->error();
  EXPECT_EQ(answer->value(), -250);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);

  // The blocking task was not cancelled: it goes on to the remaining servers, and its own
  // (empty) result does not answer the call a second time.
  for (int i = 0; i < 200 && resolutions < 3; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(resolutions, 3);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(answers.count(), 1U);
}

TEST_F(NtpOffsetCommand, SntpTaskThatThrowsCountsAsNoAnswer) {
  NtpSettings settings = offline_settings();
  settings.resolve = [](const std::string&, std::uint16_t) -> std::vector<asio::ip::udp::endpoint> {
    throw std::runtime_error("resolver broke");
  };
  auto http = FakeHttp::create(
      [](const net::HttpRequest&) { return dated(200, "Sun, 06 Nov 1994 08:49:37 GMT"); });
  Answers answers;
  make_ntp_offset_command(runtime_, settings, http->factory())(answers.reply());
  const auto answer = answers.first();
  ASSERT_TRUE(answer);
  ASSERT_TRUE(answer->ok()) << answer->error();
  EXPECT_EQ(answer->value(), -250);
}

TEST_F(NtpOffsetCommand, OverlappingCallsAnswerIndependently) {
  // The earlier call waits longer for its fallback, so the answers cross.
  auto http = FakeHttp::create([](const net::HttpRequest& request) {
    return request.url == "https://slow.test"
               ? http_response(200, {{"Date", "Sun, 06 Nov 1994 08:49:47 GMT"}}, 300ms)
               : http_response(200, {{"Date", "Sun, 06 Nov 1994 08:49:57 GMT"}});
  });
  NtpSettings slow = offline_settings();
  slow.fallback_url = "https://slow.test";
  NtpSettings fast = offline_settings();
  fast.fallback_url = "https://fast.test";
  auto slow_command = make_ntp_offset_command(runtime_, slow, http->factory());
  auto fast_command = make_ntp_offset_command(runtime_, fast, http->factory());
  Answers slow_answers;
  Answers fast_answers;
  slow_command(slow_answers.reply());
  fast_command(fast_answers.reply());
  const auto fast_answer = fast_answers.first();
  const auto slow_answer = slow_answers.first();
  ASSERT_TRUE(fast_answer && slow_answer);
  EXPECT_EQ(fast_answer->value(), 19'750);
  EXPECT_EQ(slow_answer->value(), 9'750);
  EXPECT_EQ(slow_answers.count(), 1U);
  EXPECT_EQ(fast_answers.count(), 1U);
}

}  // namespace
}  // namespace zentick::time
