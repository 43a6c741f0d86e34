// A console program around the widget window for the X11-side window test. It first opens a plain
// window, "Zentick below", a little larger than the widget and under it, activated (what the user
// was typing in); then it shows the widget over it. It starts a system move on every left press on
// the widget (as the page does from its pointer-down handler) unless told not to, reports presses
// on either window and the start and end of every move ("sizemove-start", "sizemove-end"), and
// follows line commands on standard input: "topmost 0|1", "pos", "active" (whether the widget is
// the active window), "press-drag 0|1", "drag" (a start_drag now, as one that arrives late),
// "move X Y", "quit". Right after showing the widget it reports the foreground window and how
// often the widget was activated.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>

#include "config/window_settings.hpp"
#include "platform/windows/win32_window.hpp"

using zentick::platform::windows::Win32Window;

namespace {

constexpr int below_margin = 40;

LRESULT CALLBACK below_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_LBUTTONDOWN) {
    std::printf("below-press %d %d\n", static_cast<short>(LOWORD(l)),
                static_cast<short>(HIWORD(l)));
    return 0;
  }
  if (message == WM_ERASEBKGND) return 1;
  return DefWindowProcW(window, message, w, l);
}

// The window under the widget, activated, as the program a user types in at login.
HWND open_below(const RECT& widget) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = below_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  window_class.lpszClassName = L"ZentickProbeBelow";
  RegisterClassExW(&window_class);
  HWND below = CreateWindowExW(0, window_class.lpszClassName, L"Zentick below", WS_POPUP,
                               widget.left - below_margin, widget.top - below_margin,
                               widget.right - widget.left + 2 * below_margin,
                               widget.bottom - widget.top + 2 * below_margin, nullptr, nullptr,
                               window_class.hInstance, nullptr);
  if (!below) return nullptr;
  ShowWindow(below, SW_SHOW);
  SetForegroundWindow(below);
  // The window manager activates it asynchronously, late on a busy machine: the widget is shown
  // only once it has (or after a minute, and the test says what was active).
  for (int i = 0; i < 3000 && GetForegroundWindow() != below; ++i) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(20);
  }
  return below;
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  Win32Window* window = nullptr;
  auto created = Win32Window::create(
      zentick::config::main_window,
      {.moved = [](std::int32_t x, std::int32_t y) { std::printf("moved %d %d\n", x, y); },
       .close_requested = {},
       .exit = [] { std::printf("exit\n"); }});
  if (!created.ok()) {
    std::printf("error %s\n", created.error().c_str());
    return 1;
  }
  auto owned = std::move(created).value();
  window = owned.get();
  RECT rect;
  GetWindowRect(window->handle(), &rect);
  HWND below = open_below(rect);
  if (!below) {
    std::printf("error cannot open the window below\n");
    return 1;
  }

  std::atomic<bool> press_drags{true};
  std::atomic<int> activations{0};
  window->set_message_filter([window, &press_drags, &activations](
                                 UINT message, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
    if (message == WM_ACTIVATE && LOWORD(w) != WA_INACTIVE) ++activations;
    if (message == WM_ENTERSIZEMOVE) std::printf("sizemove-start\n");
    if (message == WM_EXITSIZEMOVE) std::printf("sizemove-end\n");
    if (message != WM_LBUTTONDOWN) return std::nullopt;
    std::printf("press %d %d\n", static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l)));
    if (!press_drags) return 0;
    if (const auto status = window->start_drag(); !status.ok()) {
      std::printf("drag-error %s\n", status.error().c_str());
    }
    return 0;
  });
  window->show();
  // What showing did by itself, before any other program's window could change the focus.
  const HWND shown_foreground = GetForegroundWindow();
  std::printf("shown %s activations %d\n",
              shown_foreground == window->handle() ? "widget"
              : shown_foreground == below          ? "below"
                                                   : "other",
              activations.load());
  std::printf("ready %ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left,
              rect.bottom - rect.top);

  std::thread([window, &press_drags] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      window->post([window, &press_drags, line] {
        if (line == "quit") {
          window->exit(0);
        } else if (line == "pos") {
          const auto at = window->outer_position();
          std::printf("pos %d %d\n", at ? at->x : -99999, at ? at->y : -99999);
        } else if (line == "active") {
          std::printf("active %d\n", GetActiveWindow() == window->handle() ? 1 : 0);
        } else if (line.rfind("topmost ", 0) == 0) {
          const auto status = window->set_always_on_top(line.back() == '1');
          std::printf("topmost %s\n", status.ok() ? "ok" : status.error().c_str());
        } else if (line.rfind("press-drag ", 0) == 0) {
          press_drags = line.back() == '1';
          std::printf("press-drag %d\n", press_drags ? 1 : 0);
        } else if (line == "drag") {
          const auto status = window->start_drag();
          std::printf("drag %s\n", status.ok() ? "ok" : status.error().c_str());
        } else if (line.rfind("move ", 0) == 0) {
          int x = 0, y = 0;
          if (std::sscanf(line.c_str(), "move %d %d", &x, &y) == 2) window->move_to({x, y});
          std::printf("moved-to %d %d\n", x, y);
        }
      });
      if (line == "quit") return;
    }
    window->post([window] { window->exit(0); });
  }).detach();
  const int status = window->run_message_loop();
  DestroyWindow(below);
  return status;
}
