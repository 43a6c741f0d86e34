/*
 * Pins the full Chinese text shown when the web view fails. The facts of one failure and an
 * optional log path go into failure_notice, and the whole sentence is compared, so a change of
 * wording or punctuation has to be made here too.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "lifecycle/failure_notice.hpp"

namespace zentick::lifecycle {
namespace {

// Each failure the user can meet, as the message box (and the log) words it.
TEST(FailureNotice, SaysWhetherZentickCouldNotStartOrStoppedWhyAndWhatToDo) {
  using enum ViewProblem;
  // The raw string keeps the backslashes single, and the non-ASCII folder name shows that the path
  // reaches the message unchanged.
  const std::string folder = R"(C:\Users\张三\AppData\Local\com.zentick.desktop-clock)";
  struct Case {
    const char* name;
    // The second value picks the opening: false gives 无法启动, true gives 已停止. The last is a deadline
    // in milliseconds, told in seconds: 30000 becomes 30, and 50 becomes 1 and not 0. The two
    // strings matter just for the problems that quote a folder or an error.
    ViewFailureFacts facts;
    // A path adds a closing sentence that says where the log is; nothing leaves that sentence out.
    std::optional<std::string> log_moved_to;
    std::string said;
  };
  const Case cases[] = {
      {"no runtime",
       {runtime_missing, false, "", "", 0},
       std::nullopt,
       std::string(runtime_needed_text)},
      {"a profile folder that cannot be written",
       {folder_not_writable, false, folder, "", 0},
       R"(C:\Users\张三\AppData\Local\Temp\com.zentick.desktop-clock\zentick.log)",
       "Zentick 无法启动：无法写入数据文件夹 " + folder +
           "。请确认这个文件夹可以写入，然后重新启动 Zentick。日志保存在 "
           R"(C:\Users\张三\AppData\Local\Temp\com.zentick.desktop-clock\zentick.log)"
           "。"},
      {"another copy holds the profile",
       {profile_in_use, false, "", "", 0},
       std::nullopt,
       "Zentick 无法启动：另一个 Zentick（可能是另一个版本）正在运行，占用着数据文件夹。"
       "请先关闭它，再重新启动 Zentick。"},
      {"the page does not load",
       {page_not_loaded, false, "", "", 0},
       std::nullopt,
       "Zentick 无法启动：页面无法加载。请重新启动 Zentick；如果问题仍在，请重新安装 Zentick。"},
      {"a step never answers",
       {no_answer, false, "", "", 30000},
       std::nullopt,
       "Zentick 无法启动：网页视图在 30 秒内没有响应。请稍后重新启动 Zentick。"},
      {"a short deadline is not rounded to nothing",
       {no_answer, false, "", "", 50},
       std::nullopt,
       "Zentick 无法启动：网页视图在 1 秒内没有响应。请稍后重新启动 Zentick。"},
      {"an error without a name of its own",
       {other, false, "", "cannot set up the web view: 0x80004005", 0},
       std::nullopt,
       "Zentick 无法启动：网页视图出错（cannot set up the web view: 0x80004005）。"
       "请稍后重新启动 Zentick。"},
      // After the page ran: the widget has stopped.
      {"the browser lost too often",
       {browser_keeps_failing, true, "", "", 0},
       std::nullopt,
       "Zentick 已停止：网页视图多次意外退出。请稍后重新启动 Zentick。"},
      {"the page crashed too often",
       {page_keeps_failing, true, "", "", 0},
       std::nullopt,
       "Zentick 已停止：页面多次崩溃或失去响应。请稍后重新启动 Zentick。"},
      {"a new view refused after a lost browser",
       {profile_in_use, true, "", "", 0},
       std::nullopt,
       "Zentick 已停止：另一个 Zentick（可能是另一个版本）正在运行，占用着数据文件夹。"
       "请先关闭它，再重新启动 Zentick。"},
      {"a new view that never answers",
       {no_answer, true, "", "", 30000},
       std::nullopt,
       "Zentick 已停止：网页视图在 30 秒内没有响应。请稍后重新启动 Zentick。"},
      {"no runtime, and the log elsewhere",
       {runtime_missing, false, "", "", 0},
       "/tmp/zentick.log",
       std::string(runtime_needed_text) + "日志保存在 /tmp/zentick.log。"},
  };
  for (const Case& c : cases) {
    // The cases share one assertion, so the trace is what tells which of them failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure_notice(c.facts, c.log_moved_to), c.said);
  }
}

}  // namespace
}  // namespace zentick::lifecycle
