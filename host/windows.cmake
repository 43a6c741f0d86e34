# The Windows program: Win32 backends, resources, and the entry point.
file(GLOB windows_sources CONFIGURE_DEPENDS src/platform/windows/*.cpp)
if(windows_sources)
  add_library(zentick_windows STATIC ${windows_sources})
  target_link_libraries(zentick_windows PUBLIC zentick_core)
  zentick_warnings(zentick_windows)
endif()
