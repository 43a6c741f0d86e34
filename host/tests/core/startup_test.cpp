#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#if defined(__linux__)
#include <pthread.h>
#endif

#include "app/startup.hpp"
#include "plugins/window_state/state_file.hpp"
#include "support/compressed_assets.hpp"
#include "support/fake_window.hpp"
#include "support/temp_folder.hpp"

namespace zentick::app {
namespace {

using platform::PhysicalPoint;
using platform::PhysicalRect;
using Log = std::vector<std::string>;

constexpr std::string_view index_html = "<!doctype html><title>t</title>";
constexpr std::string_view bridge_script = "const token = \"__ZENTICK_TOKEN__\";";

class TempFolders : public platform::Folders {
 public:
  explicit TempFolders(const std::filesystem::path& root) : root_(root) {}
  std::optional<std::filesystem::path> roaming_data() const override { return root_ / "roaming"; }
  std::optional<std::filesystem::path> local_data() const override { return root_ / "local"; }
  std::optional<std::filesystem::path> cache() const override { return root_ / "cache"; }
  std::optional<std::filesystem::path> temporary() const override { return root_ / "temp"; }

 private:
  std::filesystem::path root_;
};

class OneMonitor : public platform::Monitors {
 public:
  std::vector<PhysicalRect> connected() const override { return {{0, 0, 1920, 1080}}; }
};

class EmptyStartupStore : public platform::StartupStore {
 public:
  std::optional<platform::StartupError> set_entry(platform::StartupScope,
                                                  const platform::StartupEntry&) override {
    return std::nullopt;
  }
  std::optional<platform::StartupError> set_approved(platform::StartupScope,
                                                     const std::string&) override {
    return std::nullopt;
  }
  std::optional<platform::StartupError> remove_entry(platform::StartupScope,
                                                     const std::string&) override {
    return std::nullopt;
  }
  std::variant<bool, platform::StartupError> read_entry(platform::StartupScope,
                                                        const std::string&) override {
    return false;
  }
  std::variant<bool, platform::StartupError> read_approval(platform::StartupScope,
                                                           const std::string&) override {
    return true;
  }
};

// Runs `started`, then what the test wants the program to do while it runs, then the exit path.
class FakeLoop : public platform::EventLoop {
 public:
  explicit FakeLoop(Log& log) : log_(log) {}
  Status open() override {
    log_.push_back("display opened");
    return open_status;
  }
  int run(std::function<void()> started, std::function<void()> exiting) override {
    started();
    if (!exit_status && while_running) while_running();
    log_.push_back("exit run event");
    exiting();
    return exit_status.value_or(-1);
  }
  void exit(int status) override {
    if (!exit_status) exit_status = status;
  }
  void post(std::function<void()> task) override { task(); }

  Status open_status;
  std::function<void()> while_running;
  std::optional<int> exit_status;

 private:
  Log& log_;
};

class LoggedWindow : public testing::FakeWindow {
 public:
  explicit LoggedWindow(Log& log) : log_(log) {}
  void show() override { log_.push_back("window shown"); }
  void move_to(PhysicalPoint point) override {
    log_.push_back("move to " + std::to_string(point.x) + "," + std::to_string(point.y));
    FakeWindow::move_to(point);
  }

 private:
  Log& log_;
};

class LoggedWebView : public platform::WebView {
 public:
  explicit LoggedWebView(Log& log) : log_(log) {}
  void load_page() override { log_.push_back("load page"); }

 private:
  Log& log_;
};

// The start-up sequence over fakes of every platform part, writing one log of what happened.
class StartupTest : public ::testing::Test {
 protected:
  StartupTest() : folders_(temp_.path()), loop_(log) {
    files_.add("/index.html", index_html);
    assets.assets = files_.assets();
    assets.bridge_core = bridge_script;
    assets.bridge_plugins = "plugins();";
    seams.step = [this](std::string_view step) { log.emplace_back(step); };
    seams.start_thread = [this](const std::function<void()>& work, std::size_t stack) {
      log.push_back("thread of " + std::to_string(stack) + " bytes");
      if (!thread_status.ok()) return thread_status;
      std::thread(work).join();
      log.push_back("thread joined");
      return Status::success();
    };
    seams.finish = [this](int status) { finished.push_back(status); };
  }

