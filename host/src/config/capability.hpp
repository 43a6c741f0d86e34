#pragma once

#include <span>
#include <string_view>

namespace zentick::config {

// The one capability: what the window "main" may call among plug-in commands
// ("plugin:NAME|COMMAND"). The host's own commands need no grant.
struct Capability {
  std::string_view window_label;
  std::span<const std::string_view> permissions;  // permission set identifiers
};

const Capability& main_capability();

// The resolved access-control table: is `command` of a plug-in granted to the window?
bool plugin_command_allowed(const Capability& capability, std::string_view window_label,
                            std::string_view command);

}  // namespace zentick::config
