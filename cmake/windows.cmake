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

set(FLASHMOOR_WIN32_SYSTEM_LIBS kernel32 user32 gdi32 comctl32 advapi32 wsock32 ws2_32)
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
