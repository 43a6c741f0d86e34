#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "net/http_client.hpp"

namespace zentick::testing {

// A scripted stand-in for net::HttpClient. Each request is answered at once, from inside `send`,
// with what the script gives; a script that gives nothing leaves the request pending until the
// client is destroyed, which then ends it with an error, as a real client does. The fake records
// the settings of every client built and every request sent.
class ImmediateFakeHttp {
 public:
  using Script = std::function<std::optional<net::HttpResult>(const net::HttpRequest&)>;

  explicit ImmediateFakeHttp(Script script) : state_(std::make_shared<State>()) {
    state_->script = std::move(script);
  }

  // Every client built from now on fails to build, with this text.
  void fail_to_build(std::string message) {
    std::lock_guard lock(state_->mutex);
    state_->build_error = std::move(message);
  }

  net::HttpClientFactory factory() const {
    return [state = state_](const net::HttpSettings& settings)
               -> std::variant<std::unique_ptr<net::HttpClient>, net::HttpError> {
      std::lock_guard lock(state->mutex);
      state->settings.push_back(settings);
      if (state->build_error) return net::HttpError{*state->build_error};
      ++state->live;
      return std::make_unique<Client>(state);
    };
  }

  std::vector<net::HttpRequest> requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
  }
  std::vector<net::HttpSettings> settings() const {
    std::lock_guard lock(state_->mutex);
    return state_->settings;
  }
  int live_clients() const {
    std::lock_guard lock(state_->mutex);
    return state_->live;
  }

  static net::HttpResult body(std::string text, long status = 200) {
    return net::HttpResponse{status, {}, std::move(text)};
  }
  static net::HttpResult error(std::string text = "connection refused") {
    return net::HttpError{std::move(text)};
  }

 private:
  struct State {
    std::mutex mutex;
    Script script;
    std::optional<std::string> build_error;
    std::vector<net::HttpSettings> settings;
    std::vector<net::HttpRequest> requests;
    int live = 0;
  };

  class Client final : public net::HttpClient {
   public:
    explicit Client(std::shared_ptr<State> state) : state_(std::move(state)) {}
    ~Client() override {
      for (auto& done : pending_) done(net::HttpError{"request cancelled"});
      std::lock_guard lock(state_->mutex);
      --state_->live;
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void send(net::HttpRequest request, std::function<void(net::HttpResult)> done) override {
      Script script;
      {
        std::lock_guard lock(state_->mutex);
        state_->requests.push_back(request);
        script = state_->script;
      }
      std::optional<net::HttpResult> answer = script(request);
      if (answer) {
        done(std::move(*answer));
      } else {
        pending_.push_back(std::move(done));
      }
    }

   private:
    std::shared_ptr<State> state_;
    std::vector<std::function<void(net::HttpResult)>> pending_;
  };

  std::shared_ptr<State> state_;
};

}  // namespace zentick::testing
