#include "bridge/dispatcher.hpp"

namespace zentick::bridge {

const PluginCommand* PluginCommands::find(std::string_view name) const {
  const auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

void Dispatcher::dispatch(std::string_view window_label, std::string_view name, const Json& args,
                          const Reply& reply) const {
  const std::string quoted(name);
  if (name.substr(0, 7) == "plugin:") {
    if (!config::plugin_command_allowed(capability_, window_label, name)) {
      reply(Answer::failure("Command " + quoted + " not allowed by ACL"));
      return;
    }
    if (const PluginCommand* command = plugins_.find(name)) {
      (*command)(args, reply);
      return;
    }
  } else if (router_.handle(name, args, reply)) {
    return;
  }
  reply(Answer::failure("Command " + quoted + " not found"));
}

}  // namespace zentick::bridge
