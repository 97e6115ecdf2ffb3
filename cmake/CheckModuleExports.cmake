# Run as a post-build step of the plug-in module:
#   cmake -DMODULE=<file> -DNM=<nm> -DEXPECTED="a;b;c" -P CheckModuleExports.cmake
# Fails the build when the module's defined dynamic symbols differ from the
# expected list.
execute_process(COMMAND "${NM}" -D --defined-only "${MODULE}"
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(found "")
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  string(REGEX MATCH "[^ ]+$" symbol "${line}")
  # Version nodes and the linker's own section symbols are no exports.
  string(REGEX MATCH "^[0-9a-fA-F]+ A " isAbsolute "${line}")
  if(isAbsolute)
    continue()
  endif()
  string(REGEX REPLACE "@.*$" "" symbol "${symbol}")
  list(APPEND found "${symbol}")
endforeach()
list(SORT found)
list(REMOVE_DUPLICATES found)
set(expected ${EXPECTED})
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "${MODULE} exports [${found}], expected exactly [${expected}]")
endif()
