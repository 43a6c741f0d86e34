#include "plugins/window_state/window_state_plugin.hpp"

#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "plugins/window_state/restore_rule.hpp"
#include "plugins/window_state/state_file.hpp"

namespace zentick::plugins {

WindowStatePlugin::WindowStatePlugin(const platform::Folders& folders,
                                     const platform::Monitors& monitors,
                                     WindowStateSettings settings, FileOps file_ops)
    : folders_(folders),
      monitors_(monitors),
      settings_(std::move(settings)),
      file_ops_(std::move(file_ops)) {}

void WindowStatePlugin::setup() {
  std::optional<std::filesystem::path> path;
  if (auto roaming = folders_.roaming_data()) {
    path = *roaming / settings_.folder_name / settings_.file_name;
  }
  if (path) remove_stale_temporaries(*path);
  StateCache loaded = path ? load_state_file(*path, file_ops_) : StateCache{};
  std::lock_guard lock(cache_mutex_);
  state_file_ = std::move(path);
  cache_ = std::move(loaded);
}

void WindowStatePlugin::window_ready(std::string_view label, platform::Window& window) {
  const std::string key(label);
  {
    std::lock_guard lock(cache_mutex_);
    windows_[key] = &window;
  }
  restore_locked(key, window);
}

void WindowStatePlugin::restore(std::string_view label) {
  const std::string key(label);
  platform::Window* window = nullptr;
  {
    std::lock_guard lock(cache_mutex_);
    const auto it = windows_.find(key);
    if (it == windows_.end()) return;
    window = it->second;
  }
  restore_locked(key, *window);
}

void WindowStatePlugin::restore_locked(const std::string& label, platform::Window& window) {
  std::lock_guard restoring(restore_lock_);
  std::optional<platform::PhysicalPoint> target;
  {
    std::lock_guard lock(cache_mutex_);
    awaiting_placement_.erase(label);
    kept_.erase(label);
    monitors_seen_ = monitors_.connected();
    const auto it = cache_.find(label);
    if (it != cache_.end() && it->second != WindowState{}) {
      target = restore_point(it->second, settings_.flags, monitors_seen_, settings_.card);
      // A record on no monitor stays as it is until the window is moved: the place it was given
      // instead is not the user's.
      if (!target && has(settings_.flags, StateFlags::position)) kept_.insert(label);
    } else {
      WindowState fresh;
      if (has(settings_.flags, StateFlags::position)) {
        if (const auto position = window.outer_position()) {
          fresh.x = position->x;
          fresh.y = position->y;
        } else {
          awaiting_placement_.insert(label);
        }
      }
      cache_[label] = fresh;
    }
  }
  // Outside the cache lock: a backend may report the move synchronously (it is dropped).
  if (target) window.move_to(*target);
}

void WindowStatePlugin::on_moved(std::string_view label, std::int32_t x, std::int32_t y) {
  if (!has(settings_.flags, StateFlags::position)) return;
  // A move seen while a restore runs is the restore's own: drop it, never wait.
  std::unique_lock restoring(restore_lock_, std::try_to_lock);
  if (!restoring.owns_lock()) return;
  platform::Window* window = nullptr;
  {
    std::lock_guard lock(cache_mutex_);
    const auto it = windows_.find(label);
    if (it != windows_.end()) window = it->second;
  }
  // A minimized window's position is the system's parking place, not the user's choice; when
  // the query fails the move is recorded anyway.
  if (window && window->is_minimized().value_or(false)) return;
  std::lock_guard lock(cache_mutex_);
  const auto it = cache_.find(label);
  if (it == cache_.end()) return;
  if (const auto awaiting = awaiting_placement_.find(label);
      awaiting != awaiting_placement_.end()) {
    awaiting_placement_.erase(awaiting);
  }
  kept_.erase(std::string(label));
  WindowState& state = it->second;
  state.prev_x = state.x;
  state.prev_y = state.y;
  state.x = x;
  state.y = y;
}

void WindowStatePlugin::on_placed(std::string_view label, std::int32_t x, std::int32_t y) {
  std::lock_guard lock(cache_mutex_);
  const auto awaiting = awaiting_placement_.find(label);
  if (awaiting == awaiting_placement_.end()) return;  // restored, kept, or already known
  awaiting_placement_.erase(awaiting);
  if (const auto it = cache_.find(label); it != cache_.end()) {
    it->second.x = x;
    it->second.y = y;
  }
}

void WindowStatePlugin::on_monitors_changed(std::string_view label) {
  if (!has(settings_.flags, StateFlags::position)) return;
  std::unique_lock restoring(restore_lock_, std::try_to_lock);
  if (!restoring.owns_lock()) return;
  platform::Window* window = nullptr;
  std::vector<platform::PhysicalRect> before;
  const std::vector<platform::PhysicalRect> now = monitors_.connected();
  {
    std::lock_guard lock(cache_mutex_);
    before = std::exchange(monitors_seen_, now);
    const auto it = windows_.find(label);
    if (it != windows_.end()) window = it->second;
  }
  if (!window || window->is_minimized().value_or(false)) return;
  const auto position = window->outer_position();
  if (!position) return;
  const auto target = rescue_point(*position, settings_.card, before, now);
  if (!target || *target == *position) return;
  // Under the restore lock: the window's report of this move is dropped, and it is recorded here
  // (a window manager that puts it elsewhere reports that later, as a move).
  window->move_to(*target);
  std::lock_guard lock(cache_mutex_);
  const auto it = cache_.find(label);
  if (it == cache_.end()) return;
  kept_.erase(std::string(label));
  awaiting_placement_.erase(std::string(label));
  it->second.prev_x = position->x;
  it->second.prev_y = position->y;
  it->second.x = target->x;
  it->second.y = target->y;
}

void WindowStatePlugin::on_close_requested(std::string_view label) {
  std::lock_guard lock(cache_mutex_);
  const auto window = windows_.find(label);
  const auto state = cache_.find(label);
  if (window == windows_.end() || state == cache_.end()) return;
  refresh(state->first, state->second, *window->second);
}

void WindowStatePlugin::forget_window(std::string_view label) {
  std::lock_guard lock(cache_mutex_);
  if (const auto it = windows_.find(label); it != windows_.end()) windows_.erase(it);
}

void WindowStatePlugin::refresh(const std::string& label, WindowState& state,
                                const platform::Window& window) const {
  if (!has(settings_.flags, StateFlags::position) || kept_.contains(label)) return;
  // A failed query counts as "no", as for moves: the position is the better guess.
  const bool maximized = window.is_maximized().value_or(false);
  const bool minimized = window.is_minimized().value_or(false);
  if (maximized || minimized) return;
  if (const auto position = window.outer_position()) {
    state.x = position->x;
    state.y = position->y;
  }
}

void WindowStatePlugin::on_exit(std::span<const OpenWindow> open_windows) {
  std::lock_guard lock(cache_mutex_);
  for (const auto& open : open_windows) {
    const auto it = cache_.find(open.label);
    if (it != cache_.end()) refresh(it->first, it->second, open.window);
  }
  write_locked();
}

bool WindowStatePlugin::save() {
  std::lock_guard lock(cache_mutex_);
  for (const auto& [label, window] : windows_) {
    const auto it = cache_.find(label);
    if (it != cache_.end()) refresh(it->first, it->second, *window);
  }
  return write_locked();
}

bool WindowStatePlugin::write_locked() {
  if (!state_file_) return false;
  if (!file_ops_.create_folders(state_file_->parent_path())) return false;
  return write_file_atomically(*state_file_, write_state_file(cache_), file_ops_);
}

StateCache WindowStatePlugin::records() const {
  std::lock_guard lock(cache_mutex_);
  return cache_;
}

std::optional<std::filesystem::path> WindowStatePlugin::state_file() const {
  std::lock_guard lock(cache_mutex_);
  return state_file_;
}

void WindowStatePlugin::register_commands(bridge::Router& commands) {
  commands.add("plugin:window-state|save_window_state",
               [this](const bridge::Json&, const bridge::Reply& reply) {
                 save();
                 reply(bridge::Answer::success());
               });
  commands.add("plugin:window-state|restore_state", [this](const bridge::Json& args,
                                                           const bridge::Reply& reply) {
    const auto label = args.is_object() ? args.find("label") : args.end();
    if (!args.is_object() || label == args.end()) {
      reply(bridge::Answer::failure(bridge::missing_required_key("label", "restore_state")));
      return;
    }
    if (!label->is_string()) {
      reply(bridge::Answer::failure(
          bridge::invalid_args("label", "restore_state", "expected a string")));
      return;
    }
    restore(label->get<std::string>());
    reply(bridge::Answer::success());
  });
  commands.add("plugin:window-state|filename",
               [this](const bridge::Json&, const bridge::Reply& reply) {
                 reply(bridge::Answer::success(settings_.file_name));
               });
}

}  // namespace zentick::plugins
