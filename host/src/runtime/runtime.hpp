#pragma once

#include <cstddef>

#include <asio/any_io_executor.hpp>
#include <asio/thread_pool.hpp>

namespace zentick::runtime {

// The async runtime of the host: a small worker pool for command tasks (which must never block)
// and a separate blocking pool for calls that do block (the SNTP exchange). Destruction stops
// both pools and joins their threads.
class Runtime {
 public:
  explicit Runtime(std::size_t workers = 2, std::size_t blocking = 8);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::any_io_executor workers() { return workers_.get_executor(); }
  asio::any_io_executor blocking() { return blocking_.get_executor(); }

  // Stops accepting work and joins every thread; pending handlers are dropped.
  void shutdown();

 private:
  asio::thread_pool workers_;
  asio::thread_pool blocking_;
};

}  // namespace zentick::runtime
