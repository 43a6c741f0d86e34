#include "platform/linux/wayland_probe.hpp"

#include <wayland-client.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace zentick::platform::linux_host {
namespace {

struct DisplayDeleter {
  void operator()(wl_display* display) const { wl_display_disconnect(display); }
};
struct RegistryDeleter {
  void operator()(wl_registry* registry) const { wl_registry_destroy(registry); }
};

void on_global(void* offered, wl_registry*, uint32_t, const char* interface, uint32_t) {
  if (std::strcmp(interface, "zwlr_layer_shell_v1") == 0) *static_cast<bool*>(offered) = true;
}

void on_global_remove(void*, wl_registry*, uint32_t) {}

constexpr wl_registry_listener registry_listener{on_global, on_global_remove};

}  // namespace

LayerShellProbe probe_layer_shell() {
  const std::unique_ptr<wl_display, DisplayDeleter> display(wl_display_connect(nullptr));
  if (!display) return LayerShellProbe::unreachable;
  const std::unique_ptr<wl_registry, RegistryDeleter> registry(
      wl_display_get_registry(display.get()));
  if (!registry) return LayerShellProbe::unreachable;
  bool offered = false;
  wl_registry_add_listener(registry.get(), &registry_listener, &offered);
  if (wl_display_roundtrip(display.get()) < 0) return LayerShellProbe::unreachable;
  return offered ? LayerShellProbe::offered : LayerShellProbe::absent;
}

}  // namespace zentick::platform::linux_host
