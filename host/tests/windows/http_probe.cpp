// A console program around the WinHTTP client for tests that need a server Wine cannot host (a
// TLS server from openssl): "zentick_http_probe GET|HEAD URL" prints "status N" or "error TEXT".
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "platform/windows/winhttp_client.hpp"

int main(int argc, char** argv) {
  using namespace zentick::net;
  if (argc != 3) {
    std::fprintf(stderr, "usage: zentick_http_probe GET|HEAD URL\n");
    return 2;
  }
  HttpSettings settings;
  settings.total_timeout = std::chrono::seconds(10);
  auto built = zentick::platform::windows::winhttp_client_factory()(settings);
  if (auto* error = std::get_if<HttpError>(&built)) {
    std::printf("error %s\n", error->message.c_str());
    return 1;
  }
  auto& client = *std::get<std::unique_ptr<HttpClient>>(built);
  std::promise<HttpResult> promise;
  auto result = promise.get_future();
  const HttpMethod method = std::string(argv[1]) == "HEAD" ? HttpMethod::head : HttpMethod::get;
  client.send({method, argv[2]}, [&promise](HttpResult r) { promise.set_value(std::move(r)); });
  const HttpResult answer = result.get();
  if (const auto* error = std::get_if<HttpError>(&answer)) {
    std::printf("error %s\n", error->message.c_str());
  } else {
    std::printf("status %ld\n", std::get<HttpResponse>(answer).status);
  }
  return 0;
}
