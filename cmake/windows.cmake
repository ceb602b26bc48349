# Settings for the Windows build (cmake/toolchain-mingw.cmake, preset "windows").
#
# Every program is linked statically, so that it imports nothing but system DLLs (the test
# "windows_imports" holds each program to FLASHMOOR_WIN32_ALLOWED_DLLS). Code for Windows uses no
# std::thread or std::mutex: the compiler is the win32-threads MinGW, which has neither.
#
#   flashmoor_windows_program(<target> [GUI])
#       Marks <target> as a Windows program: GUI gives it the GUI subsystem (WinMain, no console),
#       and its imports are checked by "windows_imports". A console program (arj32, the Windows
#       test programs) leaves GUI out.
#   FLASHMOOR_WIN32_SYSTEM_LIBS
#       The system libraries a program may link (link them by these names, e.g. ws2_32).
#   FLASHMOOR_HOST_BIN
#       The bin directory of a build for this host (preset "default"): the Wine tests use its
#       flashmoor-mkpkg, arj32 and flashmoor-devsim.

enable_language(RC)

# Windows XP is the newest API level the tool may use; older systems are tested under Wine.
target_compile_definitions(flashmoor_options INTERFACE WINVER=0x0501 _WIN32_WINNT=0x0501)
target_link_options(flashmoor_options INTERFACE -static)

# No thread library: linking Threads::Threads is harmless and adds nothing.
if(NOT TARGET Threads::Threads)
  add_library(Threads::Threads INTERFACE IMPORTED)
endif()

set(FLASHMOOR_WIN32_SYSTEM_LIBS kernel32 user32 gdi32 comctl32 advapi32 wsock32 ws2_32 winmm)
# What a program may import; msvcrt is MinGW's C runtime.
set(FLASHMOOR_WIN32_ALLOWED_DLLS ${FLASHMOOR_WIN32_SYSTEM_LIBS} msvcrt)

set(FLASHMOOR_HOST_BIN "${CMAKE_BINARY_DIR}/../default/bin"
    CACHE PATH "bin directory of a host build whose tools the Windows tests use")

function(flashmoor_windows_program target)
  cmake_parse_arguments(P "GUI" "" "" ${ARGN})
  if(P_GUI)
    set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
  endif()
  set_property(GLOBAL APPEND PROPERTY FLASHMOOR_WINDOWS_PROGRAMS ${target})
endfunction()

# GoogleTest for the Windows build, compiled from its sources (Debian's package googletest puts
# them in /usr/src/googletest). GoogleTest locks with the Windows primitives there; only its
# Notification is made of std::mutex, which this compiler lacks, so cmake/gtest_notification.h
# supplies one.
set(FLASHMOOR_GTEST_SOURCE_DIR "/usr/src/googletest"
    CACHE PATH "GoogleTest sources that the Windows build compiles for its test programs")

#   flashmoor_windows_gtest()
#       Makes GTest::gtest and GTest::gtest_main from FLASHMOOR_GTEST_SOURCE_DIR (once).
function(flashmoor_windows_gtest)
  if(TARGET GTest::gtest)
    return()
  endif()
  if(NOT EXISTS "${FLASHMOOR_GTEST_SOURCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "No GoogleTest sources in FLASHMOOR_GTEST_SOURCE_DIR="
                        "${FLASHMOOR_GTEST_SOURCE_DIR} (install the package googletest)")
  endif()
  set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
  set(gtest_disable_pthreads ON)
  set(BUILD_GMOCK OFF)
  set(INSTALL_GTEST OFF)
  add_subdirectory(${FLASHMOOR_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL
                   SYSTEM)
  target_compile_definitions(gtest PUBLIC GTEST_HAS_NOTIFICATION_=1
                             PRIVATE FLASHMOOR_GTEST_NOTIFICATION_BODY)
  target_compile_options(gtest PUBLIC -include ${PROJECT_SOURCE_DIR}/cmake/gtest_notification.h)
endfunction()
