#include "platform/linux/curl_http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace zentick::platform::linux_host {

using namespace zentick::net;  // the client contract it implements
namespace {

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

using Done = std::function<void(HttpResult)>;

constexpr std::string_view cancelled_text = "request cancelled: the HTTP client was destroyed";

std::string_view trim_ows(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// One request, from its options to its result. The easy handle is attached to the multi handle
// while the transfer runs; the destructor detaches it first, so no handle outlives its owner.
class Transfer {
 public:
  Transfer(CURLM* multi, Done done, const CurlClientOptions& options)
      : multi_(multi), done_(std::move(done)), options_(options) {}
  ~Transfer() {
    if (attached_) curl_multi_remove_handle(multi_, easy_.get());
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Builds the easy handle and attaches it; gives the error text when that fails.
  std::optional<std::string> start(const HttpSettings& settings, const HttpRequest& request) {
    easy_.reset(curl_easy_init());
    if (!easy_) return "could not create a curl easy handle";
    if (auto failed = configure(settings, request)) return failed;
    const CURLMcode added = curl_multi_add_handle(multi_, easy_.get());
    if (added != CURLM_OK) return std::string(curl_multi_strerror(added));
    attached_ = true;
    return std::nullopt;
  }

  CURL* handle() const { return easy_.get(); }

  // The result of a transfer that curl reports as done with `code`.
  HttpResult finish(CURLcode code) {
    if (code != CURLE_OK) {
      // curl refuses a body over CURLOPT_MAXFILESIZE_LARGE itself once it knows the length (from
      // the header, or, since 8.x, from what has arrived); the refusal reads the same either way.
      if (code == CURLE_FILESIZE_EXCEEDED) return HttpError{body_limit_text()};
      if (limit_error_) return HttpError{*limit_error_};
      if (error_[0] != '\0') return HttpError{error_};
      return HttpError{curl_easy_strerror(code)};
    }
    long status = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
    response_.status = status;
    return std::move(response_);
  }

  // Hands the completion callback to the caller, who runs it once, outside every lock.
  Done take_done() { return std::move(done_); }

 private:
  template <typename Value>
  bool set(CURLoption option, Value value) {
    return curl_easy_setopt(easy_.get(), option, value) == CURLE_OK;
  }

  std::optional<std::string> configure(const HttpSettings& settings, const HttpRequest& request) {
    const long timeout_ms = static_cast<long>(
        std::clamp<std::chrono::milliseconds::rep>(settings.total_timeout.count(), 1, LONG_MAX));
    request_headers_.reset(curl_slist_append(nullptr, ("Accept: " + settings.accept).c_str()));
    if (!request_headers_) return "could not build the request headers";

    bool ok = set(CURLOPT_ERRORBUFFER, error_) && set(CURLOPT_URL, request.url.c_str()) &&
              set(CURLOPT_PROTOCOLS_STR, "http,https") &&
              set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https") &&
              set(CURLOPT_HTTPHEADER, request_headers_.get()) &&
              // Covers name resolution, connection, TLS and the whole body; no separate limits.
              set(CURLOPT_TIMEOUT_MS, timeout_ms) && set(CURLOPT_FOLLOWLOCATION, 1L) &&
              set(CURLOPT_MAXREDIRS, static_cast<long>(settings.max_redirects)) &&
              set(CURLOPT_SSL_VERIFYPEER, 1L) && set(CURLOPT_SSL_VERIFYHOST, 2L) &&
              set(CURLOPT_NOSIGNAL, 1L) &&
              // Cancelling must not wait for a name lookup that hangs.
              set(CURLOPT_QUICK_EXIT, 1L) &&
              set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.max_body_bytes)) &&
              set(CURLOPT_WRITEFUNCTION, &Transfer::on_body) && set(CURLOPT_WRITEDATA, this) &&
              set(CURLOPT_HEADERFUNCTION, &Transfer::on_header) && set(CURLOPT_HEADERDATA, this);
    if (ok && settings.user_agent) ok = set(CURLOPT_USERAGENT, settings.user_agent->c_str());
    if (ok && !settings.use_proxy) {
      // An empty proxy overrides the environment's proxy variables; "*" bypasses any that remain.
      ok = set(CURLOPT_PROXY, "") && set(CURLOPT_NOPROXY, "*");
    }
    if (ok && options_.ca_file) ok = set(CURLOPT_CAINFO, options_.ca_file->c_str());
    if (ok) {
      ok = request.method == HttpMethod::head ? set(CURLOPT_NOBODY, 1L) : set(CURLOPT_HTTPGET, 1L);
    }
    if (!ok) return "could not set the curl options of the request";
    return std::nullopt;
  }

  std::string body_limit_text() const {
    return "response body larger than " + std::to_string(options_.max_body_bytes) + " bytes";
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    const std::size_t length = size * count;
    if (length > transfer.options_.max_body_bytes - transfer.response_.body.size()) {
      transfer.limit_error_ = transfer.body_limit_text();
      return 0;  // curl ends the transfer with a write error
    }
    transfer.response_.body.append(data, length);
    return length;
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    const std::size_t length = size * count;
    transfer.header_bytes_ += length;
    if (transfer.header_bytes_ > transfer.options_.max_header_bytes) {
      transfer.limit_error_ = "response headers larger than " +
                              std::to_string(transfer.options_.max_header_bytes) + " bytes";
      return 0;
    }
    transfer.add_header_line(std::string_view(data, length));
    return length;
  }

  void add_header_line(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    auto& headers = response_.headers;
    if (line.starts_with("HTTP/")) {
      headers.clear();  // a new response begins (a redirect, or after an interim 1xx)
    } else if (line.empty()) {
      return;
    } else if (line.front() == ' ' || line.front() == '\t') {
      if (!headers.empty()) {  // an obsolete folded continuation of the previous header
        auto& value = headers.back().value;
        const auto more = trim_ows(line);
        if (!value.empty() && !more.empty()) value += ' ';
        value += more;
      }
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      headers.push_back(HttpHeader{std::string(line.substr(0, colon)),
                                   std::string(trim_ows(line.substr(colon + 1)))});
    }
  }

  CURLM* multi_;
  Done done_;
  const CurlClientOptions& options_;
  HeaderList request_headers_;
  bool attached_ = false;
  char error_[CURL_ERROR_SIZE] = {};
  HttpResponse response_;
  std::size_t header_bytes_ = 0;
  std::optional<std::string> limit_error_;
  EasyHandle easy_;  // last: cleaned up first, while everything it points to still exists
};

// The state of one client, shared by the client object and its thread so that the thread can
// finish safely even when the client is destroyed from inside one of its own callbacks.
class Engine {
 public:
  Engine(MultiHandle multi, HttpSettings settings, CurlClientOptions options)
      : multi_(std::move(multi)), settings_(std::move(settings)), options_(std::move(options)) {}

