# SPDX-License-Identifier: Apache-2.0
# Finds every line of C++ source that changes PROC_PROF.Run_State: an assignment (plain or
# compound), an increment or decrement, or the field's address or a reference to it taken, which
# would let it be changed out of sight. SetRunState is the field's one writer.
#
#   cmake -DSCAN_DIR=<dir> -DWRITER=<file below dir> -P run_state_writes.cmake
#     fails unless the only such line below <dir> is the one in <file>.
#   cmake -DSCAN_FILE=<file> -P run_state_writes.cmake
#     the check's own test: fails unless the lines found are exactly those marked "// caught".
cmake_minimum_required(VERSION 3.25)

set(member "(\\.|->)[ \t]*Run_State")
set(patterns
  "${member}[ \t]*([-+*/%&|^]|<<|>>)?=([^=]|$)"
  "${member}[ \t]*(\\+\\+|--)"
  "(\\+\\+|--)[ \t]*[A-Za-z_][A-Za-z0-9_]*${member}"
  "(^|[^&])&[ \t]*[A-Za-z_][A-Za-z0-9_]*${member}"
  "&[ \t]*[A-Za-z_][A-Za-z0-9_]*[ \t]*=[ \t]*[A-Za-z_][A-Za-z0-9_]*${member}")

# Appends "\n  <name>:<line>: <text>" to the text `out` for each changing line of `file`. The
# lines are kept as text, not as a list, so that their semicolons stay.
function(find_writes file name out)
  file(STRINGS ${file} lines)
  set(found "${${out}}")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    foreach(pattern IN LISTS patterns)
      if(line MATCHES "${pattern}")
        string(APPEND found "\n  ${name}:${number}: ${line}")
        break()
      endif()
    endforeach()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

if(DEFINED SCAN_FILE)
  set(found "")
  find_writes(${SCAN_FILE} line found)
  file(STRINGS ${SCAN_FILE} lines)
  set(expected "")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "// caught$")
      string(APPEND expected "\n  line:${number}: ${line}")
    endif()
  endforeach()
  if(NOT found STREQUAL expected)
    message(FATAL_ERROR "Found:${found}\nexpected:${expected}")
  endif()
  return()
endif()

if(NOT DEFINED SCAN_DIR OR NOT DEFINED WRITER)
  message(FATAL_ERROR "Give SCAN_DIR and WRITER, or SCAN_FILE")
endif()
file(GLOB_RECURSE sources RELATIVE ${SCAN_DIR} ${SCAN_DIR}/*.cpp ${SCAN_DIR}/*.h)
list(SORT sources)
set(outside "")
set(inside "")
foreach(source IN LISTS sources)
  if(source STREQUAL WRITER)
    find_writes(${SCAN_DIR}/${source} ${source} inside)
  else()
    find_writes(${SCAN_DIR}/${source} ${source} outside)
  endif()
endforeach()
# The writer's file holds exactly one change: the one inside SetRunState.
string(REGEX MATCHALL "\n  " inside_lines "${inside}")
list(LENGTH inside_lines inside_count)
if(NOT outside STREQUAL "" OR NOT inside_count EQUAL 1)
  message(FATAL_ERROR "Run_State is changed only by SetRunState (${WRITER}); call it instead. "
                      "Lines that change the field:${inside}${outside}")
endif()
