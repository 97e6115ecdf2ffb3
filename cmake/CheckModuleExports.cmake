# Run as a post-build step of the plug-in module:
#   cmake -DMODULE=<file> -DNM=<nm> -DEXPECTED="a;b;c"
#         [-DOBJDUMP=<objdump> -DFORBIDDEN="libfoo;libbar" -DGLIBC_MAX=2.35] -P CheckModuleExports.cmake
# Fails the build when the module's defined dynamic symbols differ from the
# expected list, when its dynamic section needs a library whose name
# starts with one of the forbidden prefixes (the build-time content
# libraries, which the plug-in must never load, and the libraries it loads
# only when it needs them), or when it asks for a C library version newer
# than GLIBC_MAX (or one that is no release number).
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

if(OBJDUMP)
  execute_process(COMMAND "${OBJDUMP}" -p "${MODULE}" OUTPUT_VARIABLE headers RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "objdump failed on ${MODULE}")
  endif()
endif()

if(OBJDUMP AND GLIBC_MAX)
  # "Version References:" lists each library's versions the symbols ask for.
  string(REGEX MATCHALL "GLIBC_[A-Za-z0-9_.]+" versions "${headers}")
  list(REMOVE_DUPLICATES versions)
  foreach(version IN LISTS versions)
    string(REGEX REPLACE "^GLIBC_" "" number "${version}")
    if(NOT number MATCHES "^[0-9]+(\\.[0-9]+)*$" OR number VERSION_GREATER GLIBC_MAX)
      message(FATAL_ERROR "${MODULE} asks for ${version} of the C library: it must load with glibc ${GLIBC_MAX}")
    endif()
  endforeach()
endif()

if(OBJDUMP AND FORBIDDEN)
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
