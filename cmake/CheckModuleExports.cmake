# Run as a post-build step of the plug-in module:
#   cmake -DMODULE=<file> -DNM=<nm> -DEXPECTED="a;b;c"
#         [-DOBJDUMP=<objdump> -DFORBIDDEN="libfoo;libbar"] -P CheckModuleExports.cmake
# Fails the build when the module's defined dynamic symbols differ from the
# expected list, or when its dynamic section needs a library whose name
# starts with one of the forbidden prefixes (the build-time content
# libraries, which the plug-in must never load, and the libraries it loads
# only when it needs them).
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

if(OBJDUMP AND FORBIDDEN)
  execute_process(COMMAND "${OBJDUMP}" -p "${MODULE}" OUTPUT_VARIABLE headers RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "objdump failed on ${MODULE}")
  endif()
  string(REGEX MATCHALL "NEEDED[ \t]+[^\n]+" needed "${headers}")
  foreach(entry IN LISTS needed)
    string(REGEX REPLACE "^NEEDED[ \t]+" "" library "${entry}")
    foreach(prefix IN LISTS FORBIDDEN)
      string(FIND "${library}" "${prefix}" at)
      if(at EQUAL 0)
        message(FATAL_ERROR "${MODULE} needs ${library}: the plug-in must not link it")
      endif()
    endforeach()
  endforeach()
endif()
