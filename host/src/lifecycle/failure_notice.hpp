#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentick::lifecycle {

// Why the web view could not be made, or could not be kept.
enum class ViewProblem {
  runtime_missing,        // no web view runtime new enough, or the program lacks its loader
  folder_not_writable,    // the profile folder cannot be written
  profile_in_use,         // another copy (another version, other browser arguments) holds it
  page_not_loaded,        // the own page did not load
  no_answer,              // a step of the view's creation never answered in time
  browser_keeps_failing,  // the browser was lost too often to be replaced again
  page_keeps_failing,     // the page crashed or hung too often to be reloaded again
  other,                  // anything else; the detail says what
};

// The facts of one failure of the view.
struct ViewFailureFacts {
  ViewProblem problem = ViewProblem::other;
  bool after_start = false;      // the page had been running
  std::string folder;            // the profile folder (folder_not_writable)
  std::string detail;            // the error (other)
  std::int64_t deadline_ms = 0;  // how long the step was waited for (no_answer)
};

// What a user without a web view runtime new enough (or without its loader beside the program)
// is told.
inline constexpr std::string_view runtime_needed_text =
    "Zentick 需要 Microsoft Edge WebView2 Runtime 才能显示。请从 "
    "https://developer.microsoft.com/microsoft-edge/webview2/ 下载安装或更新后重新启动 Zentick。";

// What the user is told of a failure, in a message box and as the reason in the log alike:
// whether Zentick could not start or has stopped, the cause in plain words and what to do, and,
// when the log could not be kept in its usual folder, where it went (UTF-8 throughout).
std::string failure_notice(const ViewFailureFacts& facts,
                           const std::optional<std::string>& log_moved_to = std::nullopt);

}  // namespace zentick::lifecycle
