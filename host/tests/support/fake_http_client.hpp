#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "net/http_client.hpp"

namespace zentick::testing {

// What the fake server does with one request: answer `result` after `delay`.
struct FakeHttpAnswer {
  net::HttpResult result;
  std::chrono::milliseconds delay{0};
};

// A response with the given status and headers and no body.
inline FakeHttpAnswer http_response(long status, std::vector<net::HttpHeader> headers = {},
                                    std::chrono::milliseconds delay = {}) {
  net::HttpResponse response;
  response.status = status;
  response.headers = std::move(headers);
  return {std::move(response), delay};
}

inline FakeHttpAnswer http_error(std::string message) {
  return {net::HttpError{std::move(message)}, {}};
}

// A scripted stand-in for the platform HTTP clients. Each `send` answers on a thread of its own,
// as a real client would; a request the script leaves unanswered (nullopt) stays in flight until
// its client is destroyed, which then fails it with "cancelled" before the destructor returns.
// Records the settings of every client built and every request sent.
class FakeHttp : public std::enable_shared_from_this<FakeHttp> {
 public:
  using Script = std::function<std::optional<FakeHttpAnswer>(const net::HttpRequest&)>;

  struct Sent {
    net::HttpSettings settings;
    net::HttpRequest request;
  };

  static std::shared_ptr<FakeHttp> create(Script script) {
    return std::shared_ptr<FakeHttp>(new FakeHttp(std::move(script)));
  }

  // From now on building a client fails with `message`.
  void fail_to_build(std::string message) {
    std::lock_guard lock(mutex_);
    build_error_ = std::move(message);
  }

  net::HttpClientFactory factory() {
    return [self = shared_from_this()](const net::HttpSettings& settings)
               -> std::variant<std::unique_ptr<net::HttpClient>, net::HttpError> {
      std::lock_guard lock(self->mutex_);
      if (self->build_error_) return net::HttpError{*self->build_error_};
      ++self->built_;
      ++self->alive_;
      return std::unique_ptr<net::HttpClient>(new Client(self, settings));
    };
  }

  std::vector<Sent> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  std::size_t clients_built() const {
    std::lock_guard lock(mutex_);
    return built_;
  }
  std::size_t clients_alive() const {
    std::lock_guard lock(mutex_);
    return alive_;
  }

 private:
  class Client : public net::HttpClient {
   public:
    Client(std::shared_ptr<FakeHttp> owner, net::HttpSettings settings)
        : owner_(std::move(owner)), settings_(std::move(settings)) {}

    ~Client() override {
      {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
      }
      wake_.notify_all();
      for (std::thread& t : threads_) t.join();
      std::lock_guard lock(owner_->mutex_);
      --owner_->alive_;
    }

    void send(net::HttpRequest request, std::function<void(net::HttpResult)> done) override {
      {
        std::lock_guard lock(owner_->mutex_);
        owner_->sent_.push_back({settings_, request});
      }
      std::optional<FakeHttpAnswer> answer = owner_->script_(request);
      threads_.emplace_back([this, answer = std::move(answer), done = std::move(done)] {
        std::unique_lock lock(mutex_);
        const bool cancelled =
            answer ? wake_.wait_for(lock, answer->delay, [this] { return cancelled_; })
                   : (wake_.wait(lock, [this] { return cancelled_; }), true);
        lock.unlock();
        done(cancelled ? net::HttpResult(net::HttpError{"cancelled"}) : answer->result);
      });
    }

   private:
    std::shared_ptr<FakeHttp> owner_;
    net::HttpSettings settings_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool cancelled_ = false;
    std::vector<std::thread> threads_;
  };

  explicit FakeHttp(Script script) : script_(std::move(script)) {}

  Script script_;
  mutable std::mutex mutex_;
  std::optional<std::string> build_error_;
  std::vector<Sent> sent_;
  std::size_t built_ = 0;
  std::size_t alive_ = 0;
};

}  // namespace zentick::testing
