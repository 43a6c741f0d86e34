# The Windows program: Win32 backends, resources, and the entry point.
enable_language(RC)

# Windows Runtime headers: mingw's foundation header does not compile as C++ with g++ 12, and no
# geolocation header exists, so both are generated with Wine's widl: the foundation from Wine's
# IDL files, the geolocation subset from the project's own IDL.
find_program(ZENTICK_WIDL widl REQUIRED)
set(wine_idl_dir /usr/include/wine/wine/windows)
set(winrt_dir ${CMAKE_CURRENT_BINARY_DIR}/winrt)
set(winrt_headers)
function(zentick_widl idl header)
  add_custom_command(
    OUTPUT ${winrt_dir}/${header}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${winrt_dir}
    COMMAND ${ZENTICK_WIDL} --winrt -I${wine_idl_dir} -h -o ${winrt_dir}/${header} ${idl}
    DEPENDS ${idl}
    VERBATIM)
endfunction()
foreach(name windowscontracts eventtoken hstring inspectable asyncinfo windows.foundation.collections)
  zentick_widl(${wine_idl_dir}/${name}.idl ${name}.h)
  list(APPEND winrt_headers ${winrt_dir}/${name}.h)
endforeach()
# Wine 10's foundation declares IReference<boolean> beside IReference<BYTE>; in C++ both are
# IReference<unsigned char>, defined twice. The copy leaves out the boolean one, which the program
# does not use (Wine 8's file declares neither twice, and is taken as it is).
file(READ ${wine_idl_dir}/windows.foundation.idl foundation_idl)
set(boolean_reference "interface Windows.Foundation.IReference<boolean>;")
if(foundation_idl MATCHES "IReference<BYTE>;" AND foundation_idl MATCHES "IReference<boolean>;")
  string(REPLACE "${boolean_reference}" "/* ${boolean_reference} is IReference<BYTE> in C++ */"
                 foundation_idl "${foundation_idl}")
endif()
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/idl/windows.foundation.idl CONTENT "${foundation_idl}"
     @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${wine_idl_dir}/windows.foundation.idl)
zentick_widl(${CMAKE_CURRENT_BINARY_DIR}/idl/windows.foundation.idl windows.foundation.h)
list(APPEND winrt_headers ${winrt_dir}/windows.foundation.h)
zentick_widl(${CMAKE_CURRENT_SOURCE_DIR}/src/platform/windows/idl/zentick.geolocation.idl
             zentick.geolocation.h)
list(APPEND winrt_headers ${winrt_dir}/zentick.geolocation.h)
add_custom_target(zentick_winrt_headers DEPENDS ${winrt_headers})
set(ZENTICK_WINRT_INCLUDE_DIR ${winrt_dir})

# The WebView2 SDK: restored by scripts/setup into build/deps/webview2, or unpacked by hand from
# the NuGet package anywhere ZENTICK_WEBVIEW2_ROOT points. Without it the program builds with no
# web view and says so when it starts.
if(DEFINED ENV{ZENTICK_WEBVIEW2_ROOT})
  set(webview2_default_root $ENV{ZENTICK_WEBVIEW2_ROOT})
else()
  set(webview2_default_root ${PROJECT_SOURCE_DIR}/build/deps/webview2)
endif()
set(ZENTICK_WEBVIEW2_ROOT ${webview2_default_root}
    CACHE PATH "Unpacked Microsoft.Web.WebView2 package (holds build/native/include/WebView2.h)")
set(ZENTICK_WEBVIEW2_HEADER ${ZENTICK_WEBVIEW2_ROOT}/build/native/include/WebView2.h)
set(ZENTICK_WEBVIEW2_LOADER)
# Newer packages keep the loader beside the headers, older ones under runtimes/.
foreach(candidate build/native/x64/WebView2Loader.dll runtimes/win-x64/native/WebView2Loader.dll)
  if(NOT ZENTICK_WEBVIEW2_LOADER AND EXISTS ${ZENTICK_WEBVIEW2_ROOT}/${candidate})
    set(ZENTICK_WEBVIEW2_LOADER ${ZENTICK_WEBVIEW2_ROOT}/${candidate})
  endif()
endforeach()
# The install rules (at the top level) ship the same loader.
set(ZENTICK_WEBVIEW2_LOADER ${ZENTICK_WEBVIEW2_LOADER} PARENT_SCOPE)
if(EXISTS ${ZENTICK_WEBVIEW2_HEADER} AND ZENTICK_WEBVIEW2_LOADER)
  set(ZENTICK_HAS_WEBVIEW2 ON)
  message(STATUS "WebView2 SDK: ${ZENTICK_WEBVIEW2_ROOT}")
else()
  set(ZENTICK_HAS_WEBVIEW2 OFF)
  message(STATUS "WebView2 SDK not found in ${ZENTICK_WEBVIEW2_ROOT}: building without a web view")
endif()

