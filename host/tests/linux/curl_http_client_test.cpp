#include "platform/linux/curl_http_client.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "support/loopback_http_server.hpp"
#include "support/temp_folder.hpp"
#include "support/test_certificate.hpp"

namespace zentick::net {
namespace {

using platform::linux_host::curl_http_client_factory;
using platform::linux_host::CurlClientOptions;
using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;
using testing::CannedResponse;
using testing::LoopbackHttpServer;
using testing::ReceivedRequest;
using testing::Routes;

std::unique_ptr<HttpClient> make_client(const HttpSettings& settings = {},
                                        CurlClientOptions options = {}) {
  auto built = curl_http_client_factory(std::move(options))(settings);
  if (auto* error = std::get_if<HttpError>(&built)) {
    ADD_FAILURE() << "client not built: " << error->message;
    return nullptr;
  }
  return std::move(std::get<std::unique_ptr<HttpClient>>(built));
}

HttpSettings with_user_agent(std::optional<std::string> user_agent) {
  HttpSettings settings;
  settings.user_agent = std::move(user_agent);
  return settings;
}

HttpSettings with_timeout(milliseconds total) {
  HttpSettings settings;
  settings.total_timeout = total;
  return settings;
}

// Sends one request and waits for its result (generously: every request here has its own
// shorter timeout).
HttpResult fetch(HttpClient& client, std::string url, HttpMethod method = HttpMethod::get) {
  std::promise<HttpResult> promise;
  auto future = promise.get_future();
  client.send(HttpRequest{method, std::move(url)},
              [&promise](HttpResult result) { promise.set_value(std::move(result)); });
  if (future.wait_for(seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "no result within 30 s";
    return HttpError{"test gave up waiting"};
  }
  return future.get();
}

HttpResponse response_of(HttpResult result) {
  if (const auto* error = std::get_if<HttpError>(&result)) {
    ADD_FAILURE() << "request failed: " << error->message;
    return {};
  }
  return std::get<HttpResponse>(std::move(result));
}

std::optional<std::string> header_of(const HttpResponse& response, std::string_view name) {
  ReceivedRequest probe;
  for (const auto& header : response.headers) probe.headers.emplace_back(header.name, header.value);
  return probe.header(name);
}

TEST(CurlHttpClient, SendsTheConfiguredHeadersAndReturnsStatusHeadersAndBody) {
  LoopbackHttpServer server(Routes().add(
      "/json", {.status = 200, .headers = {{"X-Note", "  padded  "}}, .body = R"({"ret":"ok"})"}));
  struct Case {
    std::optional<std::string> user_agent;
  };
  for (const Case& c : {Case{"Zentick/1.0"}, Case{std::nullopt}}) {
    auto client = make_client(with_user_agent(c.user_agent));
    ASSERT_TRUE(client);
    const HttpResponse response = response_of(fetch(*client, server.url("/json")));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, R"({"ret":"ok"})");
    EXPECT_EQ(header_of(response, "X-Note"), "padded");
    const ReceivedRequest seen = server.requests().back();
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.header("User-Agent"), c.user_agent);
    EXPECT_EQ(seen.header("Accept"), "*/*");
  }
}

TEST(CurlHttpClient, NeverJudgesTheStatus) {
  for (int status : {204, 301, 404, 500, 503}) {
    LoopbackHttpServer server(
        Routes().add("/x", {.status = status, .body = status == 204 ? "" : "still a body"}));
    auto client = make_client();
    const HttpResponse response = response_of(fetch(*client, server.url("/x")));
    EXPECT_EQ(response.status, status);
    EXPECT_EQ(response.body, status == 204 ? "" : "still a body") << status;
  }
}

TEST(CurlHttpClient, HeadReturnsTheHeadersWithoutABody) {
  LoopbackHttpServer server(Routes().add(
      "/", {.headers = {{"Date", "Sun, 20 Dec 2026 07:00:00 GMT"}}, .body = "a body never sent"}));
  auto client = make_client();
  const HttpResponse response = response_of(fetch(*client, server.url("/"), HttpMethod::head));
  EXPECT_EQ(server.requests().at(0).method, "HEAD");
  EXPECT_EQ(header_of(response, "Date"), "Sun, 20 Dec 2026 07:00:00 GMT");
  EXPECT_EQ(response.body, "");
}

// /hop/N redirects to /hop/N-1; /hop/0 answers. /loop redirects to itself.
testing::RequestHandler hops() {
  return [](const ReceivedRequest& request) {
    const std::string path = request.path();
    if (path == "/loop") return CannedResponse{.status = 302, .headers = {{"Location", "/loop"}}};
    const int left = std::stoi(path.substr(path.rfind('/') + 1));
    if (left == 0) {
      return CannedResponse{.status = 200, .headers = {{"X-Final", "yes"}}, .body = "arrived"};
    }
    return CannedResponse{.status = 301,
                          .headers = {{"Location", "/hop/" + std::to_string(left - 1)},
                                      {"X-Hop", std::to_string(left)}}};
  };
}

TEST(CurlHttpClient, FollowsUpToTenRedirectsAndKeepsOnlyTheFinalHeaders) {
  LoopbackHttpServer server(hops());
  auto client = make_client();
  const HttpResponse response = response_of(fetch(*client, server.url("/hop/10")));
  EXPECT_EQ(response.body, "arrived");
  EXPECT_EQ(header_of(response, "X-Final"), "yes");
  EXPECT_EQ(header_of(response, "X-Hop"), std::nullopt);
  EXPECT_EQ(server.requests().size(), 11u);
}

TEST(CurlHttpClient, FailsOnTheEleventhRedirect) {
  for (const char* start : {"/hop/11", "/loop"}) {
    LoopbackHttpServer server(hops());
    auto client = make_client();
    EXPECT_TRUE(std::holds_alternative<HttpError>(fetch(*client, server.url(start)))) << start;
    EXPECT_EQ(server.requests().size(), 11u) << start;
  }
}

TEST(CurlHttpClient, RefusesSchemesOtherThanHttp) {
  LoopbackHttpServer server(
      Routes().add("/to-file", {.status = 302, .headers = {{"Location", "file:///etc/hostname"}}}));
  auto client = make_client();
  EXPECT_TRUE(std::holds_alternative<HttpError>(fetch(*client, "file:///etc/hostname")));
  EXPECT_TRUE(std::holds_alternative<HttpError>(fetch(*client, server.url("/to-file"))));
}

TEST(CurlHttpClient, TheTotalTimeoutCoversASilentServerAndASlowBody) {
  LoopbackHttpServer server(
      Routes()
          .add("/silent", {.never_answer = true})
          .add("/slow",
               {.body = std::string(40, 'x'), .slow_chunk = 1, .slow_interval = milliseconds(50)}));
  auto client = make_client(with_timeout(milliseconds(600)));
  for (const char* path : {"/silent", "/slow"}) {
    const auto started = steady_clock::now();
    const HttpResult result = fetch(*client, server.url(path));
    const auto took = steady_clock::now() - started;
    EXPECT_TRUE(std::holds_alternative<HttpError>(result)) << path;
    EXPECT_GE(took, milliseconds(550)) << path;
    EXPECT_LT(took, seconds(5)) << path;
  }
}

TEST(CurlHttpClient, AConnectionRefusedIsAnError) {
  std::uint16_t closed_port = 0;
  {
    LoopbackHttpServer gone(Routes{});
    closed_port = gone.port();
  }
  auto client = make_client();
  const HttpResult result =
      fetch(*client, "http://127.0.0.1:" + std::to_string(closed_port) + "/json");
  ASSERT_TRUE(std::holds_alternative<HttpError>(result));
  EXPECT_FALSE(std::get<HttpError>(result).message.empty());
}

// The refusal is the client's own, in its own words, whether curl (from the announced length, or
// from what has arrived) or the client's body callback noticed it first; libcurl's wording varies
// between its versions.
std::string refusal_of(const HttpResult& result) {
  if (!std::holds_alternative<HttpError>(result)) return "(answered)";
  return std::get<HttpError>(result).message;
}

TEST(CurlHttpClient, ABodyOverTheLimitFailsWhetherOrNotItsLengthIsAnnounced) {
  const std::string kibibyte(1024, 'b');
  LoopbackHttpServer server(
      Routes()
          .add("/at-limit", {.body = kibibyte, .body_repeat = 4})
          .add("/announced", {.body = kibibyte, .body_repeat = 5})
          .add("/unannounced", {.body = kibibyte, .body_repeat = 5, .content_length = false})
          .add("/one-byte-over",
               {.body = kibibyte + "b", .body_repeat = 4, .content_length = false})
          .add("/one-byte-over-announced", {.body = std::string(4 * 1024 + 1, 'b')}));
  auto client = make_client({}, {.max_body_bytes = 4 * 1024});
  EXPECT_EQ(response_of(fetch(*client, server.url("/at-limit"))).body.size(), 4u * 1024);
  for (const char* path :
       {"/announced", "/unannounced", "/one-byte-over", "/one-byte-over-announced"}) {
    EXPECT_EQ(refusal_of(fetch(*client, server.url(path))), "response body larger than 4096 bytes")
        << path;
  }
}

TEST(CurlHttpClient, AHundredMegabyteBodyIsRefusedByDefault) {
  LoopbackHttpServer server(
      Routes()
          .add("/huge",
               {.body = std::string(1024 * 1024, 'h'), .body_repeat = 100, .content_length = false})
          .add("/huge-announced", {.body = std::string(1024 * 1024, 'h'), .body_repeat = 100}));
  auto client = make_client();
  for (const char* path : {"/huge", "/huge-announced"}) {
    EXPECT_EQ(refusal_of(fetch(*client, server.url(path))),
              "response body larger than " + std::to_string(CurlClientOptions{}.max_body_bytes) +
                  " bytes")
        << path;
  }
}

// Scoped environment variable, for proving that the client ignores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(CurlHttpClient, IgnoresTheEnvironmentsProxy) {
  LoopbackHttpServer proxy(Routes{});
  LoopbackHttpServer target(Routes().add("/json", {.body = "direct"}));
  ScopedEnv http_proxy("http_proxy", proxy.base_url());
  ScopedEnv all_proxy("ALL_PROXY", proxy.base_url());
  auto client = make_client();
  EXPECT_EQ(response_of(fetch(*client, target.url("/json"))).body, "direct");
  EXPECT_EQ(proxy.connections(), 0u);
}