  platform::Parts parts() {
    return {
        .folders = folders_,
        .monitors = monitors_,
        .startup_store = store_,
        .program = "/usr/bin/zentick",
        .http_clients = [](const net::HttpSettings&)
            -> std::variant<std::unique_ptr<net::HttpClient>, net::HttpError> {
          return net::HttpError{"no network here"};
        },
        .location_services = [] { return nullptr; },
        .clock = [] { return std::uint64_t{1'700'000'000'000}; },
        .direct_location = {},
        .sha256 = [](std::string_view) { return bridge::Sha256Digest{}; },
        .loop = loop_,
        .make_window = [this](const config::WindowSettings& settings,
                              platform::WindowEvents made_events)
            -> Result<std::unique_ptr<platform::Window>> {
          log.push_back(settings.centered ? "create window centred" : "create window");
          if (window_error) return Error{*window_error};
          auto made = std::make_unique<LoggedWindow>(log);
          window = made.get();
          events = std::move(made_events);
          return std::unique_ptr<platform::Window>(std::move(made));
        },
        .make_web_view = [this](platform::Window& in, const platform::WebViewSetup& setup)
            -> Result<std::unique_ptr<platform::WebView>> {
          log.push_back(&in == window ? "create web view in the window" : "create web view");
          if (web_view_error) return Error{*web_view_error};
          session = &setup.session;
          profile = setup.profile_folder;
          view_failed = setup.failed;
          view_log = setup.log;
          view_log_moved_to = setup.log_moved_to;
          return std::unique_ptr<platform::WebView>(std::make_unique<LoggedWebView>(log));
        },
        .log_file = log_file,
    };
  }

  int run() {
    auto made = parts();
    return app::run(made, assets, seams);
  }

  std::filesystem::path state_file() const {
    return temp_.path() / "roaming" / "com.zentick.desktop-clock" / ".window-state.json";
  }
  void save_state(std::string_view text) { testing::write_file(state_file(), text); }
  void save_point(std::int32_t x, std::int32_t y) {
    plugins::WindowState state;
    state.x = x;
    state.y = y;
    save_state(plugins::write_state_file({{"main", state}}));
  }

  // Sends the page's call through the session the web view was given, as the page would.
  // An asynchronous command answers later, from a worker: its answer goes to state of its own.
  std::optional<bridge::PageAnswer> invoke(std::string_view command, std::string_view args = "{}") {
    struct Answered {
      std::mutex lock;
      std::optional<bridge::PageAnswer> answer;
    };
    const auto answered = std::make_shared<Answered>();
    const std::string text = R"({"token":")" + session->token() + R"(","cmd":")" +
                             std::string(command) + R"(","args":)" + std::string(args) + "}";
    session->receive({text, "zentick://app/index.html"}, [answered](bridge::PageAnswer a) {
      const std::lock_guard hold(answered->lock);
      answered->answer = std::move(a);
    });
    const std::lock_guard hold(answered->lock);
    return answered->answer;
  }

  testing::TempFolder temp_;
  TempFolders folders_;
  OneMonitor monitors_;
  EmptyStartupStore store_;
  testing::CompressedAssets files_;

 public:
  Log log;
  FakeLoop loop_;
  config::EmbeddedAssets assets;
  Seams seams;
  Status thread_status;
  std::optional<std::string> window_error, web_view_error;
  std::vector<int> finished;
  LoggedWindow* window = nullptr;
  platform::WindowEvents events;
  const bridge::Session* session = nullptr;
  std::filesystem::path profile;
  std::function<void(platform::WebViewFailure)> view_failed;
  std::function<void(std::string_view)> view_log;
  std::optional<std::filesystem::path> view_log_moved_to;
  bool log_file = false;
};