  void submit(HttpRequest request, Done done) {
    {
      std::lock_guard lock(mutex_);
      if (!stopping_) {
        queued_.emplace_back(std::move(request), std::move(done));
        done = nullptr;
      }
    }
    if (done) {
      done(HttpError{std::string(cancelled_text)});
      return;
    }
    curl_multi_wakeup(multi_.get());
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    curl_multi_wakeup(multi_.get());
  }

  // The client thread: starts queued requests, drives curl, reports finished transfers.
  void run() {
    for (;;) {
      std::vector<std::pair<HttpRequest, Done>> incoming;
      bool stopping = false;
      {
        std::lock_guard lock(mutex_);
        incoming.swap(queued_);
        stopping = stopping_;
      }
      if (stopping) {
        cancel(std::move(incoming));
        return;
      }
      for (auto& [request, done] : incoming) start(request, std::move(done));

      int running = 0;
      const CURLMcode performed = curl_multi_perform(multi_.get(), &running);
      if (performed != CURLM_OK) {
        fail_all(curl_multi_strerror(performed));
      } else {
        report_finished();
      }
      // Returns early on socket activity, on curl's own timers and on curl_multi_wakeup.
      curl_multi_poll(multi_.get(), nullptr, 0, 1000, nullptr);
    }
  }

 private:
  void start(const HttpRequest& request, Done done) {
    auto transfer = std::make_unique<Transfer>(multi_.get(), std::move(done), options_);
    if (auto failed = transfer->start(settings_, request)) {
      auto callback = transfer->take_done();
      transfer.reset();
      callback(HttpError{std::move(*failed)});
      return;
    }
    CURL* handle = transfer->handle();
    active_.emplace(handle, std::move(transfer));
  }

  void report_finished() {
    std::vector<std::pair<Done, HttpResult>> finished;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      auto node = active_.extract(message->easy_handle);
      if (node.empty()) continue;
      const CURLcode code = message->data.result;
      auto& transfer = *node.mapped();
      finished.emplace_back(transfer.take_done(), transfer.finish(code));
    }
    for (auto& [done, result] : finished) done(std::move(result));
  }

  void fail_all(const std::string& text) {
    auto transfers = std::move(active_);
    active_.clear();
    for (auto& [handle, transfer] : transfers) {
      auto done = transfer->take_done();
      transfer.reset();
      done(HttpError{text});
    }
  }

  void cancel(std::vector<std::pair<HttpRequest, Done>> incoming) {
    fail_all(std::string(cancelled_text));
    for (auto& [request, done] : incoming) done(HttpError{std::string(cancelled_text)});
  }

  MultiHandle multi_;  // declared first: outlives every transfer attached to it
  const HttpSettings settings_;
  const CurlClientOptions options_;
  std::map<CURL*, std::unique_ptr<Transfer>> active_;  // touched only by the client thread

  std::mutex mutex_;
  std::vector<std::pair<HttpRequest, Done>> queued_;
  bool stopping_ = false;
};

class CurlHttpClient final : public HttpClient {
 public:
  // Throws std::system_error when the thread cannot be started.
  explicit CurlHttpClient(std::shared_ptr<Engine> engine)
      : engine_(std::move(engine)), thread_([shared = engine_] { shared->run(); }) {}

  ~CurlHttpClient() override {
    engine_->stop();
    // Destroyed from one of its own callbacks: the thread finishes on its own and keeps the
    // engine alive until then.
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  void send(HttpRequest request, std::function<void(HttpResult)> done) override {
    engine_->submit(std::move(request), std::move(done));
  }

 private:
  std::shared_ptr<Engine> engine_;
  std::thread thread_;
};

std::variant<std::unique_ptr<HttpClient>, HttpError> make_client(const HttpSettings& settings,
                                                                 const CurlClientOptions& options) {
  // libcurl's process-wide set-up, once; thread-safe through the static's initialisation.
  static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (initialised != CURLE_OK) return HttpError{curl_easy_strerror(initialised)};

  MultiHandle multi(curl_multi_init());
  if (!multi) return HttpError{"could not create a curl multi handle"};
  try {
    return std::make_unique<CurlHttpClient>(
        std::make_shared<Engine>(std::move(multi), settings, options));
  } catch (const std::system_error& error) {
    return HttpError{std::string("could not start the HTTP client thread: ") + error.what()};
  }
}

}  // namespace

HttpClientFactory curl_http_client_factory(CurlClientOptions options) {
  return [options = std::move(options)](const HttpSettings& settings) {
    return make_client(settings, options);
  };
}

}  // namespace zentick::platform::linux_host
