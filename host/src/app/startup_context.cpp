#include "app/startup_context.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <variant>

#include "app/startup_thread.hpp"

namespace zentick::app {

void fatal(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

config::Context build_context_on_startup_thread(const config::EmbeddedAssets& assets) {
  std::optional<config::Context> context;
  std::string context_error;
  if (auto error = run_on_startup_thread([&] {
        auto built = config::build_context(assets);
        if (auto* ok = std::get_if<config::Context>(&built)) {
          context.emplace(*ok);
        } else {
          context_error = std::get<config::ContextError>(built).message;
        }
      })) {
    fatal("unable to create thread with 8MiB stack", *error);
  }
  if (!context) fatal("the generated configuration context failed during creation", context_error);
  return *context;
}

}  // namespace zentick::app
