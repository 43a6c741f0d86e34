#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <optional>
#include <stdexcept>
#include <string>

extern char** environ;

namespace zentick::testing {

// A private X server for one test process: Xvfb picks a free display and tells it through
// -displayfd; the destructor ends exactly that server.
class XvfbDisplay {
 public:
  explicit XvfbDisplay(const std::string& screen = "1280x1024x24") {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);  // dup2 clears close-on-exec
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string program = "Xvfb";
    std::string displayfd = "-displayfd";
    std::string fd = "3";
    std::string screen_flag = "-screen";
    std::string zero = "0";
    std::string size = screen;
    std::string nolisten = "-nolisten";
    std::string tcp = "tcp";
    std::string noreset = "-noreset";
    char* argv[] = {program.data(), displayfd.data(), fd.data(),  screen_flag.data(), zero.data(),
                    size.data(),    nolisten.data(),  tcp.data(), noreset.data(),     nullptr};
    const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
      close(fds[0]);
      throw std::runtime_error("cannot start Xvfb");
    }
    std::string number;
    pollfd wait_for{fds[0], POLLIN, 0};
    while (poll(&wait_for, 1, 20000) > 0) {
      char c = 0;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not report its display");
    name_ = ":" + number;
  }
  ~XvfbDisplay() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace zentick::testing
