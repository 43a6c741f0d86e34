#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/curl_http_client.hpp"
#include "runtime/runtime.hpp"
#include "support/command_answers.hpp"
#include "support/http_date_text.hpp"
#include "support/loopback_http_server.hpp"
#include "support/temp_folder.hpp"
#include "support/test_certificate.hpp"
#include "time/ntp_offset_command.hpp"

namespace zentick::time {
namespace {

using namespace std::chrono_literals;
using testing::CannedResponse;
using testing::CommandAnswers;
using testing::http_date_from_now;
using testing::LoopbackHttpServer;

// Settings whose SNTP stage gives nothing at once, so the fallback decides.
NtpSettings without_sntp(std::string fallback_url) {
  NtpSettings settings;
  settings.servers = {"nowhere.test"};
  settings.resolve = [](const std::string&, std::uint16_t) {
    return std::vector<asio::ip::udp::endpoint>{};
  };
  settings.fallback_url = std::move(fallback_url);
  return settings;
}

bridge::Answer run(runtime::Runtime& runtime, NtpSettings settings,
                   net::HttpClientFactory factory) {
  CommandAnswers answers;
  make_ntp_offset_command(runtime, std::move(settings), std::move(factory))(answers.reply());
  const auto answer = answers.first();
  if (!answer) throw std::runtime_error("no answer");
  return *answer;
}

TEST(NtpOffsetFallbackOverCurl, TakesTheDateOfAHeadAnsweredWith404) {
  LoopbackHttpServer server([](const testing::ReceivedRequest&) {
    return CannedResponse{.status = 404, .headers = {{"Date", http_date_from_now(-90)}}};
  });
  runtime::Runtime runtime(2, 2);
  const bridge::Answer answer = run(runtime, without_sntp(server.base_url()),
                                    platform::linux_host::curl_http_client_factory());
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_LE(answer.value().get<std::int64_t>(), -90'000 + 100);
  EXPECT_GE(answer.value().get<std::int64_t>(), -90'000 - 1'100);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].method, "HEAD");
  EXPECT_EQ(requests[0].target, "/");
  EXPECT_EQ(requests[0].header("User-Agent"), std::nullopt);
}

TEST(NtpOffsetFallbackOverCurl, HttpsChecksTheServerCertificate) {
  testing::TempFolder dir;
  const auto certificate = testing::make_test_certificate(dir.path(), "IP:127.0.0.1");
  LoopbackHttpServer server(
      [](const testing::ReceivedRequest&) {
        return CannedResponse{.status = 500, .headers = {{"Date", http_date_from_now(7200)}}};
      },
      testing::ServerTls{certificate.certificate_file, certificate.key_file});
  runtime::Runtime runtime(2, 2);

  const bridge::Answer refused = run(runtime, without_sntp(server.base_url()),
                                     platform::linux_host::curl_http_client_factory());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "校时失败");

  const bridge::Answer trusted = run(runtime, without_sntp(server.base_url()),
                                     platform::linux_host::curl_http_client_factory(
                                         {.ca_file = certificate.certificate_file.string()}));
  ASSERT_TRUE(trusted.ok()) << trusted.error();
  EXPECT_LE(trusted.value().get<std::int64_t>(), 7'200'000 + 100);
  EXPECT_GE(trusted.value().get<std::int64_t>(), 7'200'000 - 1'100);
}

TEST(NtpOffsetFallbackOverCurl, AServerThatNeverAnswersFailsWithinTheFallbackTimeout) {
  LoopbackHttpServer server(
      [](const testing::ReceivedRequest&) { return CannedResponse{.never_answer = true}; });
  NtpSettings settings = without_sntp(server.base_url());
  settings.fallback_timeout = 700ms;
  runtime::Runtime runtime(2, 2);
  const auto start = std::chrono::steady_clock::now();
  const bridge::Answer answer =
      run(runtime, settings, platform::linux_host::curl_http_client_factory());
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "校时失败");
  EXPECT_GE(elapsed, 600ms);
  EXPECT_LT(elapsed, 3s);
}

}  // namespace
}  // namespace zentick::time
