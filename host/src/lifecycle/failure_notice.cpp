#include "lifecycle/failure_notice.hpp"

namespace zentick::lifecycle {
namespace {

constexpr std::string_view restart_later = "请稍后重新启动 Zentick。";

struct Wording {
  std::string cause;
  std::string_view advice;
};

Wording wording(const ViewFailureFacts& facts) {
  switch (facts.problem) {
    case ViewProblem::runtime_missing:
      return {};  // a sentence of its own
    case ViewProblem::folder_not_writable:
      return {"无法写入数据文件夹 " + facts.folder,
              "请确认这个文件夹可以写入，然后重新启动 Zentick。"};
    case ViewProblem::profile_in_use:
      return {"另一个 Zentick（可能是另一个版本）正在运行，占用着数据文件夹",
              "请先关闭它，再重新启动 Zentick。"};
    case ViewProblem::page_not_loaded:
      return {"页面无法加载", "请重新启动 Zentick；如果问题仍在，请重新安装 Zentick。"};
    case ViewProblem::no_answer:
      return {"网页视图在 " + std::to_string((facts.deadline_ms + 999) / 1000) + " 秒内没有响应",
              restart_later};
    case ViewProblem::browser_keeps_failing:
      return {"网页视图多次意外退出", restart_later};
    case ViewProblem::page_keeps_failing:
      return {"页面多次崩溃或失去响应", restart_later};
    case ViewProblem::other:
      break;
  }
  return {
      facts.detail.empty() ? std::string("网页视图出错") : "网页视图出错（" + facts.detail + "）",
      restart_later};
}

}  // namespace

std::string failure_notice(const ViewFailureFacts& facts,
                           const std::optional<std::string>& log_moved_to) {
  std::string text;
  if (facts.problem == ViewProblem::runtime_missing) {
    text = runtime_needed_text;
  } else {
    const Wording said = wording(facts);
    text = std::string(facts.after_start ? "Zentick 已停止：" : "Zentick 无法启动：") + said.cause +
           "。" + std::string(said.advice);
  }
  if (log_moved_to) text += "日志保存在 " + *log_moved_to + "。";
  return text;
}

}  // namespace zentick::lifecycle
