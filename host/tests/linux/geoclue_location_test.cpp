#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <geoclue.h>
#include <gio/gio.h>

#include "location/system_location.hpp"
#include "platform/linux/geoclue_location.hpp"
#include "support/spawn_program.hpp"
#include "support/temp_folder.hpp"

namespace zentick::platform::linux_host {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs one `locate_system` call over GeoClue and gives the answer's JSON text.
std::string locate(GeoclueSettings settings, Clock::duration deadline = 10s) {
  runtime::Runtime runtime(2, 1);
  auto command = location::make_locate_system_command(
      runtime, [settings] { return make_geoclue_location_service(settings); }, deadline);
  auto answered = std::make_shared<std::promise<bridge::Answer>>();
  auto answer = answered->get_future();
  command([answered](bridge::Answer a) { answered->set_value(std::move(a)); });
  if (answer.wait_for(15s) != std::future_status::ready) return "(no answer)";
  auto settled = answer.get();
  EXPECT_TRUE(settled.ok()) << settled.error();
  return settled.value().dump();
}

TEST(GeoclueWithoutSystemBus, AnswersNullQuickly) {
  testing::TempFolder dir;
  const char* saved = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
  setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (dir.path() / "no-bus").string()).c_str(), 1);

  auto started = Clock::now();
  EXPECT_EQ(locate({}), "null");
  EXPECT_LT(Clock::now() - started, 3s);

  if (previous) {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", previous->c_str(), 1);
  } else {
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }
}

// A dbus-daemon of the test's own, on a socket in a temporary folder, with no services to start.
class PrivateBus {
 public:
  PrivateBus() {
    const auto socket = dir_.path() / "bus";
    const auto config = dir_.path() / "bus.conf";
    std::ofstream(config) << R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>unix:path=)" << socket.string()
                          << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";
    // Quiet: unprivileged, it warns that it cannot raise its file limit.
    pid_ =
        testing::spawn_program({"dbus-daemon", "--nofork", "--config-file=" + config.string()},
                               {testing::to_null(STDOUT_FILENO), testing::to_null(STDERR_FILENO)});
    if (pid_ <= 0) throw std::runtime_error("cannot start dbus-daemon");
    address_ = "unix:path=" + socket.string();
    for (auto until = Clock::now() + 5s; Clock::now() < until; std::this_thread::sleep_for(10ms)) {
      if (std::filesystem::exists(socket)) return;
    }
    stop();
    throw std::runtime_error("dbus-daemon did not listen");
  }
  ~PrivateBus() { stop(); }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& address() const { return address_; }

 private:
  void stop() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }

  testing::TempFolder dir_;
  pid_t pid_ = -1;
  std::string address_;
};

// A stand-in for the GeoClue service, built from libgeoclue's own skeletons: a manager that hands
// out one client, and a client that refuses to start, starts and stays silent, or starts and
// announces a location. It serves on a thread and main context of its own.
class FakeGeoclue {
 public:
  enum class OnStart { announce, refuse, stay_silent };
  struct Seen {
    std::string desktop_id;
    unsigned accuracy = 0;
    bool started = false;
    bool client_left = false;
  };

