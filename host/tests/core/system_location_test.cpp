#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "location/system_location.hpp"

namespace zentick::location {
namespace {

using namespace std::chrono_literals;
using platform::GeoPosition;
using platform::LocationAccess;

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
constexpr double infinite = std::numeric_limits<double>::infinity();

TEST(SystemLocationJson, WritesLatitudeThenLongitudeAndNonFiniteCoordinatesAsNull) {
  const struct {
    GeoPosition position;
    const char* json;
  } cases[] = {
      {{31.2304, 121.4737}, R"({"latitude":31.2304,"longitude":121.4737})"},
      {{0, 0}, R"({"latitude":0.0,"longitude":0.0})"},
      {{-33.5, -70.25}, R"({"latitude":-33.5,"longitude":-70.25})"},
      {{not_a_number, 10}, R"({"latitude":null,"longitude":10.0})"},
      {{10, infinite}, R"({"latitude":10.0,"longitude":null})"},
      {{-infinite, not_a_number}, R"({"latitude":null,"longitude":null})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(system_location_json(c.position).dump(), c.json) << c.json;
  }
}

// How a scripted service behaves for one call.
struct Script {
  enum class Delivery { inline_call, own_thread, never };
  LocationAccess access = LocationAccess::allowed;
  Delivery access_delivery = Delivery::own_thread;
  bool makes_locator = true;
  std::optional<GeoPosition> position = GeoPosition{48.85, 2.35};  // empty: the read fails
  Delivery position_delivery = Delivery::own_thread;
};

// What the scripted services saw, shared with the test. Completions that a script withholds are
// kept here so that a test can deliver them late.
class Recorder {
 public:
  ~Recorder() { join(); }

  void deliver_soon(std::function<void()> completion) {
    std::lock_guard lock(mutex_);
    threads_.emplace_back(std::move(completion));
  }
  void hold(platform::PositionHandler done) {
    std::lock_guard lock(mutex_);
    held_.push_back(std::move(done));
  }
  std::vector<platform::PositionHandler> held() {
    std::lock_guard lock(mutex_);
    return held_;
  }
  void join() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
  }

  std::atomic<int> locators_made{0};
  std::atomic<int> locators_released{0};

 private:
  std::mutex mutex_;
  std::vector<std::thread> threads_;
  std::vector<platform::PositionHandler> held_;
};

class ScriptedLocator : public platform::Locator {
 public:
  ScriptedLocator(Script script, std::shared_ptr<Recorder> recorder)
      : script_(script), recorder_(std::move(recorder)) {
    ++recorder_->locators_made;
  }
  ~ScriptedLocator() override { ++recorder_->locators_released; }

  void read_position(platform::PositionHandler done) override {
    switch (script_.position_delivery) {
      case Script::Delivery::inline_call:
        return done(script_.position);
      case Script::Delivery::own_thread:
        return recorder_->deliver_soon([done, position = script_.position] { done(position); });
      case Script::Delivery::never:
        return recorder_->hold(std::move(done));
    }
  }

 private:
  Script script_;
  std::shared_ptr<Recorder> recorder_;
};

class ScriptedService : public platform::LocationService {
 public:
  ScriptedService(Script script, std::shared_ptr<Recorder> recorder)
      : script_(script), recorder_(std::move(recorder)) {}

  void request_access(platform::AccessHandler done) override {
    switch (script_.access_delivery) {
      case Script::Delivery::inline_call:
        return done(script_.access);
      case Script::Delivery::own_thread:
        return recorder_->deliver_soon([done, access = script_.access] { done(access); });
      case Script::Delivery::never:
        return;
    }
  }

  std::unique_ptr<platform::Locator> create_locator(platform::PositionAccuracy desired) override {
    EXPECT_EQ(desired, platform::PositionAccuracy::standard);
    if (!script_.makes_locator) return nullptr;
    return std::make_unique<ScriptedLocator>(script_, recorder_);
  }

 private:
  Script script_;
  std::shared_ptr<Recorder> recorder_;
};

// One pending command call: its answer and how many answers it got.
struct PendingCall {
  std::future<bridge::Answer> answer;
  std::shared_ptr<std::atomic<int>> replies;

  // The value the call settled with; fails the test when it is an error or does not come.
  std::string value(std::chrono::milliseconds within = 5s) {
    if (answer.wait_for(within) != std::future_status::ready) return "(no answer)";
    auto settled = answer.get();
    EXPECT_TRUE(settled.ok()) << settled.error();
    return settled.value().dump();
  }
};

class LocateSystemTest : public ::testing::Test {
 protected:
  // Each call of the command takes the next script.
  bridge::AsyncCommand command(std::vector<Script> scripts,
                               std::chrono::steady_clock::duration deadline = 5s) {
    auto queue = std::make_shared<std::deque<Script>>(scripts.begin(), scripts.end());
    auto mutex = std::make_shared<std::mutex>();
    return make_locate_system_command(
        *runtime_,
        [queue, mutex, recorder = recorder_]() -> std::unique_ptr<platform::LocationService> {
          std::lock_guard lock(*mutex);
          if (queue->empty()) return nullptr;
          auto script = queue->front();
          queue->pop_front();
          return std::make_unique<ScriptedService>(script, recorder);
        },
        deadline);
  }

