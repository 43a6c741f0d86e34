#include "platform/linux/renderer_defaults.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "platform/linux/renderer_choice.hpp"

namespace zentick::platform::linux_host {
namespace {

// A render node is what a hardware GL driver draws through; without one Mesa falls back to
// llvmpipe. Opening it (and closing it at once) loads no GL library.
bool render_node_usable() {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir("/dev/dri"), closedir);
  if (!dir) return false;
  while (const dirent* entry = readdir(dir.get())) {
    if (!std::string_view(entry->d_name).starts_with("renderD")) continue;
    const std::string path = std::string("/dev/dri/") + entry->d_name;
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      close(fd);
      return true;
    }
  }
  return false;
}

}  // namespace

void apply_renderer_defaults() {
  GlEnvironment environment;
  environment.render_node_usable = render_node_usable();
  if (const char* forced = std::getenv("LIBGL_ALWAYS_SOFTWARE")) {
    environment.libgl_always_software = forced;
  }
  if (!software_gl_only(environment)) return;
  const EngineVersion engine{webkit_get_major_version(), webkit_get_minor_version()};
  for (const auto& [name, value] : software_renderer_defaults(engine)) {
    setenv(std::string(name).c_str(), std::string(value).c_str(), 0);
  }
}

}  // namespace zentick::platform::linux_host
