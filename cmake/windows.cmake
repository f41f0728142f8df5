# The Windows x86-64 build (cross-built with mingw-w64, see
# cmake/toolchain-mingw-w64-x86_64.cmake): the platform layers of the native services
# with their Windows backends, the printing, LAN and local-server areas on top of them,
# the command table, the native runner, the GUI probe and the suites that run under
# wine64. The shell (window, tray, scheme, bridge) and the update download are not part
# of it: see docs/windows.md.
if(NOT CMAKE_CROSSCOMPILING)
  message(FATAL_ERROR "The Windows build is made with cmake/toolchain-mingw-w64-x86_64.cmake (scripts/build-win64).")
endif()
enable_language(RC)
find_package(Threads REQUIRED)

# Header-only libraries from the build machine, each exposed alone so that no other
# header of the Linux include folder reaches the cross compiler.
set(QV_WIN_HEADERS "${CMAKE_BINARY_DIR}/host-headers")
foreach(entry asio.hpp asio nlohmann)
  if(NOT EXISTS "/usr/include/${entry}")
    message(FATAL_ERROR "Missing /usr/include/${entry}: install libasio-dev and nlohmann-json3-dev (scripts/setup does this).")
  endif()
  file(MAKE_DIRECTORY "${QV_WIN_HEADERS}")
  file(CREATE_LINK "/usr/include/${entry}" "${QV_WIN_HEADERS}/${entry}" SYMBOLIC)
endforeach()
include_directories(SYSTEM "${QV_WIN_HEADERS}")

# Platform layers: the pure helpers shared with Linux and the Windows backends.
add_library(qv_platform STATIC
  src/platform/outside_text.cpp
  src/platform/windows_text.cpp
  src/platform/utf16.cpp
  src/platform/windows_command_line.cpp
  src/platform/windows_system_win.cpp
  src/platform/socket_win.cpp
  src/platform/spooler_win.cpp
  src/platform/process_win.cpp
  src/platform/local_server_win.cpp
  src/platform/installer_win.cpp)
target_include_directories(qv_platform PUBLIC "${CMAKE_SOURCE_DIR}/src")
target_link_libraries(qv_platform PUBLIC Threads::Threads ws2_32 winspool)
qv_warnings(qv_platform)
qv_unity(qv_platform)

# The command table and its runtime, without the shell.
add_library(qv_host STATIC src/lib/args.cpp src/lib/close.cpp src/lib/commands.cpp src/lib/runtime.cpp)
target_include_directories(qv_host PUBLIC "${CMAKE_SOURCE_DIR}/src")
target_link_libraries(qv_host PUBLIC Threads::Threads ws2_32 mswsock)
qv_warnings(qv_host)
qv_unity(qv_host)

add_subdirectory(src/printing)
add_subdirectory(src/lan)
add_subdirectory(src/localserver)
add_subdirectory(tools/native-runner)

if(QV_BUILD_TESTS)
  # GoogleTest from Debian's sources, built with the cross compiler.
  set(QV_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
  if(NOT EXISTS "${QV_GTEST_SOURCE}/CMakeLists.txt")
    message(FATAL_ERROR "Missing ${QV_GTEST_SOURCE}: install the Debian package 'googletest' (scripts/setup does this).")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory("${QV_GTEST_SOURCE}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
  enable_testing()
  add_subdirectory(tests/win)
endif()
