# Dependencies of the mingw-w64 cross build. Debian packages none of them for mingw: the
# header-only ones are copied out of the Linux include tree (never put /usr/include itself on the
# cross compiler's path: its C library headers would shadow mingw's), Brotli and GoogleTest are
# compiled from source with the cross toolchain.

# Windows 10 API level, and no min/max macros leaking from windows.h into code that includes Asio.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NTDDI_VERSION=0x0A000000 NOMINMAX
                        WIN32_LEAN_AND_MEAN UNICODE _UNICODE)

set(ZENTICK_HEADER_ONLY_DIR ${CMAKE_BINARY_DIR}/deps/include)
function(zentick_copy_headers)
  foreach(item IN LISTS ARGN)
    if(NOT EXISTS /usr/include/${item})
      message(FATAL_ERROR "/usr/include/${item} is missing: run scripts/setup windows")
    endif()
    file(COPY /usr/include/${item} DESTINATION ${ZENTICK_HEADER_ONLY_DIR})
  endforeach()
endfunction()
zentick_copy_headers(nlohmann asio asio.hpp)

add_library(zentick_nlohmann_json INTERFACE)
target_include_directories(zentick_nlohmann_json SYSTEM INTERFACE ${ZENTICK_HEADER_ONLY_DIR})
add_library(nlohmann_json::nlohmann_json ALIAS zentick_nlohmann_json)

add_library(zentick_asio INTERFACE)
target_include_directories(zentick_asio SYSTEM INTERFACE ${ZENTICK_HEADER_ONLY_DIR})
target_compile_definitions(zentick_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(zentick_asio INTERFACE Threads::Threads ws2_32 mswsock)

# Brotli from Debian's source package (scripts/setup windows unpacks it).
set(ZENTICK_BROTLI_SOURCE_DIR ${PROJECT_SOURCE_DIR}/build/deps/brotli
    CACHE PATH "Brotli source tree for the cross build")
if(NOT EXISTS ${ZENTICK_BROTLI_SOURCE_DIR}/c/include/brotli/decode.h)
  message(FATAL_ERROR "No Brotli sources in ${ZENTICK_BROTLI_SOURCE_DIR}: run scripts/setup windows")
endif()
file(GLOB brotli_sources ${ZENTICK_BROTLI_SOURCE_DIR}/c/common/*.c ${ZENTICK_BROTLI_SOURCE_DIR}/c/dec/*.c
     ${ZENTICK_BROTLI_SOURCE_DIR}/c/enc/*.c)
add_library(zentick_brotli STATIC ${brotli_sources})
target_include_directories(zentick_brotli SYSTEM PUBLIC ${ZENTICK_BROTLI_SOURCE_DIR}/c/include)
add_library(PkgConfig::BROTLI ALIAS zentick_brotli)

if(ZENTICK_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  include(GoogleTest)
  enable_testing()
endif()
