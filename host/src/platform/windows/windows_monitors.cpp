#include "platform/windows/windows_monitors.hpp"

#include <windows.h>
// After windows.h.
#include <shellscalingapi.h>

#include <cstdint>
#include <vector>

namespace zentick::platform::windows {
namespace {

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (GetMonitorInfoW(monitor, &info)) {
    const RECT& r = info.rcMonitor;
    UINT dpi_x = 0;
    UINT dpi_y = 0;
    // The widget's size on this monitor follows its DPI; one that cannot be read counts as 96.
    if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) || dpi_x == 0) {
      dpi_x = 96;
    }
    if (r.right > r.left && r.bottom > r.top) {
      reinterpret_cast<std::vector<PhysicalRect>*>(list)->push_back(
          {r.left, r.top, static_cast<std::uint32_t>(r.right - r.left),
           static_cast<std::uint32_t>(r.bottom - r.top), dpi_x / 96.0});
    }
  }
  return TRUE;
}

}  // namespace

std::vector<PhysicalRect> WindowsMonitors::connected() const {
  std::vector<PhysicalRect> monitors;
  EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&monitors));
  return monitors;
}

}  // namespace zentick::platform::windows
