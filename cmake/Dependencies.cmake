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
# Asio 1.22 (Debian 12) looks for clang's coroutines only in libc++'s <experimental/coroutine>,
# so clang with libstdc++, which has the standard ones, would get no co_spawn: tell it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_INCLUDES ${ASIO_INCLUDE_DIR})
  set(CMAKE_REQUIRED_DEFINITIONS -DASIO_STANDALONE)
  set(CMAKE_REQUIRED_FLAGS -std=c++20)
  check_cxx_source_compiles([=[
#include <coroutine>
#include <asio/detail/config.hpp>
#if defined(__cpp_impl_coroutine) && !defined(ASIO_HAS_CO_AWAIT)
#error asio misses the standard coroutines
#endif
int main() {}
]=] ZENTICK_ASIO_FINDS_COROUTINES)
  unset(CMAKE_REQUIRED_INCLUDES)
  unset(CMAKE_REQUIRED_DEFINITIONS)
  unset(CMAKE_REQUIRED_FLAGS)
  if(NOT ZENTICK_ASIO_FINDS_COROUTINES)
    target_compile_definitions(zentick_asio INTERFACE ASIO_HAS_CO_AWAIT=1)
  endif()
endif()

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
