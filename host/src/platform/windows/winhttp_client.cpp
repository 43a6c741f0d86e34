#include "platform/windows/winhttp_client.hpp"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "platform/windows/win32_text.hpp"

namespace zentick::platform::windows {

using namespace zentick::net;  // the client contract it implements
namespace {

using Clock = std::chrono::steady_clock;
using platform::windows::error_text;
using platform::windows::narrow;
using platform::windows::widen;

struct InternetCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<void, InternetCloser>;

// WinHTTP's own texts, where the system has no message table for them (Wine has none).
const char* winhttp_error_name(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
      return "the operation timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "the server name could not be resolved";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "cannot connect to the server";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "the connection was reset";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "the server response is invalid";
    case ERROR_WINHTTP_REDIRECT_FAILED:
      return "the redirect failed";
    case ERROR_WINHTTP_SECURE_FAILURE:
      return "the server's certificate is not valid";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      return "the secure channel could not be set up";
    case ERROR_WINHTTP_SECURE_INVALID_CA:
      return "the certificate authority is not trusted";
    case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW:
      return "the response headers are too large";
    default:
      return nullptr;
  }
}

std::string last_error() {
  const DWORD code = GetLastError();
  if (const char* name = winhttp_error_name(code)) {
    return "WinHTTP: " + std::string(name) + " (" + std::to_string(code) + ")";
  }
  return "WinHTTP: " + error_text(code, L"winhttp.dll");
}

// The answer slot of one request: whoever takes `done` first (the request's thread, its deadline
// watch or the client's destructor) answers; the others find it empty.
class Pending {
 public:
  explicit Pending(std::function<void(HttpResult)> done) : done_(std::move(done)) {}
  void answer(HttpResult result) {
    std::function<void(HttpResult)> done;
    {
      std::lock_guard lock(mutex_);
      done.swap(done_);
      answered_ = true;
    }
    answered_changed_.notify_all();
    if (done) done(std::move(result));
  }
  // Waits until answered or `until`; true when answered.
  bool wait_answered(Clock::time_point until) {
    std::unique_lock lock(mutex_);
    return answered_changed_.wait_until(lock, until, [this] { return answered_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable answered_changed_;
  bool answered_ = false;
  std::function<void(HttpResult)> done_;
};

std::string timed_out_text(const HttpSettings& settings) {
  return "request timed out after " + std::to_string(settings.total_timeout.count()) + " ms";
}

bool has_web_scheme(std::string_view url) {
  const auto starts = [url](std::string_view prefix) {
    return url.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), url.begin(),
                      [](char p, char c) { return p == (c | 0x20); });
  };
  return starts("http://") || starts("https://");
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Header lines of the final response, as WinHTTP gives them: the status line first, then one
// field a line, CR LF separated.
std::vector<HttpHeader> parse_headers(std::string_view raw) {
  std::vector<HttpHeader> headers;
  bool status_line = true;
  while (!raw.empty()) {
    const std::size_t end = raw.find('\n');
    std::string_view line = raw.substr(0, end);
    raw = end == std::string_view::npos ? std::string_view() : raw.substr(end + 1);
    if (status_line) {
      status_line = false;
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) continue;
    headers.push_back(
        {std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1)))});
  }
  return headers;
}

class Request {
 public:
  Request(HINTERNET session, const HttpSettings& settings, const WinHttpClientOptions& options)
      : session_(session),
        settings_(settings),
        options_(options),
        deadline_(Clock::now() + settings.total_timeout) {}