TEST(CurlHttpClient, ChecksTheCertificateAndTheHostName) {
  testing::TempFolder dir;
  const auto right = testing::make_test_certificate(dir.path(), "IP:127.0.0.1", "right");
  const auto wrong_name =
      testing::make_test_certificate(dir.path(), "DNS:elsewhere.invalid", "wrong-name");
  const Routes routes = Routes().add("/json", {.body = "secret"});
  LoopbackHttpServer server(routes, testing::ServerTls{right.certificate_file, right.key_file});
  LoopbackHttpServer misnamed(routes,
                              testing::ServerTls{wrong_name.certificate_file, wrong_name.key_file});

  auto untrusting = make_client();
  EXPECT_TRUE(std::holds_alternative<HttpError>(fetch(*untrusting, server.url("/json"))));

  auto trusting = make_client({}, {.ca_file = right.certificate_file.string()});
  EXPECT_EQ(response_of(fetch(*trusting, server.url("/json"))).body, "secret");

  auto trusting_other = make_client({}, {.ca_file = wrong_name.certificate_file.string()});
  EXPECT_TRUE(std::holds_alternative<HttpError>(fetch(*trusting_other, misnamed.url("/json"))));
}

TEST(CurlHttpClient, RunsRequestsSideBySide) {
  LoopbackHttpServer server(
      Routes().add("/silent", {.never_answer = true}).add("/json", {.body = "{}"}));
  auto client = make_client(with_timeout(seconds(20)));
  std::atomic<bool> silent_done = false;
  client->send({HttpMethod::get, server.url("/silent")},
               [&silent_done](HttpResult) { silent_done = true; });
  // The second request is answered while the first still waits.
  EXPECT_EQ(response_of(fetch(*client, server.url("/json"))).body, "{}");
  EXPECT_FALSE(silent_done);
  client.reset();
  EXPECT_TRUE(silent_done);
}