  FakeGeoclue(std::string address, OnStart on_start, GeoPosition position = {})
      : address_(std::move(address)),
        on_start_(on_start),
        position_(position),
        context_(g_main_context_new()),
        loop_(g_main_loop_new(context_, FALSE)) {
    std::promise<bool> ready;
    auto serving = ready.get_future();
    thread_ = std::thread([this, ready = std::move(ready)]() mutable { serve(ready); });
    if (!serving.get()) {
      thread_.join();
      throw std::runtime_error("the fake GeoClue could not start");
    }
  }
  ~FakeGeoclue() {
    g_main_loop_quit(loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  FakeGeoclue(const FakeGeoclue&) = delete;
  FakeGeoclue& operator=(const FakeGeoclue&) = delete;

  Seen seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  static constexpr const char* fake_client_path = "/org/freedesktop/GeoClue2/Client/1";
  static constexpr const char* fake_location_path = "/org/freedesktop/GeoClue2/Location/1";

  void serve(std::promise<bool>& ready) {
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    bus_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    manager_ = gclue_manager_skeleton_new();
    client_ = gclue_client_skeleton_new();
    location_ = gclue_location_skeleton_new();
    gclue_location_set_latitude(location_, position_.latitude);
    gclue_location_set_longitude(location_, position_.longitude);
    gclue_client_set_location(client_, "/");
    g_signal_connect(manager_, "handle-get-client", G_CALLBACK(&FakeGeoclue::get_client), this);
    g_signal_connect(client_, "handle-start", G_CALLBACK(&FakeGeoclue::start), this);
    bool ok = bus_ != nullptr && export_object(manager_, "/org/freedesktop/GeoClue2/Manager") &&
              export_object(client_, fake_client_path) &&
              export_object(location_, fake_location_path);
    if (ok) {
      GVariant* reply = g_dbus_connection_call_sync(
          bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.freedesktop.GeoClue2", 4u), nullptr,
          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
      ok = reply != nullptr;
      if (reply) g_variant_unref(reply);
    }
    g_clear_error(&error);
    ready.set_value(ok);
    if (ok) g_main_loop_run(loop_);

    if (watch_ != 0) g_bus_unwatch_name(watch_);
    for (auto* skeleton : {G_DBUS_INTERFACE_SKELETON(manager_), G_DBUS_INTERFACE_SKELETON(client_),
                           G_DBUS_INTERFACE_SKELETON(location_)}) {
      g_dbus_interface_skeleton_unexport(skeleton);
      g_object_unref(skeleton);
    }
    if (bus_) {
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
    g_main_context_pop_thread_default(context_);
  }

  template <typename Skeleton>
  bool export_object(Skeleton* skeleton, const char* path) {
    GError* error = nullptr;
    bool ok =
        g_dbus_interface_skeleton_export(G_DBUS_INTERFACE_SKELETON(skeleton), bus_, path, &error);
    g_clear_error(&error);
    return ok;
  }

  static gboolean get_client(GClueManager* manager, GDBusMethodInvocation* invocation,
                             gpointer data) {
    auto* self = static_cast<FakeGeoclue*>(data);
    if (self->watch_ == 0) {
      self->watch_ = g_bus_watch_name_on_connection(
          self->bus_, g_dbus_method_invocation_get_sender(invocation),
          G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr, &FakeGeoclue::client_vanished, self, nullptr);
    }
    gclue_manager_complete_get_client(manager, invocation, fake_client_path);
    return TRUE;
  }

  static gboolean start(GClueClient* client, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeGeoclue*>(data);
    {
      std::lock_guard lock(self->mutex_);
      const gchar* desktop_id = gclue_client_get_desktop_id(client);
      self->seen_.desktop_id = desktop_id ? desktop_id : "";
      self->seen_.accuracy = gclue_client_get_requested_accuracy_level(client);
      self->seen_.started = true;
    }
    if (self->on_start_ == OnStart::refuse) {
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.DBus.Error.AccessDenied", "not allowed to locate");
      return TRUE;
    }
    gclue_client_complete_start(client, invocation);
    if (self->on_start_ == OnStart::announce) {
      gclue_client_set_location(client, fake_location_path);
      gclue_client_emit_location_updated(client, "/", fake_location_path);
    }
    return TRUE;
  }

  static void client_vanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<FakeGeoclue*>(data);
    std::lock_guard lock(self->mutex_);
    self->seen_.client_left = true;
  }

  std::string address_;
  OnStart on_start_;
  GeoPosition position_;
  GMainContext* context_;
  GMainLoop* loop_;
  // Used only on the service's thread.
  GDBusConnection* bus_ = nullptr;
  GClueManager* manager_ = nullptr;
  GClueClient* client_ = nullptr;
  GClueLocation* location_ = nullptr;
  guint watch_ = 0;

  std::mutex mutex_;
  Seen seen_;
  std::thread thread_;
};

class GeocluePrivateBusTest : public ::testing::Test {
 protected:
  GeoclueSettings settings() const { return {.bus_address = bus_.address()}; }

  PrivateBus bus_;
};

TEST_F(GeocluePrivateBusTest, AnswersTheFirstLocationAskingAsTheProgramAtCityLevel) {
  FakeGeoclue geoclue(bus_.address(), FakeGeoclue::OnStart::announce, {52.52, 13.405});
  EXPECT_EQ(locate(settings()), R"({"latitude":52.52,"longitude":13.405})");
  auto seen = geoclue.seen();
  EXPECT_EQ(seen.desktop_id, "com.zentick.desktop-clock");
  EXPECT_EQ(seen.accuracy, static_cast<unsigned>(GCLUE_ACCURACY_LEVEL_CITY));
}

TEST_F(GeocluePrivateBusTest, AnswersNullQuicklyWhenGeoclueIsMissingOrRefuses) {
  {
    SCOPED_TRACE("no GeoClue on the bus");
    auto started = Clock::now();
    EXPECT_EQ(locate(settings()), "null");
    EXPECT_LT(Clock::now() - started, 3s);
  }
  {
    SCOPED_TRACE("GeoClue refuses to start the client");
    FakeGeoclue geoclue(bus_.address(), FakeGeoclue::OnStart::refuse);
    auto started = Clock::now();
    EXPECT_EQ(locate(settings()), "null");
    EXPECT_LT(Clock::now() - started, 3s);
    EXPECT_TRUE(geoclue.seen().started);
  }
}

TEST_F(GeocluePrivateBusTest, SilentGeoclueGivesNullAtTheDeadlineAndLosesTheClient) {
  FakeGeoclue geoclue(bus_.address(), FakeGeoclue::OnStart::stay_silent);
  auto started = Clock::now();
  EXPECT_EQ(locate(settings(), 300ms), "null");
  EXPECT_GE(Clock::now() - started, 300ms);
  EXPECT_TRUE(geoclue.seen().started);

  // The released read closes its connection, so GeoClue would drop the client and its sources.
  for (auto until = Clock::now() + 5s; !geoclue.seen().client_left && Clock::now() < until;) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(geoclue.seen().client_left);
}

}  // namespace
}  // namespace zentick::platform::linux_host
