#include "platform/windows/windows_monitors.hpp"

#include <windows.h>

#include <cstdint>
#include <vector>

namespace zentick::platform::windows {
namespace {

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (GetMonitorInfoW(monitor, &info)) {
    const RECT& r = info.rcMonitor;
    if (r.right > r.left && r.bottom > r.top) {
      reinterpret_cast<std::vector<PhysicalRect>*>(list)->push_back(
          {r.left, r.top, static_cast<std::uint32_t>(r.right - r.left),
           static_cast<std::uint32_t>(r.bottom - r.top)});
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
