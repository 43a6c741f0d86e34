find_package(Threads REQUIRED)

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsDependencies.cmake)
  return()
endif()

find_package(nlohmann_json 3.10 REQUIRED)
find_package(PkgConfig REQUIRED)

# Asio is header-only; standalone, without Boost.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(zentick_asio INTERFACE)
target_include_directories(zentick_asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
target_compile_definitions(zentick_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(zentick_asio INTERFACE Threads::Threads)

pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec libbrotlienc)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
  pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
  pkg_check_modules(GEOCLUE REQUIRED IMPORTED_TARGET libgeoclue-2.0)
  pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
  pkg_check_modules(WAYLAND REQUIRED IMPORTED_TARGET wayland-client)
  pkg_check_modules(GTK_LAYER_SHELL REQUIRED IMPORTED_TARGET gtk-layer-shell-0)
endif()

if(ZENTICK_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  enable_testing()
endif()