TEST(CurlHttpClient, DestroyingTheClientEndsWhatIsInFlightWithAnError) {
  LoopbackHttpServer server(Routes().add("/silent", {.never_answer = true}));
  auto client = make_client(with_timeout(seconds(20)));
  std::optional<HttpResult> seen;
  client->send({HttpMethod::get, server.url("/silent")},
               [&seen](HttpResult result) { seen = std::move(result); });
  while (server.requests().empty()) std::this_thread::sleep_for(milliseconds(5));
  const auto started = steady_clock::now();
  client.reset();
  EXPECT_LT(steady_clock::now() - started, seconds(5));
  ASSERT_TRUE(seen.has_value());  // delivered before the destructor returned
  EXPECT_TRUE(std::holds_alternative<HttpError>(*seen));
}

TEST(CurlHttpClient, MayBeDestroyedFromItsOwnCallback) {
  LoopbackHttpServer server(Routes().add("/json", {.body = "{}"}));
  auto owned = make_client();
  HttpClient* client = owned.get();
  std::promise<std::string> body;
  auto holder = std::make_shared<std::unique_ptr<HttpClient>>(std::move(owned));
  client->send({HttpMethod::get, server.url("/json")}, [holder, &body](HttpResult result) {
    holder->reset();
    body.set_value(std::get<HttpResponse>(result).body);
  });
  auto future = body.get_future();
  ASSERT_EQ(future.wait_for(seconds(30)), std::future_status::ready);
  EXPECT_EQ(future.get(), "{}");
}

}  // namespace
}  // namespace zentick::net
