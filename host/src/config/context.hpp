#pragma once

#include <string>
#include <variant>

#include "config/asset_set.hpp"
#include "config/capability.hpp"
#include "config/identity.hpp"
#include "config/window_settings.hpp"

namespace zentick::config {

// Everything the host is configured with, fixed at build time.
struct Context {
  const Identity& identity;
  const WindowSettings& window;
  const Capability& capability;
  const EmbeddedAssets& assets;
};

struct ContextError {
  std::string message;
};

// Checks the embedded set and assembles the context.
std::variant<Context, ContextError> build_context(const EmbeddedAssets& assets);

}  // namespace zentick::config