TEST_F(StartupTest, RunsTheStepsInOrderAndPlacesTheWindowBeforeShowingIt) {
  save_point(100, 200);
  loop_.while_running = [this] { loop_.exit(0); };
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(log, (Log{
                     "register window-state",
                     "register autostart",
                     "install router",
                     "thread of 8388608 bytes",
                     "build context",
                     "thread joined",
                     "open display",
                     "display opened",
                     "run event loop",
                     "create window",
                     "create window centred",
                     "create web view",
                     "create web view in the window",
                     "restore window",
                     "move to 100,200",
                     "show window",
                     "window shown",
                     "load page",
                     "exit run event",
                 }));
  EXPECT_EQ(finished, std::vector<int>{0});
  EXPECT_EQ(profile, temp_.path() / "local" / "com.zentick.desktop-clock");
}

TEST_F(StartupTest, MovesToTheSavedPointOnlyWhenAMonitorHoldsACornerOfItsCard) {
  const auto state_file_at = [](std::int32_t x, std::int32_t y) {
    plugins::WindowState s;
    s.x = x;
    s.y = y;
    return plugins::write_state_file({{"main", s}});
  };
  const struct {
    const char* what;
    std::optional<std::string> file;
    std::vector<PhysicalPoint> moves;
  } cases[] = {
      {"no state file", std::nullopt, {}},
      {"the card's first column on the monitor", state_file_at(1909, 0), {{1909, 0}}},
      {"the card flush against the monitor's top edge", state_file_at(10, -10), {{10, -10}}},
      {"right of the monitor", state_file_at(1920, 10), {}},
      {"above the monitor", state_file_at(10, -184), {}},
      {"malformed file", std::string("{\"main\": {\"x\": 5"), {}},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(state_file());
    if (c.file) save_state(*c.file);
    std::vector<PhysicalPoint> moves;
    loop_.exit_status.reset();
    loop_.while_running = [&] {
      moves = window->moves;
      loop_.exit(0);
    };
    EXPECT_EQ(run(), 0) << c.what;
    EXPECT_EQ(moves.size(), c.moves.size()) << c.what;
    for (std::size_t i = 0; i < std::min(moves.size(), c.moves.size()); ++i) {
      EXPECT_EQ(moves[i], c.moves[i]) << c.what;
    }
  }
}

TEST_F(StartupTest, CommandsReachTheWindowAndQuitSavesThePositionWithStatusZero) {
  loop_.while_running = [this] {
    events.moved({40, 50});  // the user dragged the window
    EXPECT_EQ(invoke("start_drag"), (bridge::PageAnswer{true, "null"}));
    EXPECT_EQ(window->drags, 1);
    EXPECT_EQ(invoke("set_always_on_top", R"({"enabled":false})"),
              (bridge::PageAnswer{true, "null"}));
    EXPECT_EQ(window->on_top, std::vector<bool>{false});
    EXPECT_EQ(
        invoke("plugin:window-state|filename"),
        (bridge::PageAnswer{false, "Command plugin:window-state|filename not allowed by ACL"}));
    window->position = PhysicalPoint{40, 50};
    EXPECT_EQ(invoke("quit_app"), (bridge::PageAnswer{true, "null"}));
  };
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(finished, std::vector<int>{0});
  const auto saved = plugins::load_state_file(state_file());
  ASSERT_EQ(saved.count("main"), 1u);
  EXPECT_EQ(saved.at("main").x, 40);
  EXPECT_EQ(saved.at("main").y, 50);
  EXPECT_EQ(saved.at("main").prev_x, 730) << "the centred position before the drag";
}

TEST_F(StartupTest, AMoveTheWindowEndedItselfIsSavedAtOnceBeforeAnyExit) {
  std::optional<plugins::StateCache> during;
  loop_.while_running = [&] {
    window->position = PhysicalPoint{300, 270};
    events.moved({300, 270});
    EXPECT_FALSE(std::filesystem::exists(state_file())) << "a move alone writes nothing";
    events.move_ended();
    during = plugins::load_state_file(state_file());
    loop_.exit(0);
  };
  EXPECT_EQ(run(), 0);
  ASSERT_TRUE(during && during->count("main"));
  EXPECT_EQ(during->at("main").x, 300);
  EXPECT_EQ(during->at("main").y, 270);
  EXPECT_EQ(during->at("main").prev_x, 730);
}

