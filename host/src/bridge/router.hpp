#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/answer.hpp"

namespace zentick::bridge {

// What the window commands need from the window of the calling web view. Each operation gives
// the platform's one-line error text on failure.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual std::optional<std::string> start_drag() = 0;
  virtual std::optional<std::string> set_always_on_top(bool enabled) = 0;
};

// The host's six commands. Names match exactly and case-sensitively.
class Router {
 public:
  struct Commands {
    std::function<void(int status)> exit;            // asks the event loop to end the program
    std::function<WindowControl*()> calling_window;  // null: the caller has no widget window
    AsyncCommand ntp_offset;
    AsyncCommand locate_system;
    AsyncCommand locate_direct;
  };

  explicit Router(Commands commands) : commands_(std::move(commands)) {}

  // Takes the call and arranges exactly one answer, or returns false (and answers nothing) when
  // the name is not one of the six.
  bool handle(std::string_view name, const Json& args, const Reply& reply) const;

 private:
  Commands commands_;
};

// The rejection text of an argument error, in the form the page's callers expect.
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);

}  // namespace zentick::bridge
