# SPDX-License-Identifier: Apache-2.0
# Cross build for 32-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-i686). The default
# i686-w64-mingw32-g++ is the win32-threads variant: no std::thread or std::mutex, on purpose, so
# that the Windows build depends on nothing but the system DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(FLASHMOOR_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${FLASHMOOR_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${FLASHMOOR_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${FLASHMOOR_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${FLASHMOOR_MINGW_PREFIX}-objdump)

# Libraries and headers come from the MinGW sysroot only; programs are the build host's.
set(CMAKE_FIND_ROOT_PATH /usr/${FLASHMOOR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
