#include "location/locate_direct.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "support/immediate_fake_http_client.hpp"

namespace zentick::location {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::ImmediateFakeHttp;

constexpr char kIpUrl[] = "https://ip.example/json";
constexpr char kGeocodeUrl[] = "https://geo.example/v1/search";
const std::string kHaidianQuery =
    std::string(kGeocodeUrl) + "?name=%E6%B5%B7%E6%B7%80&count=1&language=zh&format=json";

constexpr char kIpBody[] =
    R"({"ret":"ok","data":{"ip":"203.0.113.7","location":["中国","北京","海淀","","联通"]}})";
constexpr char kGeocodeBody[] =
    R"({"results":[{"name":"海淀区","latitude":39.95933,"longitude":116.29845,"country_code":"CN"}]})";

DirectLocationSettings test_settings(milliseconds timeout = seconds(8)) {
  DirectLocationSettings settings;
  settings.ip_lookup_url = kIpUrl;
  settings.geocode_search_url = kGeocodeUrl;
  settings.http.total_timeout = timeout;
  return settings;
}

// A script that answers the IP service and the geocoder; nothing means "never answers".
ImmediateFakeHttp::Script two_services(std::optional<net::HttpResult> ip,
                                       std::optional<net::HttpResult> geocode,
                                       std::string ip_url = kIpUrl) {
  return [ip, geocode, ip_url](const net::HttpRequest& request) {
    return request.url == ip_url ? ip : geocode;
  };
}

class LocateDirect : public ::testing::Test {
 protected:
  bridge::Answer run(ImmediateFakeHttp& http, DirectLocationSettings settings = test_settings()) {
    auto command = make_locate_direct_command(runtime_, std::move(settings), http.factory());
    std::promise<bridge::Answer> answer;
    command([&answer](bridge::Answer a) { answer.set_value(std::move(a)); });
    auto future = answer.get_future();
    if (future.wait_for(seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "no answer within 20 s";
      return bridge::Answer::failure("no answer");
    }
    return future.get();
  }

  runtime::Runtime runtime_;
};

TEST_F(LocateDirect, AnswersTheIpServicesCityWithTheGeocodersCoordinates) {
  ImmediateFakeHttp http(
      two_services(ImmediateFakeHttp::body(kIpBody), ImmediateFakeHttp::body(kGeocodeBody)));
  const bridge::Answer answer = run(http);
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer.value().dump(), R"({"city":"海淀","latitude":39.95933,"longitude":116.29845})");

  const auto requests = http.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, net::HttpMethod::get);
  EXPECT_EQ(requests[0].url, kIpUrl);
  EXPECT_EQ(requests[1].method, net::HttpMethod::get);
  EXPECT_EQ(requests[1].url, kHaidianQuery);
  EXPECT_EQ(http.live_clients(), 0);
}

TEST_F(LocateDirect, BuildsOneClientWithTheFixedSettings) {
  ImmediateFakeHttp http(two_services(ImmediateFakeHttp::body(kIpBody),
                                      ImmediateFakeHttp::body(kGeocodeBody),
                                      "https://myip.ipip.net/json"));
  run(http, DirectLocationSettings{});  // the shipped settings; the fake never goes out
  const auto settings = http.settings();
  ASSERT_EQ(settings.size(), 1u);
  EXPECT_EQ(settings[0].user_agent, "Zentick/1.0");
  EXPECT_EQ(settings[0].accept, "*/*");
  EXPECT_EQ(settings[0].total_timeout, seconds(8));
  EXPECT_EQ(settings[0].max_redirects, 10);
  EXPECT_FALSE(settings[0].use_proxy);
  const auto requests = http.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].url, "https://myip.ipip.net/json");
  EXPECT_TRUE(requests[1].url.starts_with("https://geocoding-api.open-meteo.com/v1/search?"));
}

TEST_F(LocateDirect, AnswersNullWhenAStepGivesNothingUsable) {
  struct Case {
    const char* name;
    net::HttpResult ip;
    std::optional<net::HttpResult> geocode;  // nothing: the geocoder must not be asked
  };
  const Case cases[] = {
      {"IP request fails", ImmediateFakeHttp::error(), std::nullopt},
      {"IP body not JSON", ImmediateFakeHttp::body("<html>busy</html>"), std::nullopt},
      {"IP body of the wrong shape",
       ImmediateFakeHttp::body(R"({"ret":"ok","data":{"location":"北京"}})"), std::nullopt},
      {"ret OK", ImmediateFakeHttp::body(R"({"ret":"OK","data":{"location":["中国","北京"]}})"),
       std::nullopt},
      {"ret with a space",
       ImmediateFakeHttp::body(R"({"ret":" ok","data":{"location":["中国","北京"]}})"),
       std::nullopt},
      {"ret missing", ImmediateFakeHttp::body(R"({"data":{"location":["中国","北京"]}})"),
       std::nullopt},
      {"data missing", ImmediateFakeHttp::body(R"({"ret":"ok"})"), std::nullopt},
      {"location null", ImmediateFakeHttp::body(R"({"ret":"ok","data":{"location":null}})"),
       std::nullopt},
      {"a number inside location",
       ImmediateFakeHttp::body(R"({"ret":"ok","data":{"location":["中国",1]}})"), std::nullopt},
      {"no candidate counts",
       ImmediateFakeHttp::body(R"({"ret":"ok","data":{"location":["中国"," ",""]}})"),
       std::nullopt},
      {"geocoding request fails", ImmediateFakeHttp::body(kIpBody), ImmediateFakeHttp::error()},
      {"geocoding body not JSON", ImmediateFakeHttp::body(kIpBody), ImmediateFakeHttp::body("")},
      {"geocoding body of the wrong shape", ImmediateFakeHttp::body(kIpBody),
       ImmediateFakeHttp::body(R"({"results":[{"latitude":"39.9","longitude":116.3}]})")},
      {"results missing", ImmediateFakeHttp::body(kIpBody),
       ImmediateFakeHttp::body(R"({"generationtime_ms":1})")},
      {"results null", ImmediateFakeHttp::body(kIpBody),
       ImmediateFakeHttp::body(R"({"results":null})")},
      {"results empty", ImmediateFakeHttp::body(kIpBody),
       ImmediateFakeHttp::body(R"({"results":[]})")},
      {"first result without latitude", ImmediateFakeHttp::body(kIpBody),
       ImmediateFakeHttp::body(
           R"({"results":[{"longitude":116.3},{"latitude":1,"longitude":2}]})")},
      {"first result without longitude", ImmediateFakeHttp::body(kIpBody),
       ImmediateFakeHttp::body(R"({"results":[{"latitude":39.9}]})")},
  };
  for (const Case& c : cases) {
    ImmediateFakeHttp http(
        two_services(c.ip, c.geocode.value_or(ImmediateFakeHttp::error("not expected"))));
    const bridge::Answer answer = run(http);
    ASSERT_TRUE(answer.ok()) << c.name;
    EXPECT_TRUE(answer.value().is_null()) << c.name;
    EXPECT_EQ(http.requests().size(), c.geocode ? 2u : 1u) << c.name;
    EXPECT_EQ(http.live_clients(), 0) << c.name;
  }
}

