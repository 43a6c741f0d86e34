#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "bridge/answer.hpp"
#include "bridge/router.hpp"
#include "config/capability.hpp"

namespace zentick::bridge {

// A plug-in command handler; it answers through the reply, now or later.
using PluginCommand = std::function<void(const Json& args, Reply reply)>;

// The plug-in commands by their full name, "plugin:NAME|COMMAND".
class PluginCommands {
 public:
  void add(std::string name, PluginCommand command) {
    commands_[std::move(name)] = std::move(command);
  }
  const PluginCommand* find(std::string_view name) const;

 private:
  std::map<std::string, PluginCommand, std::less<>> commands_;
};

// The framework's dispatch of one page call: plug-in commands pass the access check first, the
// host's own commands go to the router, and everything else is not found.
class Dispatcher {
 public:
  Dispatcher(const Router& router, const PluginCommands& plugins,
             const config::Capability& capability)
      : router_(router), plugins_(plugins), capability_(capability) {}

  void dispatch(std::string_view window_label, std::string_view name, const Json& args,
                const Reply& reply) const;

 private:
  const Router& router_;
  const PluginCommands& plugins_;
  const config::Capability& capability_;
};

}  // namespace zentick::bridge
