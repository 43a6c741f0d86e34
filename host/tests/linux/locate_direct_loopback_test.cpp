#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "location/locate_direct.hpp"
#include "platform/linux/curl_http_client.hpp"
#include "support/loopback_http_server.hpp"
#include "support/temp_folder.hpp"
#include "support/test_certificate.hpp"

namespace zentick::location {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;
using testing::CannedResponse;
using testing::LoopbackHttpServer;
using testing::Routes;

const std::string kIpBody =
    R"({"ret":"ok","data":{"ip":"203.0.113.7","location":["中国","上海","上海","","电信"]}})";
const std::string kGeocodeBody =
    R"({"results":[{"id":1796236,"name":"上海","latitude":31.22222,"longitude":121.45806,)"
    R"("country_code":"CN","admin1":"上海"}],"generationtime_ms":0.9})";
const std::string kShanghaiSearch =
    "/v1/search?name=%E4%B8%8A%E6%B5%B7&count=1&language=zh&format=json";

// The IP service and the geocoder, each on its own loopback server.
struct Services {
  LoopbackHttpServer ip;
  LoopbackHttpServer geocoder;

  DirectLocationSettings settings() const {
    DirectLocationSettings settings;
    settings.ip_lookup_url = ip.url("/json");
    settings.geocode_search_url = geocoder.url("/v1/search");
    return settings;
  }
};

class LocateDirectLoopback : public ::testing::Test {
 protected:
  // Starts one call and gives its answer later.
  std::future<bridge::Answer> start(const DirectLocationSettings& settings,
                                    platform::linux_host::CurlClientOptions options = {}) {
    auto answer = std::make_shared<std::promise<bridge::Answer>>();
    auto future = answer->get_future();
    make_locate_direct_command(runtime_, settings,
                               platform::linux_host::curl_http_client_factory(options))(
        [answer](bridge::Answer a) { answer->set_value(std::move(a)); });
    return future;
  }

  static bridge::Answer wait(std::future<bridge::Answer>& future) {
    if (future.wait_for(seconds(40)) != std::future_status::ready) {
      ADD_FAILURE() << "no answer within 40 s";
      return bridge::Answer::failure("no answer");
    }
    return future.get();
  }

  bridge::Answer run(const DirectLocationSettings& settings,
                     platform::linux_host::CurlClientOptions options = {}) {
    auto future = start(settings, std::move(options));
    return wait(future);
  }

  runtime::Runtime runtime_;
};

TEST_F(LocateDirectLoopback, LocatesOverTlsWithTheFixedHeadersAndQuery) {
  ::zentick::testing::TempFolder dir;
  const auto certificate = ::zentick::testing::make_test_certificate(dir.path(), "IP:127.0.0.1");
  const ::zentick::testing::ServerTls tls{certificate.certificate_file, certificate.key_file};
  Services services{LoopbackHttpServer(Routes().add("/json", {.body = kIpBody}), tls),
                    LoopbackHttpServer(Routes().add("/v1/search", {.body = kGeocodeBody}), tls)};

  const auto started = steady_clock::now();
  const bridge::Answer answer =
      run(services.settings(), {.ca_file = certificate.certificate_file.string()});
  RecordProperty(
      "call_ms",
      static_cast<int>(
          std::chrono::duration_cast<milliseconds>(steady_clock::now() - started).count()));

  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value().dump(), R"({"city":"上海","latitude":31.22222,"longitude":121.45806})");
  const auto ip_requests = services.ip.requests();
  const auto geocoder_requests = services.geocoder.requests();
  ASSERT_EQ(ip_requests.size(), 1u);
  ASSERT_EQ(geocoder_requests.size(), 1u);
  EXPECT_EQ(ip_requests[0].target, "/json");
  EXPECT_EQ(geocoder_requests[0].target, kShanghaiSearch);
  for (const auto& request : {ip_requests[0], geocoder_requests[0]}) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("User-Agent"), "Zentick/1.0");
    EXPECT_EQ(request.header("Accept"), "*/*");
  }
}

TEST_F(LocateDirectLoopback, AnUntrustedCertificateGivesNull) {
  ::zentick::testing::TempFolder dir;
  const auto certificate = ::zentick::testing::make_test_certificate(dir.path(), "IP:127.0.0.1");
  const ::zentick::testing::ServerTls tls{certificate.certificate_file, certificate.key_file};
  Services services{LoopbackHttpServer(Routes().add("/json", {.body = kIpBody}), tls),
                    LoopbackHttpServer(Routes().add("/v1/search", {.body = kGeocodeBody}), tls)};
  const bridge::Answer answer = run(services.settings());  // the system store only
  ASSERT_TRUE(answer.ok());
  EXPECT_TRUE(answer.value().is_null());
  EXPECT_TRUE(services.geocoder.requests().empty());
}

