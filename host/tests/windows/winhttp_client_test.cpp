#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>

#include "platform/windows/winhttp_client.hpp"
#include "windows/loopback_http.hpp"

namespace zentick::net {
namespace {

using namespace std::chrono_literals;
using platform::windows::winhttp_client_factory;
using platform::windows::WinHttpClientOptions;
using testing::LoopbackHttp;

std::string answer(std::string status, std::string fields, std::string body = {}) {
  return "HTTP/1.1 " + status + "\r\n" + fields + "Content-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

std::unique_ptr<HttpClient> make_client(HttpSettings settings = {},
                                        WinHttpClientOptions options = {}) {
  auto built = winhttp_client_factory(options)(settings);
  if (auto* error = std::get_if<HttpError>(&built)) ADD_FAILURE() << error->message;
  return std::move(std::get<std::unique_ptr<HttpClient>>(built));
}

HttpResult send_and_wait(HttpClient& client, HttpRequest request) {
  auto promise = std::make_shared<std::promise<HttpResult>>();
  auto result = promise->get_future();
  client.send(std::move(request), [promise](HttpResult r) { promise->set_value(std::move(r)); });
  if (result.wait_for(30s) != std::future_status::ready) return HttpError{"no answer in 30 s"};
  return result.get();
}

std::string header(const HttpResponse& response, std::string_view name) {
  for (const auto& h : response.headers) {
    if (h.name == name) return h.value;
  }
  return "(missing)";
}

TEST(WinHttpClient, HeadGivesStatusAndDateOfTheResponse) {
  LoopbackHttp server([](const std::string&) {
    return answer("200 OK", "Date:  Sun, 06 Nov 1994 08:49:37 GMT \r\n");
  });
  auto client = make_client();
  auto result = send_and_wait(*client, {HttpMethod::head, server.url("/")});
  auto* response = std::get_if<HttpResponse>(&result);
  ASSERT_NE(response, nullptr) << std::get<HttpError>(result).message;
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(header(*response, "Date"), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_TRUE(response->body.empty());

  const auto heads = server.heads();
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_EQ(heads[0].substr(0, 15), "HEAD / HTTP/1.1");
  EXPECT_NE(heads[0].find("Accept: */*\r\n"), std::string::npos) << heads[0];
  EXPECT_EQ(heads[0].find("User-Agent"), std::string::npos) << heads[0];
}

TEST(WinHttpClient, GetKeepsBodyAndHeadersWhateverTheStatus) {
  LoopbackHttp server([](const std::string& head) {
    if (head.find("GET /json?lang=zh HTTP/1.1") != 0) return answer("400 Bad Request", "");
    return answer("404 Not Found", "X-One: 1\r\nX-Two:\t two \r\n", R"({"city":"杭州"})");
  });
  HttpSettings settings;
  settings.user_agent = "zentick-test/1";
  auto client = make_client(settings);
  auto result = send_and_wait(*client, {HttpMethod::get, server.url("/json?lang=zh")});
  auto* response = std::get_if<HttpResponse>(&result);
  ASSERT_NE(response, nullptr) << std::get<HttpError>(result).message;
  EXPECT_EQ(response->status, 404);
  EXPECT_EQ(response->body, R"({"city":"杭州"})");
  EXPECT_EQ(header(*response, "X-One"), "1");
  EXPECT_EQ(header(*response, "X-Two"), "two");
  EXPECT_NE(server.heads().at(0).find("User-Agent: zentick-test/1\r\n"), std::string::npos);
}

TEST(WinHttpClient, FollowsRedirectsUpToTheLimit) {
  LoopbackHttp server([](const std::string& head) {
    const std::string target = head.substr(4, head.find(' ', 4) - 4);
    if (target == "/final") return answer("200 OK", "X-Where: final\r\n", "done");
    const int hop = std::stoi(target.substr(1));
    const std::string next = hop == 0 ? "/final" : "/" + std::to_string(hop - 1);
    return answer("302 Found", "Location: " + next + "\r\n");
  });
  auto client = make_client();
  auto followed = send_and_wait(*client, {HttpMethod::get, server.url("/2")});
  ASSERT_TRUE(std::holds_alternative<HttpResponse>(followed))
      << std::get<HttpError>(followed).message;
  EXPECT_EQ(std::get<HttpResponse>(followed).body, "done");
  EXPECT_EQ(header(std::get<HttpResponse>(followed), "X-Where"), "final");

  HttpSettings none;
  none.max_redirects = 0;
  auto stays = send_and_wait(*make_client(none), {HttpMethod::get, server.url("/0")});
  ASSERT_TRUE(std::holds_alternative<HttpResponse>(stays));
  EXPECT_EQ(std::get<HttpResponse>(stays).status, 302);
}

TEST(WinHttpClient, ServerThatNeverAnswersFailsAtTheTotalTimeout) {
  LoopbackHttp server([](const std::string&) { return std::nullopt; });
  HttpSettings settings;
  settings.total_timeout = 700ms;
  auto client = make_client(settings);
  const auto start = std::chrono::steady_clock::now();
  auto result = send_and_wait(*client, {HttpMethod::head, server.url("/")});
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(std::holds_alternative<HttpError>(result));
  EXPECT_FALSE(std::get<HttpError>(result).message.empty());
  EXPECT_LT(took, 5s);
}

TEST(WinHttpClient, RefusesOversizedBodiesBadUrlsAndClosedPorts) {
  LoopbackHttp server(
      [](const std::string&) { return answer("200 OK", "", std::string(5000, 'x')); });
  WinHttpClientOptions small;
  small.max_body_bytes = 4096;
  auto client = make_client({}, small);
  unsigned short closed_port = 0;
  {
    LoopbackHttp gone([](const std::string&) { return std::nullopt; });
    closed_port = gone.port();
  }
  const struct {
    std::string url;
    std::string error_contains;
  } cases[] = {
      {server.url("/big"), "larger than 4096 bytes"},
      {"not a url", "unsupported URL scheme"},
      {"http://", "invalid URL"},
      {"ftp://127.0.0.1/file", "unsupported URL scheme"},
      {"http://127.0.0.1:" + std::to_string(closed_port) + "/", "WinHTTP: "},
  };
  for (const auto& c : cases) {
    auto result = send_and_wait(*client, {HttpMethod::get, c.url});
    ASSERT_TRUE(std::holds_alternative<HttpError>(result)) << c.url;
    EXPECT_NE(std::get<HttpError>(result).message.find(c.error_contains), std::string::npos)
        << c.url << ": " << std::get<HttpError>(result).message;
  }
}

TEST(WinHttpClient, DestroyingTheClientAnswersWhatIsInFlight) {
  LoopbackHttp server([](const std::string&) { return std::nullopt; });
  HttpSettings settings;
  settings.total_timeout = 3s;
  auto client = make_client(settings);
  std::promise<HttpResult> promise;
  auto result = promise.get_future();
  client->send({HttpMethod::head, server.url("/")},
               [&promise](HttpResult r) { promise.set_value(std::move(r)); });
  while (server.heads().empty()) std::this_thread::sleep_for(10ms);
  client.reset();
  ASSERT_EQ(result.wait_for(0s), std::future_status::ready);
  auto answered = result.get();
  ASSERT_TRUE(std::holds_alternative<HttpError>(answered));
  EXPECT_EQ(std::get<HttpError>(answered).message, "request cancelled");
}

}  // namespace
}  // namespace zentick::net
