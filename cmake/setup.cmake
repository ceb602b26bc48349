# SPDX-License-Identifier: Apache-2.0
# Compiler settings shared by every target, and the choice of platform backend.

add_library(flashmoor_options INTERFACE)
# The project version (CMakeLists.txt) is the one every program's --version prints.
target_compile_definitions(flashmoor_options INTERFACE "FLASHMOOR_VERSION=\"${PROJECT_VERSION}\"")
target_compile_options(flashmoor_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow
                       -Wconversion -Wno-sign-conversion)
# No path of the build machine in the programs (file names in assertions and debugging
# information): the same sources give the same programs wherever they were checked out or built.
# The build directory is mapped after the sources, as it may lie inside them.
target_compile_options(flashmoor_options INTERFACE
                       -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
                       -ffile-prefix-map=${CMAKE_BINARY_DIR}/=build/)
if(FLASHMOOR_WERROR)
  target_compile_options(flashmoor_options INTERFACE -Werror)
endif()
# g++ 12 at -O2 and above warns that std::string's operator+ with a character array "may
# overlap" (a known false -Wrestrict of its inlined char_traits copy); only optimised builds see
# it, and the debug builds keep the warning for real overlaps.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(flashmoor_options INTERFACE $<$<NOT:$<CONFIG:Debug>>:-Wno-restrict>)
endif()

if(FLASHMOOR_SANITIZE STREQUAL "address")
  target_compile_options(flashmoor_options INTERFACE -fsanitize=address,undefined
                         -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(flashmoor_options INTERFACE -fsanitize=address,undefined)
elseif(FLASHMOOR_SANITIZE STREQUAL "thread")
  target_compile_options(flashmoor_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(flashmoor_options INTERFACE -fsanitize=thread)
elseif(NOT FLASHMOOR_SANITIZE STREQUAL "")
  message(FATAL_ERROR "Unknown FLASHMOOR_SANITIZE value: ${FLASHMOOR_SANITIZE}")
endif()

# The platform backend is chosen once, here.
if(WIN32)
  set(FLASHMOOR_PLATFORM win32)
else()
  set(FLASHMOOR_PLATFORM posix)
endif()

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows.cmake)
else()
  find_package(Threads REQUIRED)
endif()
