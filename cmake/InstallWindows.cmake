# The Windows layout: one flat folder, as the installer puts it under
# %LOCALAPPDATA%\Programs\Zentick and the zip holds it under Zentick\.
#   cpack -G "NSIS;ZIP" -B build/package     (in the build folder; see scripts/package windows)

set(zentick_node_modules ${PROJECT_SOURCE_DIR}/node_modules)
set(zentick_windows_packaging_dir ${PROJECT_SOURCE_DIR}/packaging/windows)
install(TARGETS zentick RUNTIME DESTINATION .)

# The loader the build found in the WebView2 SDK (host/windows.cmake) ships beside the program.
if(ZENTICK_WEBVIEW2_LOADER)
  install(FILES ${ZENTICK_WEBVIEW2_LOADER} DESTINATION .)
  install(FILES ${ZENTICK_WEBVIEW2_ROOT}/LICENSE.txt DESTINATION licences
          RENAME WebView2-SDK-LICENSE.txt)
  install(FILES ${ZENTICK_WEBVIEW2_ROOT}/NOTICE.txt DESTINATION licences
          RENAME WebView2-SDK-NOTICE.txt)
else()
  # A build without the SDK still installs; scripts/package refuses to package it.
  message(STATUS "No WebView2 SDK in ${ZENTICK_WEBVIEW2_ROOT}: the install has no WebView2Loader.dll")
endif()

install(FILES ${zentick_node_modules}/@fontsource/jetbrains-mono/LICENSE DESTINATION licences
        RENAME JetBrainsMono-OFL.txt)
install(FILES ${zentick_node_modules}/dseg/DSEG-LICENSE.txt DESTINATION licences
        RENAME DSEG-OFL.txt)
install(FILES ${zentick_node_modules}/lunar-javascript/LICENSE DESTINATION licences
        RENAME lunar-javascript-MIT.txt)

# The installer comes from the project's own NSIS script (packaging/windows/NSIS.template.in): it
# must start with the 64-bit target, installs for the current user only, and cleans up the
# start-at-login values on removal. The file names per generator are in CPackOptions.cmake.
set(CPACK_GENERATOR "NSIS;ZIP")
set(CPACK_PACKAGE_NAME Zentick)
set(CPACK_PACKAGE_VENDOR "Zentick")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop clock widget with the Chinese lunar calendar")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Zentick)
set(CPACK_STRIP_FILES ON)
set(CPACK_MODULE_PATH ${zentick_windows_packaging_dir})
set(CPACK_PROJECT_CONFIG_FILE ${zentick_windows_packaging_dir}/CPackOptions.cmake)
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
set(CPACK_ZENTICK_ICON ${PROJECT_BINARY_DIR}/host/icons/zentick.ico)
set(CPACK_ZENTICK_APP_ID com.zentick.desktop-clock)
# The oldest WebView2 Runtime the program accepts, from the one line the program itself is
# built with: the installer warns below it.
file(STRINGS ${PROJECT_SOURCE_DIR}/host/src/platform/windows/webview2/runtime_version.hpp
     minimum_line REGEX "define ZENTICK_WEBVIEW2_MINIMUM_RUNTIME")
if(NOT minimum_line MATCHES "L\"([0-9.]+)\"")
  message(FATAL_ERROR "No ZENTICK_WEBVIEW2_MINIMUM_RUNTIME in runtime_version.hpp")
endif()
set(CPACK_ZENTICK_WEBVIEW2_MINIMUM ${CMAKE_MATCH_1})
include(CPack)