TEST_F(LocateDirectLoopback, OnlyTheExactStatusWordOkGoesOn) {
  for (const char* ret : {"OK", " ok", "ok "}) {
    Services services{LoopbackHttpServer(Routes().add(
                          "/json", {.body = std::string(R"({"ret":")") + ret +
                                            R"(","data":{"location":["中国","上海","上海"]}})"})),
                      LoopbackHttpServer(Routes().add("/v1/search", {.body = kGeocodeBody}))};
    const bridge::Answer answer = run(services.settings());
    ASSERT_TRUE(answer.ok()) << ret;
    EXPECT_TRUE(answer.value().is_null()) << ret;
    EXPECT_TRUE(services.geocoder.requests().empty()) << ret;
  }
}

TEST_F(LocateDirectLoopback, UsesAFailureStatusWhoseBodyReads) {
  Services services{
      LoopbackHttpServer(Routes().add("/json", {.status = 500, .body = kIpBody})),
      LoopbackHttpServer(Routes().add("/v1/search", {.status = 404, .body = kGeocodeBody}))};
  const bridge::Answer answer = run(services.settings());
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer.value()["city"], "上海");
}

TEST_F(LocateDirectLoopback, UsesTheGeocodersFirstResultEvenInAnotherCountry) {
  Services services{
      LoopbackHttpServer(Routes().add("/json", {.body = kIpBody})),
      LoopbackHttpServer(Routes().add(
          "/v1/search",
          {.body = R"({"results":[{"name":"Shanghai","country_code":"US","latitude":38.6,)"
                   R"("longitude":-90.2},{"name":"上海","latitude":31.2,"longitude":121.5}]})"}))};
  const bridge::Answer answer = run(services.settings());
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer.value().dump(), R"({"city":"上海","latitude":38.6,"longitude":-90.2})");
}

TEST_F(LocateDirectLoopback, ARedirectLoopGivesNull) {
  Services services{LoopbackHttpServer(
                        Routes().add("/json", {.status = 302, .headers = {{"Location", "/json"}}})),
                    LoopbackHttpServer(Routes().add("/v1/search", {.body = kGeocodeBody}))};
  const bridge::Answer answer = run(services.settings());
  ASSERT_TRUE(answer.ok());
  EXPECT_TRUE(answer.value().is_null());
  EXPECT_EQ(services.ip.requests().size(), 11u);
  EXPECT_TRUE(services.geocoder.requests().empty());
}

// Both steps at once, in two overlapping calls, so the test waits 8 s only once.
TEST_F(LocateDirectLoopback, ASilentServiceEndsThatStepWithNullAfterEightSeconds) {
  Services silent_ip{LoopbackHttpServer(Routes().add("/json", {.never_answer = true})),
                     LoopbackHttpServer(Routes().add("/v1/search", {.body = kGeocodeBody}))};
  Services silent_geocoder{LoopbackHttpServer(Routes().add("/json", {.body = kIpBody})),
                           LoopbackHttpServer(Routes().add("/v1/search", {.never_answer = true}))};

  const auto started = steady_clock::now();
  auto first = start(silent_ip.settings());
  auto second = start(silent_geocoder.settings());
  for (auto* future : {&first, &second}) {
    const bridge::Answer answer = wait(*future);
    const auto took = steady_clock::now() - started;
    ASSERT_TRUE(answer.ok());
    EXPECT_TRUE(answer.value().is_null());
    EXPECT_GE(took, milliseconds(7900));
    EXPECT_LT(took, seconds(20));
  }
  EXPECT_TRUE(silent_ip.geocoder.requests().empty());
  EXPECT_EQ(silent_geocoder.geocoder.requests().size(), 1u);
}

TEST(LocateDirectLoopbackShutdown, ACallWaitingOnTheNetworkEndsWithTheRuntime) {
  LoopbackHttpServer ip(Routes().add("/json", {.never_answer = true}));
  DirectLocationSettings settings;
  settings.ip_lookup_url = ip.url("/json");
  settings.geocode_search_url = ip.url("/v1/search");
  std::atomic<bool> replied = false;
  auto ended = steady_clock::now();
  {
    runtime::Runtime runtime;
    make_locate_direct_command(runtime, settings, platform::linux_host::curl_http_client_factory())(
        [&replied](bridge::Answer) { replied = true; });
    const auto give_up = steady_clock::now() + seconds(10);
    while (ip.requests().empty() && steady_clock::now() < give_up) {
      std::this_thread::sleep_for(milliseconds(5));
    }
    ASSERT_EQ(ip.requests().size(), 1u);
    ended = steady_clock::now();
  }
  EXPECT_LT(steady_clock::now() - ended, seconds(5));  // not the 8 s of the request
  EXPECT_FALSE(replied);
}

}  // namespace
}  // namespace zentick::location
