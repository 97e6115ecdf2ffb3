# Build steps that turn resource files into an embedded resource table
# (Core/CResourceTable.h). Needs the host tools ondalis_dsc (data-set
# compiler) and ondalis_embed (table generator) defined in tools/.
#
#   ondalis_compile_data_set(<xml source> <compiled output>)
#       Adds the rule that compiles one data set.
#
#   ondalis_add_resource_table(<target> SYMBOL <symbol>
#                              [DIRECTORY <folder> [EXCLUDE <path> ...]]
#                              [RESOURCES <name> <file> [<name> <file> ...]])
#       Adds to <target> (defined in the calling directory) a generated
#       source that defines "extern const CResourceTableEntry <symbol>[]".
#       DIRECTORY embeds every file below the folder under its path relative
#       to the folder ("SharedData.xml", "Gfx/Fonts/base.fnt"), except
#       README.md, hidden files and what EXCLUDE names (a relative file path,
#       or a folder and everything below it); RESOURCES adds files under
#       explicit names (generated files too: their rule must be defined in
#       the calling directory),
#       in the order given, after those of the folder. Files ending in ".xml"
#       are data-set sources: they are compiled and the compiled bytes are
#       embedded under the source's name.

function(ondalis_compile_data_set source output)
  get_filename_component(outputDir "${output}" DIRECTORY)
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${outputDir}"
    COMMAND ondalis_dsc "${source}" "${output}"
    DEPENDS ondalis_dsc "${source}"
    COMMENT "Compiling data set ${source}"
    VERBATIM)
endfunction()

function(ondalis_add_resource_table target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "SYMBOL;DIRECTORY" "RESOURCES;EXCLUDE")
  if(NOT ARG_SYMBOL)
    message(FATAL_ERROR "ondalis_add_resource_table(${target}): SYMBOL is required")
  endif()
  list(LENGTH ARG_RESOURCES resourceArgs)
  math(EXPR odd "${resourceArgs} % 2")
  if(odd)
    message(FATAL_ERROR "ondalis_add_resource_table(${target}): RESOURCES takes pairs of name and file")
  endif()

  set(names "")
  set(files "")
  if(ARG_DIRECTORY)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS LIST_DIRECTORIES false RELATIVE "${ARG_DIRECTORY}" "${ARG_DIRECTORY}/*")
    list(SORT found)
    foreach(relative IN LISTS found)
      if(relative STREQUAL "README.md" OR relative MATCHES "(^|/)\\.")
        continue()
      endif()
      set(excluded FALSE)
      foreach(skip IN LISTS ARG_EXCLUDE)
        string(LENGTH "${skip}/" skipLength)
        string(SUBSTRING "${relative}" 0 ${skipLength} head)
        if(relative STREQUAL skip OR head STREQUAL "${skip}/")
          set(excluded TRUE)
        endif()
      endforeach()
      if(excluded)
        continue()
      endif()
      list(APPEND names "${relative}")
      list(APPEND files "${ARG_DIRECTORY}/${relative}")
    endforeach()
  endif()
  while(ARG_RESOURCES)
    list(POP_FRONT ARG_RESOURCES name file)
    get_filename_component(file "${file}" ABSOLUTE)
    list(APPEND names "${name}")
    list(APPEND files "${file}")
  endwhile()

  set(workDir "${CMAKE_CURRENT_BINARY_DIR}/${target}-resources")
  set(listText "")
  set(depends "")
  set(index 0)
  foreach(name file IN ZIP_LISTS names files)
    if(file MATCHES "\\.xml$")
      set(compiled "${workDir}/${index}-compiled.bin")
      ondalis_compile_data_set("${file}" "${compiled}")
      set(file "${compiled}")
    endif()
    string(APPEND listText "${name}\t${file}\n")
    list(APPEND depends "${file}")
    math(EXPR index "${index} + 1")
  endforeach()

  set(listFile "${workDir}/resources.txt")
  set(generated "${workDir}/${ARG_SYMBOL}.cpp")
  file(CONFIGURE OUTPUT "${listFile}" CONTENT "${listText}" @ONLY)
  add_custom_command(
    OUTPUT "${generated}"
    COMMAND ondalis_embed "${generated}" "${ARG_SYMBOL}" "${listFile}"
    DEPENDS ondalis_embed "${listFile}" ${depends}
    COMMENT "Embedding resources of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${generated}")
endfunction()
