#include "platform/windows/win32_window.hpp"

#include <shellscalingapi.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "config/card_shape.hpp"
#include "config/window_scale.hpp"
#include "platform/windows/win32_text.hpp"

namespace zentick::platform::windows {
namespace {

constexpr const wchar_t* class_name = L"ZentickWidget";
constexpr UINT run_task_message = WM_APP + 1;
constexpr UINT start_move_message = WM_APP + 2;  // lParam: the pointer's screen position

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

// Whether the primary button is down at this moment (the right one where the user swapped them).
bool primary_button_down() {
  const int key = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
  return (GetAsyncKeyState(key) & 0x8000) != 0;
}

struct RegionDeleter {
  void operator()(HRGN region) const { DeleteObject(region); }
};
using OwnedRegion = std::unique_ptr<std::remove_pointer_t<HRGN>, RegionDeleter>;

// The card's shape in a client area of this size, as a region; null when it holds no card.
OwnedRegion card_region(const config::WindowSettings& settings, int width, int height, UINT dpi) {
  const auto bands = config::card_bands(
      width, height, config::window_scale(settings, dpi).rasterization, settings);
  if (bands.empty()) return nullptr;
  std::vector<RECT> rects;
  RECT bounds{bands.front().x, bands.front().y, bands.front().x, bands.front().y};
  for (const config::Band& band : bands) {
    const RECT rect{band.x, band.y, band.x + band.width, band.y + band.height};
    UnionRect(&bounds, &bounds, &rect);
    rects.push_back(rect);
  }
  const DWORD rect_bytes = static_cast<DWORD>(rects.size() * sizeof(RECT));
  std::vector<std::byte> data(sizeof(RGNDATAHEADER) + rect_bytes);
  RGNDATAHEADER header{};
  header.dwSize = sizeof header;
  header.iType = RDH_RECTANGLES;
  header.nCount = static_cast<DWORD>(rects.size());
  header.nRgnSize = rect_bytes;
  header.rcBound = bounds;
  std::memcpy(data.data(), &header, sizeof header);
  std::memcpy(data.data() + sizeof header, rects.data(), rect_bytes);
  return OwnedRegion(ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()),
                                     reinterpret_cast<const RGNDATA*>(data.data())));
}

}  // namespace

SIZE scaled_size(const config::WindowSettings& settings, UINT dpi) {
  const config::DeviceSize size = config::window_scale(settings, dpi).size;
  return {size.width, size.height};
}

Result<std::unique_ptr<Win32Window>> Win32Window::create(const config::WindowSettings& settings,
                                                         WindowHooks hooks) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  std::unique_ptr<Win32Window> self(new Win32Window(settings, std::move(hooks)));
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
  const UINT dpi = dpi_at({area.left, area.top});
  const SIZE size = scaled_size(settings, dpi);
  self->dpi_ = dpi;  // creation's WM_SIZE gives the window its card region at this DPI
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
  // Without activation: a widget started at login must not take the keyboard from what the user
  // is typing in. A click on it activates it as on any window.
  ShowWindow(window_, SW_SHOWNOACTIVATE);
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
  // A tap whose release came before this call: a move started now would wait for a release that
  // has already happened, and the window would follow the pointer until the next click. There
  // is nothing to move, which is not a failure.
  if (!primary_button_down()) return Status::success();
  POINT cursor{};
  if (!GetCursorPos(&cursor)) {
    return Status::failure("cannot read the pointer position: " + last_error_text());
  }
  if (!PostMessageW(window_, start_move_message, 0, MAKELPARAM(cursor.x, cursor.y))) {
    return Status::failure("cannot start the move: " + last_error_text());
  }
  return Status::success();
}

void Win32Window::start_move(LPARAM cursor) {
  // The release may have come while the request waited in the queue: asked again, just before
  // the move starts.
  if (!primary_button_down()) return;
  ReleaseCapture();
  // A press on the caption, as the system sees it: it moves the window until the button is up.
  DefWindowProcW(window_, WM_NCLBUTTONDOWN, HTCAPTION, cursor);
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

void Win32Window::fit_region() {
  // The page paints nothing outside the card, but transparent pixels still take clicks: only the
  // card's shape is the window's, so clicks in the margin reach what lies beneath, and a view that
  // ever lost its transparency would still show a card rather than an opaque box.
  if (!window_ || !settings_.transparent) return;
  RECT client{};
  if (!GetClientRect(window_, &client)) return;
  OwnedRegion region = card_region(settings_, client.right, client.bottom, dpi_);
  // The window owns a region it accepted; one it refused is still ours to free.
  if (SetWindowRgn(window_, region.get(), TRUE)) region.release();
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
    case start_move_message:
      start_move(l);
      return 0;
    case WM_MOVE: {
      const auto before = last_position_;
      record_position();
      if (reporting_moves_ && hooks_.moved && last_position_ && last_position_ != before) {
        hooks_.moved(last_position_->x, last_position_->y);
      }
      return 0;
    }
    case WM_SIZE:
      fit_region();
      return 0;
    case WM_DPICHANGED: {
      // Keep 460 x 194 logical pixels on the new monitor, where the system suggests; the card's
      // region follows with the resize.
      dpi_ = LOWORD(w) ? LOWORD(w) : 96;
      const auto* suggested = reinterpret_cast<const RECT*>(l);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      fit_region();  // also when the size stayed the same
      return 0;
    }
    case WM_DISPLAYCHANGE:
      // The window-state rules keep the card in view of the monitors there are now.
      if (hooks_.monitors_changed) hooks_.monitors_changed();
      return 0;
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
