#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "location/locate_direct.hpp"
#include "platform/windows/precise_clock.hpp"
#include "platform/windows/winhttp_client.hpp"
#include "runtime/runtime.hpp"
#include "time/ntp_offset_command.hpp"
#include "windows/loopback_http.hpp"
#include "windows/loopback_sntp.hpp"

namespace zentick {
namespace {

using namespace std::chrono_literals;
using asio::ip::udp;
using testing::LoopbackHttp;
using testing::LoopbackSntp;

std::string answer(std::string status, std::string fields, std::string body = {}) {
  return "HTTP/1.1 " + status + "\r\n" + fields + "Content-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// The commands as the Windows program builds them, aimed at loopback services.
class WindowsCommands : public ::testing::Test {
 protected:
  bridge::Answer run(const bridge::AsyncCommand& command) {
    auto promise = std::make_shared<std::promise<bridge::Answer>>();
    auto future = promise->get_future();
    command([promise](bridge::Answer a) { promise->set_value(std::move(a)); });
    if (future.wait_for(30s) != std::future_status::ready) {
      return bridge::Answer::failure("no answer in 30 s");
    }
    return future.get();
  }

  static time::NtpSettings ntp_settings(std::uint16_t sntp_port, std::string fallback_url) {
    time::NtpSettings settings;
    settings.servers = {"first"};
    settings.port = sntp_port;
    settings.resolve = [](const std::string&, std::uint16_t port) {
      return std::vector<udp::endpoint>{udp::endpoint(asio::ip::make_address("127.0.0.1"), port)};
    };
    settings.clock = platform::windows::precise_unix_millis_now;
    settings.fallback_url = std::move(fallback_url);
    settings.receive_timeout = 300ms;
    settings.sntp_deadline = 2s;
    settings.fallback_timeout = 3s;
    return settings;
  }

  runtime::Runtime runtime_;
};

TEST_F(WindowsCommands, NtpOffsetTakesTheSntpAnswer) {
  LoopbackSntp sntp(2500);
  LoopbackHttp never_used([](const std::string&) { return answer("500 Oops", ""); });
  auto command =
      time::make_ntp_offset_command(runtime_, ntp_settings(sntp.port(), never_used.url("/")),
                                    platform::windows::winhttp_client_factory());
  const auto result = run(command);
  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_TRUE(result.value().is_number_integer());
  EXPECT_NEAR(result.value().get<double>(), 2500.0, 250.0);
  EXPECT_TRUE(never_used.heads().empty());
}

TEST_F(WindowsCommands, NtpOffsetFallsBackToTheDateHeaderOfAHeadRequest) {
  LoopbackSntp silent(0, true);
  LoopbackHttp site([](const std::string&) {
    return answer("404 Not Found", "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\n");
  });
  auto command = time::make_ntp_offset_command(runtime_, ntp_settings(silent.port(), site.url("/")),
                                               platform::windows::winhttp_client_factory());
  const auto result = run(command);
  ASSERT_TRUE(result.ok()) << result.error();
  const auto expected =
      784111777000.0 - static_cast<double>(platform::windows::precise_unix_millis_now());
  EXPECT_NEAR(result.value().get<double>(), expected, 3000.0);
  ASSERT_EQ(site.heads().size(), 1u);
  EXPECT_EQ(site.heads()[0].substr(0, 5), "HEAD ");
}

TEST_F(WindowsCommands, NtpOffsetFailsWithItsTextWhenNeitherSourceAnswers) {
  LoopbackSntp silent(0, true);
  LoopbackHttp no_date([](const std::string&) { return answer("200 OK", ""); });
  auto command =
      time::make_ntp_offset_command(runtime_, ntp_settings(silent.port(), no_date.url("/")),
                                    platform::windows::winhttp_client_factory());
  const auto result = run(command);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "校时失败");
}

TEST_F(WindowsCommands, LocateDirectAsksTheIpServiceThenTheGeocoder) {
  LoopbackHttp services([](const std::string& head) {
    if (head.rfind("GET /json ", 0) == 0) {
      return answer(
          "200 OK", "Content-Type: application/json\r\n",
          R"({"ret":"ok","data":{"ip":"203.0.113.7","location":["中国","浙江","杭州","","电信"]}})");
    }
    if (head.rfind("GET /v1/search?", 0) == 0) {
      return answer("200 OK", "Content-Type: application/json\r\n",
                    R"({"results":[{"name":"杭州","latitude":30.29365,"longitude":120.16142}]})");
    }
    return answer("404 Not Found", "");
  });
  location::DirectLocationSettings settings;
  settings.ip_lookup_url = services.url("/json");
  settings.geocode_search_url = services.url("/v1/search");
  auto command = location::make_locate_direct_command(runtime_, settings,
                                                      platform::windows::winhttp_client_factory());
  const auto result = run(command);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value().dump(), R"({"city":"杭州","latitude":30.29365,"longitude":120.16142})");
  const auto heads = services.heads();
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_NE(heads[0].find("User-Agent: Zentick/1.0\r\n"), std::string::npos) << heads[0];
}

}  // namespace
}  // namespace zentick
