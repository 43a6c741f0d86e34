#include "bridge/router.hpp"

namespace zentick::bridge {
namespace {

constexpr std::string_view not_a_webview_window = "current webview is not a WebviewWindow";

// The JSON reader's description of a type mismatch, without nlohmann's "[json.exception…] " tag.
std::string type_mismatch(const nlohmann::json::exception& error) {
  std::string_view text = error.what();
  if (!text.empty() && text.front() == '[') {
    const auto end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

Answer window_answer(const std::optional<std::string>& error) {
  return error ? Answer::failure(*error) : Answer::success();
}

}  // namespace

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += reason;
  return text;
}

bool Router::handle(std::string_view name, const Json& args, const Reply& reply) const {
  if (name == "quit_app") {
    commands_.exit(0);
    reply(Answer::success());
    return true;
  }
  if (name == "start_drag") {
    WindowControl* window = commands_.calling_window();
    reply(window ? window_answer(window->start_drag())
                 : Answer::failure(std::string(not_a_webview_window)));
    return true;
  }
  if (name == "set_always_on_top") {
    WindowControl* window = commands_.calling_window();
    if (!window) {
      reply(Answer::failure(std::string(not_a_webview_window)));
      return true;
    }
    constexpr std::string_view command = "set_always_on_top";
    const auto it = args.is_object() ? args.find("enabled") : args.end();
    if (!args.is_object() || it == args.end()) {
      reply(Answer::failure(invalid_args(
          "enabled", command, "command set_always_on_top missing required key enabled")));
      return true;
    }
    bool enabled = false;
    try {
      enabled = it->get<bool>();
    } catch (const nlohmann::json::exception& error) {
      reply(Answer::failure(invalid_args("enabled", command, type_mismatch(error))));
      return true;
    }
    reply(window_answer(window->set_always_on_top(enabled)));
    return true;
  }
  const AsyncCommand* async = name == "ntp_offset"      ? &commands_.ntp_offset
                              : name == "locate_system" ? &commands_.locate_system
                              : name == "locate_direct" ? &commands_.locate_direct
                                                        : nullptr;
  if (!async) return false;
  if (*async) {
    (*async)(reply);
  } else {
    reply(Answer::failure("Command " + std::string(name) + " is not available"));
  }
  return true;
}

}  // namespace zentick::bridge
