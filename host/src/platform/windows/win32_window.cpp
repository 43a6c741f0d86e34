#include "platform/windows/win32_window.hpp"

#include <shellscalingapi.h>

#include <memory>

#include "platform/windows/win32_text.hpp"

namespace zentick::platform::windows {
namespace {

constexpr const wchar_t* class_name = L"ZentickWidget";
constexpr UINT run_task_message = WM_APP + 1;

std::string last_error_text() {
  return error_text(GetLastError());
}

// The DPI of the monitor a point lies on; 96 where the system cannot say.
UINT dpi_at(POINT point) {
  HMONITOR monitor = MonitorFromPoint(point, MONITOR_DEFAULTTOPRIMARY);
  UINT x = 96, y = 96;
  if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)) || x == 0) return 96;
  return x;
}

HICON load_app_icon(HINSTANCE instance) {
  // The system's standard icon size; 32 x 32 where it reports none.
  int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
  if (cx <= 0 || cy <= 0) cx = cy = 32;
  return static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(app_icon_id), IMAGE_ICON, cx, cy, LR_DEFAULTCOLOR));
}

}  // namespace

SIZE scaled_size(const config::WindowSettings& settings, UINT dpi) {
  return {MulDiv(settings.width, static_cast<int>(dpi), 96),
          MulDiv(settings.height, static_cast<int>(dpi), 96)};
}

Result<std::unique_ptr<Win32Window>> Win32Window::create(const config::WindowSettings& settings,
                                                         WindowHooks hooks) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  std::unique_ptr<Win32Window> self(new Win32Window(std::move(hooks)));
  self->icon_ = load_app_icon(instance);

  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  window_class.hIcon = self->icon_;
  window_class.hIconSm = self->icon_;
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  window_class.lpszClassName = class_name;
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return Error{"cannot register the window class: " + last_error_text()};
  }

  // Centred on the primary monitor, at that monitor's DPI.
  MONITORINFO info{};
  info.cbSize = sizeof info;
  HMONITOR primary = MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
  GetMonitorInfoW(primary, &info);
  const RECT area = info.rcMonitor;
  const SIZE size = scaled_size(settings, dpi_at({area.left, area.top}));
  const int x = settings.centered ? area.left + (area.right - area.left - size.cx) / 2 : 0;
  const int y = settings.centered ? area.top + (area.bottom - area.top - size.cy) / 2 : 0;

  DWORD ex_style = 0;
  if (settings.always_on_top) ex_style |= WS_EX_TOPMOST;
  if (settings.skip_taskbar) ex_style |= WS_EX_TOOLWINDOW;
  // A see-through window keeps no redirection surface of its own: the web view's composition
  // is all that is drawn, so its transparent pixels show the desktop. (A layered window would
  // not do: the web view's child window does not take part in layered blending.)
  if (settings.transparent) ex_style |= WS_EX_NOREDIRECTIONBITMAP;
  const std::wstring title = widen(settings.title);
  HWND window = CreateWindowExW(ex_style, class_name, title.c_str(), WS_POPUP | WS_CLIPCHILDREN, x,
                                y, size.cx, size.cy, nullptr, nullptr, instance, self.get());
  if (!window) return Error{"cannot create the window: " + last_error_text()};
  // Creation's own WM_MOVE is where the window starts, not a move: report only from here on.
  self->record_position();
  self->reporting_moves_ = true;
  self->post_target_ = window;
  return self;
}

Win32Window::~Win32Window() {
  post_target_ = nullptr;
  if (window_) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  if (icon_) DestroyIcon(icon_);
}

void Win32Window::show() {
  ShowWindow(window_, SW_SHOW);
  SetForegroundWindow(window_);
}

bool Win32Window::post(std::function<void()> task) const {
  const HWND target = post_target_.load();
  if (!target) return false;
  auto* owned = new std::function<void()>(std::move(task));
  if (!PostMessageW(target, run_task_message, 0, reinterpret_cast<LPARAM>(owned))) {
    delete owned;
    return false;
  }
  return true;
}

