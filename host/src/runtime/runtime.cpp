#include "runtime/runtime.hpp"

namespace zentick::runtime {

Runtime::Runtime(std::size_t workers, std::size_t blocking)
    : workers_(workers), blocking_(blocking) {}

Runtime::~Runtime() {
  shutdown();
}

void Runtime::shutdown() {
  workers_.stop();
  blocking_.stop();
  workers_.join();
  blocking_.join();
}

}  // namespace zentick::runtime
