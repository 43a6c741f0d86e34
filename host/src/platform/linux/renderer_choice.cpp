#include "platform/linux/renderer_choice.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace zentick::platform::linux_host {
namespace {

// Mesa reads its boolean switches this way: "1", "y", "yes", "true" in any case are on.
bool mesa_true(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower == "1" || lower == "y" || lower == "yes" || lower == "true";
}

constexpr std::array painting_in_compositing_thread{
    EnvironmentDefault{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"},
    EnvironmentDefault{"WEBKIT_SKIA_CPU_PAINTING_THREADS", "0"},
    EnvironmentDefault{"LP_NUM_THREADS", "0"},
};
constexpr std::array one_painting_thread{
    EnvironmentDefault{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"},
    EnvironmentDefault{"WEBKIT_SKIA_CPU_PAINTING_THREADS", "1"},
    EnvironmentDefault{"LP_NUM_THREADS", "0"},
};
constexpr EngineVersion first_without_zero_painting_threads{2, 54};

}  // namespace

bool software_gl_only(const GlEnvironment& environment) {
  if (environment.libgl_always_software && mesa_true(*environment.libgl_always_software)) {
    return true;
  }
  return !environment.render_node_usable;
}

std::span<const EnvironmentDefault> software_renderer_defaults(EngineVersion engine) {
  const auto& first = first_without_zero_painting_threads;
  const bool takes_zero =
      engine.major < first.major || (engine.major == first.major && engine.minor < first.minor);
  if (takes_zero) return painting_in_compositing_thread;
  return one_painting_thread;
}

}  // namespace zentick::platform::linux_host
