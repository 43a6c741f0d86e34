#include "plugins/window_state/state_file.hpp"

#include <cstdint>
#include <fstream>
#include <limits>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

namespace zentick::plugins {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

template <typename Int>
bool read_integer(const json& record, const char* key, Int& out) {
  const auto it = record.find(key);
  if (it == record.end()) return false;
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return false;
    out = static_cast<Int>(value);
    return true;
  }
  if (it->is_number_integer()) {
    const auto value = it->get<std::int64_t>();
    if (value < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
        value > static_cast<std::int64_t>(std::numeric_limits<Int>::max())) {
      return false;
    }
    out = static_cast<Int>(value);
    return true;
  }
  return false;  // a fraction, a string, anything else
}

bool read_bool(const json& record, const char* key, bool& out) {
  const auto it = record.find(key);
  if (it == record.end() || !it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

std::optional<WindowState> read_record(const json& record) {
  if (!record.is_object()) return std::nullopt;
  WindowState state;
  const bool complete = read_integer(record, "width", state.width) &&
                        read_integer(record, "height", state.height) &&
                        read_integer(record, "x", state.x) && read_integer(record, "y", state.y) &&
                        read_integer(record, "prev_x", state.prev_x) &&
                        read_integer(record, "prev_y", state.prev_y) &&
                        read_bool(record, "maximized", state.maximized) &&
                        read_bool(record, "visible", state.visible) &&
                        read_bool(record, "decorated", state.decorated) &&
                        read_bool(record, "fullscreen", state.fullscreen);
  if (!complete) return std::nullopt;
  return state;
}

}  // namespace

std::string write_state_file(const StateCache& cache) {
  ordered_json document = ordered_json::object();
  for (const auto& [label, state] : cache) {
    ordered_json record = ordered_json::object();
    record["width"] = state.width;
    record["height"] = state.height;
    record["x"] = state.x;
    record["y"] = state.y;
    record["prev_x"] = state.prev_x;
    record["prev_y"] = state.prev_y;
    record["maximized"] = state.maximized;
    record["visible"] = state.visible;
    record["decorated"] = state.decorated;
    record["fullscreen"] = state.fullscreen;
    document[label] = std::move(record);
  }
  // A label that is not valid UTF-8 is written with replacement characters rather than throwing.
  return document.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

std::optional<StateCache> read_state_file(std::string_view bytes) {
  const json document = json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return std::nullopt;  // also the parser's "discarded" value
  StateCache cache;
  for (const auto& [label, record] : document.items()) {
    auto state = read_record(record);
    if (!state) return std::nullopt;
    cache.emplace(label, *state);
  }
  return cache;
}

StateCache load_state_file(const std::filesystem::path& path, const FileOps& ops) {
  // One byte past the bound is enough to refuse a file; a huge one is never read whole, which
  // would hold up the window and take memory in proportion.
  const auto bytes = ops.read_start(path, max_state_file_bytes + 1);
  if (!bytes || bytes->size() > max_state_file_bytes) return {};
  return read_state_file(*bytes).value_or(StateCache{});
}

}  // namespace zentick::plugins
