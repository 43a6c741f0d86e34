#pragma once

// Starts a helper program for a test (a server, a validator, a child to kill), with its standard
// descriptors sent where the test wants them.

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <variant>
#include <vector>

extern char** environ;

namespace zentick::testing {

// Opens `path` onto descriptor `fd` in the child; a created file gets mode 0600.
struct OpenOnto {
  int fd;
  std::string path;
  int flags;
};

// Duplicates descriptor `from` onto `to` in the child (which also clears close-on-exec).
struct DupOnto {
  int from;
  int to;
};

using Redirection = std::variant<OpenOnto, DupOnto>;

// Sends `fd` to /dev/null: read-only for standard input, write-only otherwise.
inline Redirection to_null(int fd) {
  return OpenOnto{fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY};
}

// Runs `args` (args[0] is looked up on PATH unless it holds a '/'), applying the redirections in
// order. The child's pid, or -1 when it could not be started.
inline pid_t spawn_program(std::vector<std::string> args,
                           const std::vector<Redirection>& redirections = {}) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (const auto& redirection : redirections) {
    if (const auto* open = std::get_if<OpenOnto>(&redirection)) {
      posix_spawn_file_actions_addopen(&actions, open->fd, open->path.c_str(), open->flags, 0600);
    } else {
      const auto& dup = std::get<DupOnto>(redirection);
      posix_spawn_file_actions_adddup2(&actions, dup.from, dup.to);
    }
  }
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

}  // namespace zentick::testing