TEST_F(StartupTest, AFailedStartUpSaysWhyAndEndsWithStatus101SavingNothing) {
  const struct {
    const char* what;
    std::function<void(StartupTest&)> arrange;
    std::string message;
    bool loop_ran;
  } cases[] = {
      {"no start-up thread",
       [](StartupTest& t) {
         t.thread_status = Status::failure("Resource temporarily unavailable");
       },
       "unable to create thread with 8MiB stack: Resource temporarily unavailable\n", false},
      {"no page in the asset set", [](StartupTest& t) { t.assets.assets = {}; },
       "the generated configuration context failed during creation: the embedded asset set has "
       "no /index.html\n",
       false},
      {"no display",
       [](StartupTest& t) { t.loop_.open_status = Status::failure("cannot open display :9"); },
       "error while running zentick: cannot open display :9\n", false},
      {"no window", [](StartupTest& t) { t.window_error = "cannot create the window"; },
       "error while running zentick: cannot create the window\n", true},
      {"no web view", [](StartupTest& t) { t.web_view_error = "no WebView2 Runtime"; },
       "error while running zentick: no WebView2 Runtime\n", true},
      {"a web view that fails once made",
       [](StartupTest& t) {
         t.loop_.while_running = [&t] {
           t.view_failed({"the browser process did not start"});
           t.view_failed({"reported twice"});
         };
       },
       "error while running zentick: the browser process did not start\n", true},
  };
  for (const auto& c : cases) {
    StartupTest& t = *this;
    t.log.clear();
    t.finished.clear();
    t.loop_.exit_status.reset();
    t.loop_.open_status = Status::success();
    t.thread_status = Status::success();
    t.window_error.reset();
    t.web_view_error.reset();
    const auto kept_assets = t.assets;
    c.arrange(t);
    std::filesystem::remove(state_file());
    ::testing::internal::CaptureStderr();
    const int status = run();
    const std::string said = ::testing::internal::GetCapturedStderr();
    t.assets = kept_assets;
    EXPECT_EQ(status, startup_failure_status) << c.what;
    EXPECT_EQ(finished, std::vector<int>{startup_failure_status}) << c.what;
    EXPECT_EQ(said, c.message) << c.what;
    const bool loop_ran = std::find(log.begin(), log.end(), "run event loop") != log.end();
    EXPECT_EQ(loop_ran, c.loop_ran) << c.what;
    if (!c.loop_ran || t.window_error || t.web_view_error) {
      EXPECT_EQ(std::find(log.begin(), log.end(), "window shown"), log.end()) << c.what;
    }
    t.loop_.while_running = nullptr;
    EXPECT_FALSE(std::filesystem::exists(state_file())) << c.what << ": nothing is saved";
  }
}

TEST_F(StartupTest, AWebViewLostAfterTheStartSavesThePositionAsItEnds) {
  loop_.while_running = [this] {
    events.moved({40, 50});
    window->position = PhysicalPoint{40, 50};
    view_failed({"the browser failed four times", true});
  };
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run(), startup_failure_status);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "error while running zentick: the browser failed four times\n");
  const auto saved = plugins::load_state_file(state_file());
  ASSERT_EQ(saved.count("main"), 1u) << "the position was lost";
  EXPECT_EQ(saved.at("main").x, 40);
  EXPECT_EQ(saved.at("main").y, 50);
}

TEST_F(StartupTest, SavesThePositionWhenTheSessionMayEnd) {
  loop_.while_running = [this] {
    events.moved({60, 70});
    window->position = PhysicalPoint{60, 70};
    ASSERT_TRUE(events.session_ending);
    events.session_ending();
    const auto saved = plugins::load_state_file(state_file());
    ASSERT_EQ(saved.count("main"), 1u) << "nothing saved before the session ends";
    EXPECT_EQ(saved.at("main").x, 60);
    loop_.exit(0);
  };
  EXPECT_EQ(run(), 0);
}

