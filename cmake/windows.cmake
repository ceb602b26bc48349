# SPDX-License-Identifier: Apache-2.0
# Settings for the Windows build (cmake/toolchain-mingw.cmake, preset "windows").
#
# Every program is linked statically, so that it imports nothing but system DLLs (the test
# "windows_imports" holds each program to FLASHMOOR_WIN32_ALLOWED_DLLS). Code for Windows uses no
# std::thread or std::mutex: the compiler is the win32-threads MinGW, which has neither.
#
#   flashmoor_windows_program(<target> [GUI] [AS_ON_98])
#       Marks <target> as a Windows program: GUI gives it the GUI subsystem (WinMain, no console),
#       and its imports are checked by "windows_imports" (DLLs) and "windows_imports_98" (each
#       function against what Windows 98 implements). A console program (arj32, the Windows
#       test programs) leaves GUI out. AS_ON_98 also builds <target>_as_on_98, the same program
#       in <build>/tests/as-on-98 with the functions that 98 may offer only as failing stubs
#       failing (tests/windows/as_on_98).
#   FLASHMOOR_WIN32_SYSTEM_LIBS
#       The system libraries a program may link (link them by these names, e.g. ws2_32).
#   FLASHMOOR_HOST_BIN
#       The bin directory of a build for this host (preset "default"): the Wine tests use its
#       flashmoor-mkpkg, arj32 and flashmoor-devsim.

enable_language(RC)

# Windows XP is the newest API level the tool may use; older systems are tested under Wine.
target_compile_definitions(flashmoor_options INTERFACE WINVER=0x0501 _WIN32_WINNT=0x0501)
# No link time in the PE header either, so that the same sources give the same programs.
target_link_options(flashmoor_options INTERFACE -static -Wl,--no-insert-timestamp)

# No thread library: linking Threads::Threads is harmless and adds nothing.
if(NOT TARGET Threads::Threads)
  add_library(Threads::Threads INTERFACE IMPORTED)
endif()

set(FLASHMOOR_WIN32_SYSTEM_LIBS kernel32 user32 gdi32 comctl32 advapi32 wsock32 ws2_32 winmm)
# What a program may import; msvcrt is MinGW's C runtime.
set(FLASHMOOR_WIN32_ALLOWED_DLLS ${FLASHMOOR_WIN32_SYSTEM_LIBS} msvcrt)

set(FLASHMOOR_HOST_BIN "${CMAKE_BINARY_DIR}/../default/bin"
    CACHE PATH "bin directory of a host build whose tools the Windows tests use")

# Every program carries the wide-character functions that the MinGW-w64 runtime calls, made of
# the ANSI ones: the 9x family has them only as stubs that fail.
add_library(flashmoor_win9x_wide OBJECT
            ${PROJECT_SOURCE_DIR}/src/platform/win32/runtime/wide_on_9x.cpp)
target_link_libraries(flashmoor_win9x_wide PRIVATE flashmoor_options)
# The test builds "as on 98": what a Windows 98 computer may offer only in a form that fails
# fails there too (tests/windows/as_on_98).
add_library(flashmoor_as_on_98_stubs OBJECT ${PROJECT_SOURCE_DIR}/tests/windows/as_on_98/as_on_98.cpp)
target_link_libraries(flashmoor_as_on_98_stubs PRIVATE flashmoor_options)

function(flashmoor_windows_program target)
  cmake_parse_arguments(P "GUI;AS_ON_98" "" "" ${ARGN})
  if(P_GUI)
    set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
  endif()
  target_link_libraries(${target} PRIVATE flashmoor_win9x_wide)
  set_property(GLOBAL APPEND PROPERTY FLASHMOOR_WINDOWS_PROGRAMS ${target})
  if(P_AS_ON_98)
    # The same program linked with the failing versions, under its own name in tests/as-on-98.
    get_target_property(sources ${target} SOURCES)
    get_target_property(libs ${target} LINK_LIBRARIES)
    get_target_property(name ${target} OUTPUT_NAME)
    if(NOT name)
      set(name ${target})
    endif()
    add_executable(${target}_as_on_98 ${sources})
    target_link_libraries(${target}_as_on_98 PRIVATE ${libs} flashmoor_as_on_98_stubs)
    set_target_properties(${target}_as_on_98 PROPERTIES OUTPUT_NAME ${name}
                          WIN32_EXECUTABLE ${P_GUI}
                          RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/as-on-98)
  endif()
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
