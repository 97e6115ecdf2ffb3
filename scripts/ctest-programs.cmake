# The test programs of a build folder as CTest knows them, for
# scripts/run-test.sh, read from the folder's CTest files (CTestTestfile.cmake
# and the files GoogleTest's discovery writes), built or not:
#
#   cmake -DBUILD=<build folder> -DPROGRAM=<name> -DOUT=<file> -P ctest-programs.cmake
#
# A program is an executable of <build folder>/tests that a CTest entry runs
# (a discovered program not built yet shows as the entry
# "<program>_NOT_BUILT"). Writes to OUT, a line each:
#   program <TAB> <name>    every such program, once, in CTest's order;
#   env <TAB> VAR=value     the ENVIRONMENT of the first entry that runs
#                           PROGRAM, one line per variable;
#   dir <TAB> <folder>      that entry's WORKING_DIRECTORY.
# Every entry of a program gets the same environment from tests/CMakeLists.txt
# (but for its share of the cases): any one of them gives it.
cmake_minimum_required(VERSION 3.25)

file(REAL_PATH "${BUILD}/tests" ONDALIS_TESTS_DIR)
file(WRITE "${OUT}" "")
set(ONDALIS_PROGRAMS "")
set(ONDALIS_ENTRY "")

# CTest's commands, as the files use them.
function(add_test name)
  set(command "${ARGV1}")
  if(command MATCHES "^[^/]+_NOT_BUILT$")
    string(REGEX REPLACE "_NOT_BUILT$" "" program "${command}")
  elseif(IS_ABSOLUTE "${command}")
    get_filename_component(folder "${command}" DIRECTORY)
    file(REAL_PATH "${folder}" folder)
    if(NOT folder STREQUAL ONDALIS_TESTS_DIR)
      return()
    endif()
    get_filename_component(program "${command}" NAME)
  else()
    return()
  endif()
  if(NOT program IN_LIST ONDALIS_PROGRAMS)
    set(ONDALIS_PROGRAMS ${ONDALIS_PROGRAMS} ${program} PARENT_SCOPE)
    file(APPEND "${OUT}" "program\t${program}\n")
  endif()
  if(program STREQUAL PROGRAM AND ONDALIS_ENTRY STREQUAL "" AND NOT command MATCHES "_NOT_BUILT$")
    set(ONDALIS_ENTRY "${name}" PARENT_SCOPE)
  endif()
endfunction()

function(set_tests_properties)
  if(ONDALIS_ENTRY STREQUAL "")
    return()
  endif()
  set(names "")
  set(i 0)
  while(i LESS ARGC AND NOT "${ARGV${i}}" STREQUAL "PROPERTIES")
    list(APPEND names "${ARGV${i}}")
    math(EXPR i "${i} + 1")
  endwhile()
  if(NOT ONDALIS_ENTRY IN_LIST names)
    return()
  endif()
  math(EXPR i "${i} + 1")
  while(i LESS ARGC)
    math(EXPR v "${i} + 1")
    set(value "${ARGV${v}}")
    if("${ARGV${i}}" STREQUAL "ENVIRONMENT")
      foreach(variable IN LISTS value)
        file(APPEND "${OUT}" "env\t${variable}\n")
      endforeach()
    elseif("${ARGV${i}}" STREQUAL "WORKING_DIRECTORY")
      file(APPEND "${OUT}" "dir\t${value}\n")
    endif()
    math(EXPR i "${i} + 2")
  endwhile()
endfunction()

macro(subdirs)
  foreach(ONDALIS_SUBDIR ${ARGN})
    ondalis_read_ctest_file("${CMAKE_CURRENT_LIST_DIR}/${ONDALIS_SUBDIR}")
  endforeach()
endmacro()

function(set_directory_properties)
endfunction()

# Reads a folder's CTest file; its includes follow as in CTest.
macro(ondalis_read_ctest_file folder)
  if(EXISTS "${folder}/CTestTestfile.cmake")
    include("${folder}/CTestTestfile.cmake")
  endif()
endmacro()

ondalis_read_ctest_file("${BUILD}")