TEST_F(LocateDirect, UsesAnyStatusWhoseBodyReadsAndTheFirstResultWhereverItIs) {
  ImmediateFakeHttp http(two_services(
      ImmediateFakeHttp::body(R"({"ret":"ok","data":{"location":["中国"," 朝阳 "]}})", 503),
      ImmediateFakeHttp::body(
          R"({"results":[{"name":"Chaoyang","country_code":"US","latitude":41.5,)"
          R"("longitude":-87.6},{"name":"朝阳区","latitude":39.92,"longitude":116.44}]})",
          404)));
  const bridge::Answer answer = run(http);
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer.value().dump(), R"({"city":" 朝阳 ","latitude":41.5,"longitude":-87.6})");
  EXPECT_EQ(
      http.requests().at(1).url,
      std::string(kGeocodeUrl) + "?name=+%E6%9C%9D%E9%98%B3+&count=1&language=zh&format=json");
}

TEST_F(LocateDirect, FailsWithTheClientsTextWhenNoClientCanBeBuilt) {
  ImmediateFakeHttp http(
      two_services(ImmediateFakeHttp::body(kIpBody), ImmediateFakeHttp::body(kGeocodeBody)));
  http.fail_to_build("no TLS backend");
  const bridge::Answer answer = run(http);
  EXPECT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "no TLS backend");
  EXPECT_TRUE(http.requests().empty());
}

TEST_F(LocateDirect, ASilentServiceEndsTheCallWithNullAtTheDeadline) {
  struct Case {
    const char* name;
    std::optional<net::HttpResult> ip;
    std::size_t requests;
  };
  const Case cases[] = {
      {"IP service silent", std::nullopt, 1},
      {"geocoder silent", ImmediateFakeHttp::body(kIpBody), 2},
  };
  for (const Case& c : cases) {
    ImmediateFakeHttp http(two_services(c.ip, std::nullopt));
    const auto started = std::chrono::steady_clock::now();
    const bridge::Answer answer = run(http, test_settings(milliseconds(100)));
    EXPECT_GE(std::chrono::steady_clock::now() - started, milliseconds(100)) << c.name;
    ASSERT_TRUE(answer.ok()) << c.name;
    EXPECT_TRUE(answer.value().is_null()) << c.name;
    EXPECT_EQ(http.requests().size(), c.requests) << c.name;
    EXPECT_EQ(http.live_clients(), 0) << c.name;  // the pending request went with its client
  }
}

TEST_F(LocateDirect, OverlappingCallsEachHaveTheirOwnClient) {
  ImmediateFakeHttp http(
      two_services(ImmediateFakeHttp::body(kIpBody), ImmediateFakeHttp::body(kGeocodeBody)));
  auto command = make_locate_direct_command(runtime_, test_settings(), http.factory());
  std::promise<bridge::Answer> first;
  std::promise<bridge::Answer> second;
  command([&first](bridge::Answer a) { first.set_value(std::move(a)); });
  command([&second](bridge::Answer a) { second.set_value(std::move(a)); });
  for (auto* answer : {&first, &second}) {
    auto future = answer->get_future();
    ASSERT_EQ(future.wait_for(seconds(20)), std::future_status::ready);
    EXPECT_EQ(future.get().value()["city"], "海淀");
  }
  EXPECT_EQ(http.settings().size(), 2u);
  EXPECT_EQ(http.requests().size(), 4u);
}

// The program may end while a call waits on the network: the call and its client must go with
// the runtime rather than keep each other alive.
TEST(LocateDirectShutdown, ACallInFlightEndsWithTheRuntime) {
  ImmediateFakeHttp http(two_services(std::nullopt, std::nullopt));
  std::atomic<bool> replied = false;
  {
    runtime::Runtime runtime;
    auto command = make_locate_direct_command(runtime, test_settings(), http.factory());
    command([&replied](bridge::Answer) { replied = true; });
    const auto give_up = std::chrono::steady_clock::now() + seconds(10);
    while (http.requests().empty() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(milliseconds(1));
    }
    ASSERT_EQ(http.requests().size(), 1u);
    EXPECT_EQ(http.live_clients(), 1);
  }
  EXPECT_EQ(http.live_clients(), 0);
  EXPECT_FALSE(replied);
}

}  // namespace
}  // namespace zentick::location
