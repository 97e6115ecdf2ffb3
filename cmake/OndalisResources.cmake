# Build steps that turn resource files into an embedded resource table
# (Core/CResourceTable.h), and the build-time content (fonts and image sets)
# that such a table can embed. Needs the host tools defined in tools/:
# ondalis_dsc (data-set compiler), ondalis_embed (table generator),
# ondalis_fontbake (font baking) and ondalis_isbuild (image-set building).
#
#   ondalis_compile_data_set(<xml source> <compiled output>)
#       Adds the rule that compiles one data set.
#
#   ondalis_bake_fonts(<content target> TABLE <font table> PREFIX <folder>)
#       Adds the target that bakes every font of the table (one per "font"
#       line) into "<folder>/<font name>.fnt". The font baker runs again
#       when the table, a face it read or the baker changes.
#
#   ondalis_build_image_set(<content target> MANIFEST <manifest> RESOURCE <name>)
#       Adds the target that builds one image set from its manifest, to be
#       embedded as <name>. It runs again when the manifest, an SVG file it
#       read or the builder changes.
#
#       Content names lie below "Gfx/" ("Gfx/Fonts/base.fnt"), without
#       empty, "." or ".." segments. A content target may be embedded into
#       tables of any folder (CONTENT below).
#
#   ondalis_add_resource_table(<target> SYMBOL <symbol>
#                              [DIRECTORY <folder> [EXCLUDE <path> ...]]
#                              [RESOURCES <name> <file> [<name> <file> ...]]
#                              [CONTENT <content target> ...])
#       Adds to <target> (defined in the calling directory) a generated
#       source that defines "extern const CResourceTableEntry <symbol>[]".
#       DIRECTORY embeds every file below the folder under its path relative
#       to the folder ("SharedData.xml", "Gfx/Fonts/base.fnt"), except
#       README.md, hidden files and what EXCLUDE names (a relative file path,
#       or a folder and everything below it); RESOURCES adds files under
#       explicit names (generated files too: their rule must be defined in
#       the calling directory),
#       in the order given, after those of the folder; CONTENT adds what the
#       content targets make, under their names, last. Files ending in ".xml"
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

# Stops the configuration when name is no content name.
function(ondalis_check_content_name name)
  string(REPLACE "/" ";" segments "${name}")
  list(GET segments 0 head)
  set(bad FALSE)
  foreach(segment IN LISTS segments)
    if(segment STREQUAL "" OR segment STREQUAL "." OR segment STREQUAL ".." OR segment MATCHES "\\\\")
      set(bad TRUE)
    endif()
  endforeach()
  if(bad OR NOT head STREQUAL "Gfx" OR name MATCHES "/$")
    message(FATAL_ERROR "'${name}' is no content name: content is embedded below \"Gfx/\", without empty, \".\" or \"..\" segments")
  endif()
endfunction()

function(ondalis_bake_fonts target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "TABLE;PREFIX" "")
  get_filename_component(table "${ARG_TABLE}" ABSOLUTE)
  # The outputs are known only from the table: a changed table configures again.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${table}")
  file(STRINGS "${table}" lines REGEX "^[ \t]*font[ \t]")
  set(outDir "${CMAKE_CURRENT_BINARY_DIR}/content/${target}")
  set(outputs "")
  set(resources "")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^[ \t]*font[ \t]+([^ \t#]+)" found "${line}")
    set(name "${ARG_PREFIX}/${CMAKE_MATCH_1}.fnt")
    ondalis_check_content_name("${name}")
    list(APPEND outputs "${outDir}/${CMAKE_MATCH_1}.fnt")
    list(APPEND resources "${name}" "${outDir}/${CMAKE_MATCH_1}.fnt")
  endforeach()
  if(NOT outputs)
    message(FATAL_ERROR "ondalis_bake_fonts(${target}): ${table} declares no font")
  endif()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${outDir}"
    COMMAND ondalis_fontbake "${table}" "${outDir}" --depfile "${outDir}/fonts.d"
    DEPENDS ondalis_fontbake "${table}"
    DEPFILE "${outDir}/fonts.d"
    COMMENT "Baking the fonts of ${table}"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${outputs})
  set_property(TARGET ${target} PROPERTY ONDALIS_CONTENT_RESOURCES "${resources}")
endfunction()

function(ondalis_build_image_set target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "MANIFEST;RESOURCE" "")
  ondalis_check_content_name("${ARG_RESOURCE}")
  get_filename_component(manifest "${ARG_MANIFEST}" ABSOLUTE)
  get_filename_component(fileName "${ARG_RESOURCE}" NAME)
  set(outDir "${CMAKE_CURRENT_BINARY_DIR}/content/${target}")
  set(output "${outDir}/${fileName}")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${outDir}"
    COMMAND ondalis_isbuild "${manifest}" "${output}" --depfile "${output}.d"
    DEPENDS ondalis_isbuild "${manifest}"
    DEPFILE "${output}.d"
    COMMENT "Building the image set ${ARG_RESOURCE}"
    VERBATIM)
  add_custom_target(${target} DEPENDS "${output}")
  set_property(TARGET ${target} PROPERTY ONDALIS_CONTENT_RESOURCES "${ARG_RESOURCE};${output}")
endfunction()

function(ondalis_add_resource_table target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "SYMBOL;DIRECTORY" "RESOURCES;EXCLUDE;CONTENT")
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

  foreach(content IN LISTS ARG_CONTENT)
    get_property(pairs TARGET ${content} PROPERTY ONDALIS_CONTENT_RESOURCES)
    while(pairs)
      list(POP_FRONT pairs name file)
      list(APPEND names "${name}")
      list(APPEND files "${file}")
    endwhile()
    add_dependencies(${target} ${content})
  endforeach()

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
