#include "config/context.hpp"

#include <algorithm>

namespace zentick::config {

std::variant<Context, ContextError> build_context(const EmbeddedAssets& assets) {
  const bool has_page = std::any_of(assets.assets.begin(), assets.assets.end(),
                                    [](const Asset& a) { return a.path == "/index.html"; });
  if (!has_page) return ContextError{"the embedded asset set has no /index.html"};
  if (assets.bridge_core.find("__ZENTICK_TOKEN__") == std::string_view::npos) {
    return ContextError{"the bridge script has no token marker"};
  }
  return Context{identity, main_window, main_capability(), assets};
}

}  // namespace zentick::config
