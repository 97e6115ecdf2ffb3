# The plug-in module: <build>/Ondalis.vst3/Contents/<arch>-linux/Ondalis.so,
# the bundle that VST 3 hosts load. It links the whole product statically and
# exports only its five entry points (version script), checked after every
# link together with the libraries it needs. Included from the top level
# after src/ and tools/ (it needs the embedded resources of tools/).

set(ONDALIS_MODULE_EXPORTS GetPluginFactory ModuleEntry ModuleExit bundleEntry bundleExit)
set(ONDALIS_BUNDLE_DIR ${CMAKE_BINARY_DIR}/Ondalis.vst3)
set(ONDALIS_MODULE_DIR ${ONDALIS_BUNDLE_DIR}/Contents/${CMAKE_SYSTEM_PROCESSOR}-linux)

add_library(OndalisPlugin MODULE ${PROJECT_SOURCE_DIR}/src/Audio/VST/VST3Entry.cpp)
target_link_libraries(OndalisPlugin PRIVATE OndalisProduct OndalisVST3Adaptor OndalisVST3 OndalisResources)
set_target_properties(OndalisPlugin PROPERTIES
  OUTPUT_NAME Ondalis
  PREFIX ""
  SUFFIX ".so"
  LIBRARY_OUTPUT_DIRECTORY ${ONDALIS_MODULE_DIR}
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/OndalisModule.map)
target_link_options(OndalisPlugin PRIVATE
  "LINKER:--version-script=${PROJECT_SOURCE_DIR}/cmake/OndalisModule.map"
  "LINKER:--exclude-libs,ALL")
if(NOT ONDALIS_SANITIZE AND NOT ONDALIS_TSAN)
  # A host built against another C++ runtime loads the module: bring our own,
  # and insist that nothing is left unresolved.
  target_link_options(OndalisPlugin PRIVATE -static-libstdc++ -static-libgcc "LINKER:-z,defs")
  # The entry unit then frees the runtime's own arena at unload.
  target_compile_definitions(OndalisPlugin PRIVATE ONDALIS_STATIC_CXX_RUNTIME=1)
else()
  # Sanitizer builds keep the shared runtimes: the sanitizer runtime must be
  # the one shared copy in the process, and it works with the shared C++
  # runtime of the host (the test programs) only.
endif()

# The oldest C library the module loads with (the README states it): every
# version of it the module's symbols ask for is at most this. The unwinder of
# the static runtime asks for 2.35 (_dl_find_object).
set(ONDALIS_MODULE_GLIBC 2.35)

# The libraries of the content tools (tools/) are for the build alone; the X
# libraries are loaded by the editor's X11 back-end when it first opens a
# display, not with the module.
set(ONDALIS_MODULE_FORBIDDEN_LIBS libfreetype librsvg libcairo libpng libgdk_pixbuf libglib libgobject libgio
  libX11 libXext libXfixes libXrandr libxcb)
add_custom_command(TARGET OndalisPlugin POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DMODULE=$<TARGET_FILE:OndalisPlugin> -DNM=${CMAKE_NM}
          "-DEXPECTED=${ONDALIS_MODULE_EXPORTS}" -DOBJDUMP=${CMAKE_OBJDUMP}
          "-DFORBIDDEN=${ONDALIS_MODULE_FORBIDDEN_LIBS}" -DGLIBC_MAX=${ONDALIS_MODULE_GLIBC} -P ${PROJECT_SOURCE_DIR}/cmake/CheckModuleExports.cmake
  COMMENT "Checking the exports and libraries of the plug-in module"
  VERBATIM)
