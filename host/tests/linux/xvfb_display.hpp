#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "support/spawn_program.hpp"

namespace zentick::testing {

// A private X server for one test process: Xvfb picks a free display and tells it through
// -displayfd; the destructor ends exactly that server. An X server in another network namespace
// may take the same number and replace the socket file /tmp/.X11-unix/X<n>; Xvfb removes that
// file by name when it ends on SIGTERM, so it is ended so only while the file is still its own
// (known by a hard link taken at the start), else with SIGKILL, leaving the other's file alone.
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
    socket_ = "/tmp/.X11-unix/X" + number;
    char pin_folder[] = "/tmp/zentick-x11-XXXXXX";
    if (mkdtemp(pin_folder) != nullptr) {
      pin_folder_ = pin_folder;
      pin_ = pin_folder_ + "/X" + number;
      if (link(socket_.c_str(), pin_.c_str()) != 0) pin_.clear();
    }
  }
  ~XvfbDisplay() {
    const bool own = owns_socket();
    kill(pid_, own ? SIGTERM : SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    if (own && !pin_.empty() && owns_socket()) unlink(socket_.c_str());  // killed before it could
    if (!pin_.empty()) unlink(pin_.c_str());
    if (!pin_folder_.empty()) rmdir(pin_folder_.c_str());
  }
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  const std::string& name() const { return name_; }

 private:
  // Whether the socket file is still this server's: without a pin, as before, yes.
  bool owns_socket() const {
    struct stat now {};
    if (stat(socket_.c_str(), &now) != 0) return false;
    struct stat pinned {};
    if (pin_.empty() || stat(pin_.c_str(), &pinned) != 0) return true;
    return now.st_dev == pinned.st_dev && now.st_ino == pinned.st_ino;
  }

  pid_t pid_ = -1;
  std::string name_;
  std::string socket_;
  std::string pin_folder_;
  std::string pin_;
};

}  // namespace zentick::testing