  static PendingCall invoke(const bridge::AsyncCommand& command) {
    auto promise = std::make_shared<std::promise<bridge::Answer>>();
    auto replies = std::make_shared<std::atomic<int>>(0);
    PendingCall call{promise->get_future(), replies};
    command([promise, replies](bridge::Answer answer) {
      if (++*replies == 1) promise->set_value(std::move(answer));
    });
    return call;
  }

  // Declared before the runtime so that the service threads are joined after it stopped.
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  std::unique_ptr<runtime::Runtime> runtime_ = std::make_unique<runtime::Runtime>(2, 1);
};

TEST_F(LocateSystemTest, AnswersThePositionOnlyWhenAccessIsAllowedAndTheReadSucceeds) {
  using D = Script::Delivery;
  const struct {
    const char* name;
    Script script;
    const char* value;
    int locators;
  } cases[] = {
      {"allowed, position", {}, R"({"latitude":48.85,"longitude":2.35})", 1},
      {"allowed, position at 0/0",
       {.position = GeoPosition{0, 0}},
       R"({"latitude":0.0,"longitude":0.0})",
       1},
      {"allowed, NaN latitude",
       {.position = GeoPosition{not_a_number, 2.5}},
       R"({"latitude":null,"longitude":2.5})",
       1},
      {"allowed, read fails", {.position = std::nullopt}, "null", 1},
      {"allowed, no locator", {.makes_locator = false}, "null", 0},
      {"denied", {.access = LocationAccess::denied}, "null", 0},
      {"unspecified", {.access = LocationAccess::unspecified}, "null", 0},
      {"completions inside the starting calls",
       {.access_delivery = D::inline_call, .position_delivery = D::inline_call},
       R"({"latitude":48.85,"longitude":2.35})",
       1},
      {"denied inside the starting call",
       {.access = LocationAccess::denied, .access_delivery = D::inline_call},
       "null",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recorder_->locators_made = 0;
    auto call = invoke(command({c.script}));
    EXPECT_EQ(call.value(), c.value);
    EXPECT_EQ(recorder_->locators_made, c.locators);
    recorder_->join();
    EXPECT_EQ(*call.replies, 1);
  }
}

TEST_F(LocateSystemTest, AnswersNullWhenTheServiceCannotBeMade) {
  EXPECT_EQ(invoke(command({})).value(), "null");
}

TEST_F(LocateSystemTest, AnswersNullAtTheDeadlineWhenAnOperationNeverCompletes) {
  using D = Script::Delivery;
  const struct {
    const char* name;
    Script script;
    int locators;
  } cases[] = {
      {"position never comes", {.position_delivery = D::never}, 1},
      {"access answer never comes", {.access_delivery = D::never}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recorder_->locators_made = 0;
    recorder_->locators_released = 0;
    auto started = std::chrono::steady_clock::now();
    auto call = invoke(command({c.script}, 200ms));
    EXPECT_EQ(call.value(), "null");
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, 5s);
    EXPECT_EQ(recorder_->locators_made, c.locators);
    EXPECT_EQ(recorder_->locators_released, c.locators)
        << "the locator is released at the deadline";
  }
}

TEST_F(LocateSystemTest, CompletionAfterTheDeadlineIsHarmless) {
  auto call = invoke(command({{.position_delivery = Script::Delivery::never}}, 50ms));
  ASSERT_EQ(call.value(), "null");
  auto late = recorder_->held();
  ASSERT_EQ(late.size(), 1u);

  // Late, from another thread, twice, and once more after the runtime itself is gone.
  std::thread([&] { late[0](GeoPosition{1, 2}); }).join();
  late[0](std::nullopt);
  std::this_thread::sleep_for(50ms);
  runtime_.reset();
  late[0](GeoPosition{3, 4});
  EXPECT_EQ(*call.replies, 1);
}

TEST_F(LocateSystemTest, OverlappingCallsAreIndependentAndNeitherBlocksTheOther) {
  // One worker: a call that waited on it would stall the other.
  runtime_ = std::make_unique<runtime::Runtime>(1, 1);
  auto locate = command(
      {{.position_delivery = Script::Delivery::never}, {.position = GeoPosition{22.54, 114.06}}});
  auto first = invoke(locate);
  for (auto until = std::chrono::steady_clock::now() + 5s;
       recorder_->held().empty() && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(1ms);
  ASSERT_EQ(recorder_->held().size(), 1u);
  auto second = invoke(locate);
  EXPECT_EQ(second.value(), R"({"latitude":22.54,"longitude":114.06})");
  EXPECT_EQ(first.answer.wait_for(0s), std::future_status::timeout);

  recorder_->held()[0](GeoPosition{39.9, 116.4});
  EXPECT_EQ(first.value(), R"({"latitude":39.9,"longitude":116.4})");
}

}  // namespace
}  // namespace zentick::location