// The log: the start, the web view's own notes, a start-up failure and the exit; never a command,
// its arguments or the launch token.
TEST_F(StartupTest, KeepsALogOfTheProgramsOwnEventsOnlyWhereTheBackendAsks) {
  const auto log_path = temp_.path() / "local" / "com.zentick.desktop-clock" / "zentick.log";
  for (const bool keeps : {false, true}) {
    SCOPED_TRACE(keeps ? "with a log file" : "standard error only");
    std::filesystem::remove(log_path);
    log_file = keeps;
    loop_.exit_status.reset();
    std::string token;
    loop_.while_running = [&] {
      token = session->token();
      invoke("set_always_on_top", R"({"enabled":"secret-argument"})");
      invoke("start_drag");
      ASSERT_TRUE(view_log);
      view_log("WebView2 Runtime 120.0.2210.91");
      view_failed({"the page did not load: web error status 9"});
    };
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run(), startup_failure_status);
    ::testing::internal::GetCapturedStderr();
    if (!keeps) {
      EXPECT_FALSE(std::filesystem::exists(log_path));
      continue;
    }
    const std::string text = testing::read_file(log_path);
    const std::vector<std::string> wanted{
        "start Zentick 1.0.2",
        "WebView2 Runtime 120.0.2210.91",
        "error while running zentick: the page did not load: web error status 9",
        "exit with status 101",
    };
    std::size_t at = 0;
    for (const auto& line : wanted) {
      const auto found = text.find(line, at);
      EXPECT_NE(found, std::string::npos) << line << " missing or out of order in:\n" << text;
      if (found != std::string::npos) at = found;
    }
    ASSERT_FALSE(token.empty());
    for (const std::string& secret : {token, std::string("set_always_on_top"),
                                      std::string("secret-argument"), std::string("start_drag")}) {
      EXPECT_EQ(text.find(secret), std::string::npos) << secret << " is in the log:\n" << text;
    }
  }
}

// A local data folder that cannot be written (here a file stands in its place): the log goes to
// the temporary folder, and the web view, which tells the user of a failure, is told where.
TEST_F(StartupTest, KeepsTheLogInTheTemporaryFolderWhenTheDataFolderCannotBeWritten) {
  log_file = true;
  const auto data_folder = temp_.path() / "local" / "com.zentick.desktop-clock";
  const auto moved = temp_.path() / "temp" / "com.zentick.desktop-clock" / "zentick.log";
  for (const bool writable : {true, false}) {
    SCOPED_TRACE(writable ? "a writable data folder" : "a data folder that cannot be written");
    std::filesystem::remove_all(data_folder);
    std::filesystem::remove_all(moved.parent_path());
    if (!writable) testing::write_file(data_folder, "in the way");
    loop_.exit_status.reset();
    view_log_moved_to.reset();
    loop_.while_running = [&] { view_failed({"the profile folder cannot be written"}); };
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run(), startup_failure_status);
    ::testing::internal::GetCapturedStderr();
    if (writable) {
      EXPECT_EQ(view_log_moved_to, std::nullopt);
      EXPECT_TRUE(std::filesystem::exists(data_folder / "zentick.log"));
      EXPECT_FALSE(std::filesystem::exists(moved));
      continue;
    }
    EXPECT_EQ(view_log_moved_to, std::optional<std::filesystem::path>(moved));
    const std::string text = testing::read_file(moved);
    for (const std::string line :
         {"start Zentick 1.0.2", "the local data folder cannot be written",
          "error while running zentick: the profile folder cannot be written",
          "exit with status 101"}) {
      EXPECT_NE(text.find(line), std::string::npos) << line << " missing in:\n" << text;
    }
  }
}

TEST(StartupThread, RunsTheWorkOnAThreadOfItsOwnWithAnEightMebibyteStack) {
  std::thread::id ran_on;
  std::size_t stack = 0;
  const Status status = run_on_startup_thread([&] {
    ran_on = std::this_thread::get_id();
#if defined(__linux__)
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
#else
    stack = startup_stack_bytes;
#endif
  });
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_NE(ran_on, std::this_thread::get_id());
  EXPECT_EQ(startup_stack_bytes, 8u * 1024 * 1024);
  EXPECT_GE(stack, startup_stack_bytes);
}

}  // namespace
}  // namespace zentick::app
