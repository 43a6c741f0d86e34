#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <utility>

#include "location/system_location.hpp"
#include "platform/windows/winrt_location.hpp"
#include "runtime/runtime.hpp"

namespace zentick::platform::windows {
namespace {

using namespace std::chrono_literals;

// Wine registers no Geolocator class: activation fails (REGDB_E_CLASSNOTREG) and the service is
// absent, from a thread that never joined an apartment as from any other.
TEST(WinRtLocation, AnUnregisteredClassGivesNoService) {
  std::unique_ptr<LocationService> service;
  std::thread([&service] { service = make_winrt_location_service(); }).join();
  EXPECT_EQ(service, nullptr);
  EXPECT_EQ(make_winrt_location_service(), nullptr);
}

TEST(WinRtLocation, LocateSystemAnswersNullWellBeforeItsDeadline) {
  runtime::Runtime runtime;
  auto command = location::make_locate_system_command(runtime, make_winrt_location_service);
  std::promise<bridge::Answer> answered;
  auto answer = answered.get_future();
  const auto start = std::chrono::steady_clock::now();
  command([&answered](bridge::Answer a) { answered.set_value(std::move(a)); });
  ASSERT_EQ(answer.wait_for(15s), std::future_status::ready);
  const auto value = answer.get();
  EXPECT_TRUE(value.ok());
  EXPECT_TRUE(value.value().is_null());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
}  // namespace zentick::platform::windows
