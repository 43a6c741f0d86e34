#include "config/capability.hpp"

#include <algorithm>
#include <array>

namespace zentick::config {
namespace {

constexpr std::array<std::string_view, 12> main_permissions{
    "core:app:default",       "core:event:default",      "core:image:default",
    "core:menu:default",      "core:path:default",       "core:resources:default",
    "core:tray:default",      "core:webview:default",    "core:window:default",
    "autostart:allow-enable", "autostart:allow-disable", "autostart:allow-is-enabled"};

struct PermissionSet {
  std::string_view identifier;
  std::string_view plugin;
  std::span<const std::string_view> commands;
};

// The framework's default sets: read-only queries and bookkeeping. None of them moves, drags or
// re-layers a window; the page does that through the host's own commands.
constexpr std::array<std::string_view, 5> app_default{"version", "name", "tauri_version",
                                                      "identifier", "bundle_type"};
constexpr std::array<std::string_view, 4> event_default{"listen", "unlisten", "emit", "emit_to"};
constexpr std::array<std::string_view, 5> image_default{"new", "from_bytes", "from_path", "rgba",
                                                        "size"};
constexpr std::array<std::string_view, 25> menu_default{"new",
                                                        "append",
                                                        "prepend",
                                                        "insert",
                                                        "remove",
                                                        "remove_at",
                                                        "items",
                                                        "get",
                                                        "popup",
                                                        "create_default",
                                                        "set_as_app_menu",
                                                        "set_as_window_menu",
                                                        "text",
                                                        "set_text",
                                                        "is_enabled",
                                                        "set_enabled",
                                                        "set_accelerator",
                                                        "set_as_windows_menu_for_nsapp",
                                                        "set_as_help_menu_for_nsapp",
                                                        "is_checked",
                                                        "set_checked",
                                                        "set_icon",
                                                        "rid",
                                                        "kind",
                                                        "close"};
constexpr std::array<std::string_view, 8> path_default{
    "resolve_directory", "resolve", "normalize", "join",
    "dirname",           "extname", "basename",  "is_absolute"};
constexpr std::array<std::string_view, 1> resources_default{"close"};
constexpr std::array<std::string_view, 12> tray_default{"new",
                                                        "get_by_id",
                                                        "remove_by_id",
                                                        "set_icon",
                                                        "set_menu",
                                                        "set_tooltip",
                                                        "set_title",
                                                        "set_visible",
                                                        "set_temp_dir_path",
                                                        "set_icon_as_template",
                                                        "set_show_menu_on_left_click",
                                                        "set_icon_with_as_template"};
constexpr std::array<std::string_view, 4> webview_default{
    "get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"};
constexpr std::array<std::string_view, 28> window_default{
    "get_all_windows",    "scale_factor",
    "inner_position",     "outer_position",
    "inner_size",         "outer_size",
    "is_fullscreen",      "is_minimized",
    "is_maximized",       "is_focused",
    "is_decorated",       "is_resizable",
    "is_maximizable",     "is_minimizable",
    "is_closable",        "is_visible",
    "is_enabled",         "title",
    "current_monitor",    "primary_monitor",
    "monitor_from_point", "available_monitors",
    "cursor_position",    "theme",
    "is_always_on_top",   "internal_toggle_maximize",
    "is_bottom_most",     "activity_name"};
constexpr std::array<std::string_view, 1> allow_enable{"enable"};
constexpr std::array<std::string_view, 1> allow_disable{"disable"};
constexpr std::array<std::string_view, 1> allow_is_enabled{"is_enabled"};

constexpr std::array<PermissionSet, 12> permission_sets{{
    {"core:app:default", "app", app_default},
    {"core:event:default", "event", event_default},
    {"core:image:default", "image", image_default},
    {"core:menu:default", "menu", menu_default},
    {"core:path:default", "path", path_default},
    {"core:resources:default", "resources", resources_default},
    {"core:tray:default", "tray", tray_default},
    {"core:webview:default", "webview", webview_default},
    {"core:window:default", "window", window_default},
    {"autostart:allow-enable", "autostart", allow_enable},
    {"autostart:allow-disable", "autostart", allow_disable},
    {"autostart:allow-is-enabled", "autostart", allow_is_enabled},
}};

const PermissionSet* find_set(std::string_view identifier) {
  for (const auto& set : permission_sets) {
    if (set.identifier == identifier) return &set;
  }
  return nullptr;
}

}  // namespace

const Capability& main_capability() {
  static constexpr Capability capability{"main", main_permissions};
  return capability;
}

bool plugin_command_allowed(const Capability& capability, std::string_view window_label,
                            std::string_view command) {
  if (window_label != capability.window_label) return false;
  constexpr std::string_view prefix = "plugin:";
  if (command.substr(0, prefix.size()) != prefix) return false;
  const std::string_view rest = command.substr(prefix.size());
  const auto bar = rest.find('|');
  if (bar == std::string_view::npos) return false;
  const std::string_view plugin = rest.substr(0, bar);
  const std::string_view name = rest.substr(bar + 1);
  return std::any_of(
      capability.permissions.begin(), capability.permissions.end(), [&](std::string_view id) {
        const PermissionSet* set = find_set(id);
        return set && set->plugin == plugin &&
               std::find(set->commands.begin(), set->commands.end(), name) != set->commands.end();
      });
}

}  // namespace zentick::config