int Win32Window::run_message_loop() {
  MSG message;
  BOOL got;
  while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0) {
    if (got == -1) return 1;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return exiting_ ? exit_status_ : static_cast<int>(message.wParam);
}

void Win32Window::exit(int status) {
  if (exiting_) return;
  exiting_ = true;
  exit_status_ = status;
  if (hooks_.exit) hooks_.exit();
  if (window_)
    DestroyWindow(window_);  // WM_DESTROY ends the loop
  else
    PostQuitMessage(status);
}

Status Win32Window::start_drag() {
  if (!window_) return Status::failure("the window has been destroyed");
  POINT cursor{};
  if (!GetCursorPos(&cursor)) {
    return Status::failure("cannot read the pointer position: " + last_error_text());
  }
  ReleaseCapture();
  // A press on the caption, as the system sees it: it moves the window until the button is up.
  if (!PostMessageW(window_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y))) {
    return Status::failure("cannot start the move: " + last_error_text());
  }
  return Status::success();
}

Status Win32Window::set_always_on_top(bool enabled) {
  if (!window_) return Status::failure("the window has been destroyed");
  if (!SetWindowPos(window_, enabled ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                    SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE)) {
    return Status::failure("cannot change the topmost band: " + last_error_text());
  }
  return Status::success();
}

std::optional<PhysicalPoint> Win32Window::outer_position() const {
  if (!window_) return last_position_;
  RECT rect;
  if (!GetWindowRect(window_, &rect)) return std::nullopt;
  return PhysicalPoint{rect.left, rect.top};
}

void Win32Window::move_to(PhysicalPoint point) {
  if (!window_) return;
  SetWindowPos(window_, nullptr, point.x, point.y, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

std::optional<bool> Win32Window::is_minimized() const {
  if (!window_) return std::nullopt;
  return IsIconic(window_) != FALSE;
}

std::optional<bool> Win32Window::is_maximized() const {
  if (!window_) return std::nullopt;
  return IsZoomed(window_) != FALSE;
}

void Win32Window::record_position() {
  RECT rect;
  if (window_ && GetWindowRect(window_, &rect)) last_position_ = PhysicalPoint{rect.left, rect.top};
}

LRESULT CALLBACK Win32Window::procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == run_task_message) {
    // Delivered even while the window is being torn down: the task is freed either way.
    std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(l));
    if (self && *task) (*task)();
    return 0;
  }
  if (!self) return DefWindowProcW(window, message, w, l);
  return self->handle_message(message, w, l);
}

LRESULT Win32Window::handle_message(UINT message, WPARAM w, LPARAM l) {
  if (filter_) {
    if (auto handled = filter_(message, w, l)) return *handled;
  }
  switch (message) {
    case WM_MOVE: {
      const auto before = last_position_;
      record_position();
      if (reporting_moves_ && hooks_.moved && last_position_ && last_position_ != before) {
        hooks_.moved(last_position_->x, last_position_->y);
      }
      return 0;
    }
    case WM_DPICHANGED: {
      // Keep 460 x 194 logical pixels on the new monitor, where the system suggests.
      const auto* suggested = reinterpret_cast<const RECT*>(l);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_CLOSE:
      if (hooks_.close_requested) hooks_.close_requested();
      exit(0);
      return 0;
    case WM_QUERYENDSESSION:
      // The session may end without a WM_ENDSESSION reaching the exit path in time.
      if (hooks_.session_ending) hooks_.session_ending();
      return TRUE;
    case WM_ENDSESSION:
      if (w) exit(0);
      return 0;
    case WM_DESTROY: {
      // Tasks posted but not yet run go with the window; free them rather than leak them.
      post_target_ = nullptr;
      MSG pending;
      while (PeekMessageW(&pending, window_, run_task_message, run_task_message, PM_REMOVE)) {
        delete reinterpret_cast<std::function<void()>*>(pending.lParam);
      }
      SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      window_ = nullptr;
      PostQuitMessage(exit_status_);
      return 0;
    }
    default:
      return DefWindowProcW(window_, message, w, l);
  }
}

}  // namespace zentick::platform::windows
