#pragma once

#include <functional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace zentick::bridge {

using Json = nlohmann::json;

// The one answer a command call gets: a JSON success value, or an error text that the page
// receives as the rejection of its promise.
class Answer {
 public:
  static Answer success(Json value = nullptr) { return Answer(true, std::move(value), {}); }
  static Answer failure(std::string message) { return Answer(false, nullptr, std::move(message)); }

  bool ok() const { return ok_; }
  const Json& value() const { return value_; }
  const std::string& error() const { return error_; }

 private:
  Answer(bool ok, Json value, std::string error)
      : ok_(ok), value_(std::move(value)), error_(std::move(error)) {}

  bool ok_;
  Json value_;
  std::string error_;
};

// Delivers a call's answer. It may be called from any thread; the bridge hops to the UI thread
// and guarantees that the page sees at most one answer per call.
using Reply = std::function<void(Answer)>;

// A command body that finishes later, on the async runtime.
using AsyncCommand = std::function<void(Reply)>;

}  // namespace zentick::bridge
