#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace zentick::net {

// Settings of one HTTP client; each command call builds its own client from them.
struct HttpSettings {
  std::optional<std::string> user_agent;          // none: no User-Agent header is sent
  std::string accept = "*/*";                     // the client's default Accept header
  std::chrono::milliseconds total_timeout{8000};  // connection to the end of the body
  int max_redirects = 10;
  bool use_proxy = false;  // the system's proxy configuration is ignored
};

enum class HttpMethod { get, head };

struct HttpRequest {
  HttpMethod method = HttpMethod::get;
  std::string url;  // absolute, with any query already encoded
};

struct HttpHeader {
  std::string name;   // as received
  std::string value;  // without surrounding white space
};

struct HttpResponse {
  long status = 0;
  std::vector<HttpHeader> headers;  // of the final response, in order
  std::string body;
};

struct HttpError {
  std::string message;
};

using HttpResult = std::variant<HttpResponse, HttpError>;

// An asynchronous HTTP client. `send` returns at once; `done` runs exactly once, on a thread of
// the client's choosing, when the request has completed, failed or timed out. Destroying the
// client cancels what is in flight; `done` then still runs (with an error) before the destructor
// returns, or not at all if it had already run.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual void send(HttpRequest request, std::function<void(HttpResult)> done) = 0;
};

// Builds a client, or gives the client's own description of why it could not be built.
using HttpClientFactory =
    std::function<std::variant<std::unique_ptr<HttpClient>, HttpError>(const HttpSettings&)>;

}  // namespace zentick::net