file(GLOB windows_sources CONFIGURE_DEPENDS src/platform/windows/*.cpp)
if(ZENTICK_HAS_WEBVIEW2)
  file(GLOB webview2_sources CONFIGURE_DEPENDS src/platform/windows/webview2/*.cpp)
  list(APPEND windows_sources ${webview2_sources})
else()
  list(APPEND windows_sources src/platform/windows/no_webview2/missing_web_view.cpp)
endif()
if(windows_sources)
  add_library(zentick_windows STATIC ${windows_sources})
  add_dependencies(zentick_windows zentick_winrt_headers)
  # Ahead of mingw's own inspectable.h and friends.
  target_include_directories(zentick_windows SYSTEM PRIVATE ${winrt_dir})
  target_link_libraries(zentick_windows PUBLIC zentick_core winhttp ws2_32 ole32 shell32 uuid
                                               user32 gdi32 advapi32 shcore runtimeobject bcrypt)
  zentick_warnings(zentick_windows)
  if(ZENTICK_HAS_WEBVIEW2)
    # The SDK header only: the loader DLL is loaded at run time, never linked, so the program
    # still starts (and can say what is missing) on a machine without it.
    target_include_directories(
      zentick_windows SYSTEM PUBLIC ${ZENTICK_WEBVIEW2_ROOT}/build/native/include
                                    ${CMAKE_CURRENT_SOURCE_DIR}/src/platform/windows/webview2/sdk_shim)
    target_link_libraries(zentick_windows PUBLIC shlwapi)
    target_compile_definitions(zentick_windows PUBLIC ZENTICK_HAS_WEBVIEW2=1)
    # The runtime version this SDK targets, which the SDK's own options helper tells the loader.
    file(STRINGS ${ZENTICK_WEBVIEW2_ROOT}/build/native/include/WebView2EnvironmentOptions.h
         target_line REGEX "define CORE_WEBVIEW_TARGET_PRODUCT_VERSION")
    if(NOT target_line MATCHES "L\"([0-9.]+)\"")
      message(FATAL_ERROR "No CORE_WEBVIEW_TARGET_PRODUCT_VERSION in the WebView2 SDK")
    endif()
    target_compile_definitions(zentick_windows PRIVATE
                               ZENTICK_WEBVIEW2_TARGET_VERSION="${CMAKE_MATCH_1}")
  endif()
endif()

# Icon group: every size rasterised from the one drawing at build time, packed as 32-bit images.
find_program(ZENTICK_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ZENTICK_ICOTOOL icotool REQUIRED)
set(icon_svg ${CMAKE_CURRENT_SOURCE_DIR}/icons/zentick.svg)
set(icon_dir ${CMAKE_CURRENT_BINARY_DIR}/icons)
set(ZENTICK_ICON_FILE ${icon_dir}/zentick.ico)
set(icon_pngs)
foreach(size 16 24 32 48 64 256)
  set(png ${icon_dir}/zentick-${size}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dir}
    COMMAND ${ZENTICK_RSVG_CONVERT} --width ${size} --height ${size} --format png --output ${png}
            ${icon_svg}
    DEPENDS ${icon_svg}
    VERBATIM)
  list(APPEND icon_pngs ${png})
endforeach()
add_custom_command(
  OUTPUT ${ZENTICK_ICON_FILE}
  COMMAND ${ZENTICK_ICOTOOL} --create --output ${ZENTICK_ICON_FILE} ${icon_pngs}
  DEPENDS ${icon_pngs}
  COMMENT "Packing the icon group"
  VERBATIM)
add_custom_target(zentick_icon DEPENDS ${ZENTICK_ICON_FILE})

# Version resource and manifest, from the project's version.
set(ZENTICK_FILE_VERSION_DOTTED ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
set(ZENTICK_FILE_VERSION_COMMAS ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0)
set(ZENTICK_MANIFEST_FILE ${CMAKE_CURRENT_BINARY_DIR}/resources/zentick.manifest)
configure_file(resources/windows/zentick.manifest ${ZENTICK_MANIFEST_FILE} @ONLY)
configure_file(resources/windows/zentick.rc.in ${CMAKE_CURRENT_BINARY_DIR}/resources/zentick.rc @ONLY)
set(zentick_rc ${CMAKE_CURRENT_BINARY_DIR}/resources/zentick.rc)
set_source_files_properties(${zentick_rc} PROPERTIES OBJECT_DEPENDS
                            "${ZENTICK_ICON_FILE};${ZENTICK_MANIFEST_FILE}")

add_executable(zentick WIN32 src/app/main_windows.cpp ${zentick_rc})
add_dependencies(zentick zentick_icon)
target_link_libraries(zentick PRIVATE zentick_app zentick_assets)
if(TARGET zentick_windows)
  target_link_libraries(zentick PRIVATE zentick_windows)
endif()
zentick_warnings(zentick)
if(ZENTICK_HAS_WEBVIEW2)
  # Shipped beside the program, where the program looks for it.
  add_custom_command(
    TARGET zentick POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ZENTICK_WEBVIEW2_LOADER}
            $<TARGET_FILE_DIR:zentick>/WebView2Loader.dll
    VERBATIM)
endif()
