#pragma once

// The one way an operation reports success or failure: a Status (nothing or an error text) or a
// Result<T> (a value or an error text). An error text is one line, fit to show the page as a
// rejection. Nothing here throws.

#include <string>
#include <tuple>
#include <utility>
#include <variant>

namespace zentick {

struct Error {
  std::string message;
  friend bool operator==(const Error&, const Error&) = default;
};

// Success, or an error text.
class [[nodiscard]] Status {
 public:
  Status() = default;                                                       // success
  Status(Error error) : error_(std::move(error.message)), failed_(true) {}  // NOLINT: implicit

  static Status success() { return {}; }
  static Status failure(std::string message) { return Error{std::move(message)}; }

  bool ok() const { return !failed_; }
  // The error text; empty on success.
  const std::string& error() const { return error_; }

  friend bool operator==(const Status&, const Status&) = default;

 private:
  std::string error_;
  bool failed_ = false;
};

// A value, or an error text.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}      // NOLINT: implicit
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit

  bool ok() const { return state_.index() == 0; }
  // Only when ok().
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  // The error text; only when !ok().
  const std::string& error() const { return std::get<1>(state_).message; }
  // The error as a Status, for a caller that only passes failures on.
  Status status() const { return ok() ? Status() : Status(std::get<1>(state_)); }

  friend bool operator==(const Result& a, const Result& b) { return a.state_ == b.state_; }

 private:
  std::variant<T, Error> state_;
};

}  // namespace zentick