  HttpResult perform(const HttpRequest& request) {
    if (!has_web_scheme(request.url)) return HttpError{"unsupported URL scheme: " + request.url};
    std::wstring url = widen(request.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) {
      return HttpError{"invalid URL: " + request.url};
    }
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
      return HttpError{"unsupported URL scheme: " + request.url};
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";

    Internet connection(WinHttpConnect(session_, host.c_str(), parts.nPort, 0));
    if (!connection) return HttpError{last_error()};
    const wchar_t* verb = request.method == HttpMethod::head ? L"HEAD" : L"GET";
    const DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
    Internet handle(WinHttpOpenRequest(connection.get(), verb, path.c_str(), nullptr,
                                       WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (!handle) return HttpError{last_error()};
    if (auto error = configure(handle.get())) return HttpError{*error};

    if (auto error = bound_by_deadline(handle.get())) return HttpError{*error};
    if (!WinHttpSendRequest(handle.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                            0, 0, 0)) {
      return HttpError{last_error()};
    }
    if (auto error = bound_by_deadline(handle.get())) return HttpError{*error};
    if (!WinHttpReceiveResponse(handle.get(), nullptr)) return HttpError{last_error()};

    HttpResponse response;
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
      return HttpError{last_error()};
    }
    response.status = static_cast<long>(status);
    auto headers = raw_headers(handle.get());
    if (auto* error = std::get_if<HttpError>(&headers)) return *error;
    response.headers = parse_headers(std::get<std::string>(headers));

    if (request.method != HttpMethod::head) {
      if (auto error = read_body(handle.get(), response.body)) return HttpError{*error};
    }
    return response;
  }

 private:
  std::optional<std::string> configure(HINTERNET handle) const {
    DWORD redirects = static_cast<DWORD>(std::max(settings_.max_redirects, 0));
    if (redirects == 0) {
      DWORD disable = WINHTTP_DISABLE_REDIRECTS;
      if (!WinHttpSetOption(handle, WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable)) {
        return last_error();
      }
    } else if (!WinHttpSetOption(handle, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects,
                                 sizeof redirects)) {
      return last_error();
    }
    DWORD header_limit = static_cast<DWORD>(options_.max_header_bytes);
    WinHttpSetOption(handle, WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE, &header_limit,
                     sizeof header_limit);
    // Transparent gzip/deflate where the system offers it; Wine refuses the option (12009), and
    // the request then simply asks for no compression.
    DWORD decompression = WINHTTP_DECOMPRESSION_FLAG_ALL;
    WinHttpSetOption(handle, WINHTTP_OPTION_DECOMPRESSION, &decompression, sizeof decompression);
    const std::wstring accept = L"Accept: " + widen(settings_.accept);
    if (!WinHttpAddRequestHeaders(handle, accept.c_str(), static_cast<DWORD>(accept.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
      return last_error();
    }
    return std::nullopt;
  }

  // Limits the next blocking call to the time left of the total timeout.
  std::optional<std::string> bound_by_deadline(HINTERNET handle) const {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
    if (left <= 0) return timed_out();
    const int ms = static_cast<int>(std::min<long long>(left, 0x7fffffff));
    if (!WinHttpSetTimeouts(handle, ms, ms, ms, ms)) return last_error();
    // Waiting for the response head has a timeout of its own.
    DWORD head_ms = static_cast<DWORD>(ms);
    WinHttpSetOption(handle, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &head_ms, sizeof head_ms);
    return std::nullopt;
  }

  std::string timed_out() const { return timed_out_text(settings_); }

  std::variant<std::string, HttpError> raw_headers(HINTERNET handle) const {
    DWORD bytes = 0;
    WinHttpQueryHeaders(handle, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                        WINHTTP_NO_OUTPUT_BUFFER, &bytes, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return HttpError{last_error()};
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(handle, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                             text.data(), &bytes, WINHTTP_NO_HEADER_INDEX)) {
      return HttpError{last_error()};
    }
    text.resize(bytes / sizeof(wchar_t));
    return narrow(text);
  }

  std::optional<std::string> read_body(HINTERNET handle, std::string& body) const {
    for (;;) {
      if (auto error = bound_by_deadline(handle)) return error;
      DWORD available = 0;
      if (!WinHttpQueryDataAvailable(handle, &available)) return last_error();
      if (available == 0) return std::nullopt;
      if (available > options_.max_body_bytes - body.size()) {
        return "response body larger than " + std::to_string(options_.max_body_bytes) + " bytes";
      }
      const std::size_t at = body.size();
      body.resize(at + available);
      DWORD read = 0;
      if (!WinHttpReadData(handle, body.data() + at, available, &read)) return last_error();
      body.resize(at + read);
      if (Clock::now() > deadline_) return timed_out();
    }
  }

  HINTERNET session_;
  const HttpSettings& settings_;
  const WinHttpClientOptions& options_;
  Clock::time_point deadline_;
};

struct Session {
  Internet handle;
  HttpSettings settings;
  WinHttpClientOptions options;
};

class WinHttpClient final : public HttpClient {
 public:
  explicit WinHttpClient(std::shared_ptr<const Session> session) : session_(std::move(session)) {}

  ~WinHttpClient() override {
    std::vector<std::weak_ptr<Pending>> pending;
    {
      std::lock_guard lock(mutex_);
      pending.swap(pending_);
    }
    for (auto& weak : pending) {
      if (auto slot = weak.lock()) slot->answer(HttpError{"request cancelled"});
    }
  }

  void send(HttpRequest request, std::function<void(HttpResult)> done) override {
    auto slot = std::make_shared<Pending>(std::move(done));
    {
      std::lock_guard lock(mutex_);
      std::erase_if(pending_, [](const auto& weak) { return weak.expired(); });
      pending_.push_back(slot);
    }
    try {
      const auto deadline = Clock::now() + session_->settings.total_timeout;
      std::thread([session = session_, slot, request = std::move(request)] {
        Request exchange(session->handle.get(), session->settings, session->options);
        slot->answer(exchange.perform(request));
      }).detach();
      // Every blocking call is bounded by the time left, but a system that overruns a timeout
      // still answers at the deadline.
      std::thread([session = session_, slot, deadline] {
        if (!slot->wait_answered(deadline + std::chrono::milliseconds(250))) {
          slot->answer(HttpError{timed_out_text(session->settings)});
        }
      }).detach();
    } catch (const std::system_error& e) {
      slot->answer(HttpError{std::string("cannot start the request thread: ") + e.what()});
    }
  }

 private:
  std::shared_ptr<const Session> session_;
  std::mutex mutex_;
  std::vector<std::weak_ptr<Pending>> pending_;
};

}  // namespace

HttpClientFactory winhttp_client_factory(WinHttpClientOptions options) {
  return [options](
             const HttpSettings& settings) -> std::variant<std::unique_ptr<HttpClient>, HttpError> {
    const std::wstring agent = settings.user_agent ? widen(*settings.user_agent) : std::wstring();
    const DWORD access =
        settings.use_proxy ? WINHTTP_ACCESS_TYPE_DEFAULT_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY;
    Internet handle(WinHttpOpen(settings.user_agent ? agent.c_str() : nullptr, access,
                                WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!handle) return HttpError{last_error()};
    auto session = std::make_shared<Session>(Session{std::move(handle), settings, options});
    return std::make_unique<WinHttpClient>(std::move(session));
  };
}

}  // namespace zentick::platform::windows
