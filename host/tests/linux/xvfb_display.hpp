#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "support/spawn_program.hpp"

namespace zentick::testing {

// A private X server for one test process: Xvfb picks a free display and tells it through
// -displayfd; the destructor ends exactly that server.
class XvfbDisplay {
 public:
  explicit XvfbDisplay(const std::string& screen = "1280x1024x24") {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = testing::spawn_program(
        {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
        {testing::DupOnto{fds[1], 3}, testing::to_null(1), testing::to_null(2)});
    close(fds[1]);
    if (pid_ <= 0) {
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
