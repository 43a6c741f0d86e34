#pragma once

// chronyd as a loopback time server for tests and benchmarks: it serves this machine's own clock
// on 127.0.0.1 at a free port and never touches the system clock (-x).

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include "support/spawn_program.hpp"
#include "support/temp_folder.hpp"

namespace zentick::testing {

class ChronyServer {
 public:
  // A running server, or null with the reason in `why` (chronyd missing or unable to start).
  static std::unique_ptr<ChronyServer> start(std::string& why) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      auto server = std::unique_ptr<ChronyServer>(new ChronyServer());
      if (server->launch(why)) return server;
    }
    return nullptr;
  }

  ~ChronyServer() { stop(); }
  ChronyServer(const ChronyServer&) = delete;
  ChronyServer& operator=(const ChronyServer&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  ChronyServer() = default;

  static std::uint16_t free_port() {
    asio::io_context io;
    asio::ip::udp::socket socket(io, {asio::ip::make_address("127.0.0.1"), 0});
    return socket.local_endpoint().port();
  }

  // True once something holds the port.
  bool port_taken() const {
    asio::io_context io;
    asio::ip::udp::socket socket(io, asio::ip::udp::v4());
    asio::error_code error;
    socket.bind({asio::ip::make_address("127.0.0.1"), port_}, error);
    return error == asio::error::address_in_use;
  }

  bool exited() {
    int status = 0;
    if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return true;
    }
    return pid_ <= 0;
  }

  bool launch(std::string& why) {
    port_ = free_port();
    const auto config = dir_.path() / "chrony.conf";
    const auto log = dir_.path() / "chronyd.log";
    {
      std::ofstream out(config);
      out << "port " << port_ << "\n"
          << "bindaddress 127.0.0.1\n"
          << "allow 127.0.0.1\n"
          << "local stratum 10\n"
          << "cmdport 0\n"
          << "bindcmdaddress /\n"
          << "pidfile " << (dir_.path() / "chronyd.pid").string() << "\n";
    }
    std::vector<std::string> args = {"chronyd", "-x", "-d", "-f", config.string()};
    if (geteuid() == 0) {
      args.insert(args.end(), {"-u", "root"});
    } else {
      args.emplace_back("-U");
    }
    pid_ = spawn_program(
        std::move(args),
        {to_null(0), OpenOnto{1, log.string(), O_WRONLY | O_CREAT | O_TRUNC}, DupOnto{1, 2}});
    if (pid_ <= 0) {
      why = "chronyd could not be started (is chrony installed?)";
      return false;
    }
    for (int i = 0; i < 100; ++i) {
      if (exited()) break;
      if (port_taken()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop();
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    why = "chronyd did not start serving: " + text.str();
    return false;
  }

  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  TempFolder dir_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace zentick::testing
