# add_host_plugin(<Deliverable> API_VERSION <six digits> SOURCES <files...>)
#
# Builds one deliverable as a host plug-in: a module named <Deliverable>.mll in the plug-ins
# folder, compiled together with the plug-in frame for the given host API version, linked
# against the stand-in host's API library, exporting exactly the three entry names, with the
# run-time of brelt_plugin_runtime.
# brelt_plugin_runtime(<target>)
#
# What a plug-in library asks of the machine it lands on: the host API library and the system
# alone. It exports exactly the three entry names and carries its own run-time
# (frame/runtime/, whose CMakeLists.txt says what is patched and why); the sanitizer builds
# keep the shared run-times, which the sanitizers need.
function(brelt_plugin_runtime name)
  if(NOT WIN32)
    # Export exactly the entry names.
    target_link_options(${name} PRIVATE
      "LINKER:--version-script=${PROJECT_SOURCE_DIR}/cmake/plugin_exports.map")
  endif()
  if(NOT BRELT_SANITIZE)
    target_link_libraries(${name} PRIVATE plugin_runtime)
  endif()
endfunction()

function(add_host_plugin name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "API_VERSION" "SOURCES")
  if(NOT ARG_API_VERSION MATCHES "^[0-9][0-9][0-9][0-9][0-9][0-9]$")
    message(FATAL_ERROR "add_host_plugin(${name}): API_VERSION must be six digits")
  endif()
  add_library(${name} MODULE ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE plugin_frame hostapi ${CMAKE_DL_LIBS})
  target_compile_definitions(${name} PRIVATE BRELT_HOST_API_VERSION=${ARG_API_VERSION})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX ".mll"
    LIBRARY_OUTPUT_DIRECTORY ${BRELT_PLUGIN_OUTPUT_DIRECTORY}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    # no run path, here as where it is installed: the host that loads it has the host API
    # library loaded already, and the file is the same wherever it was built
    SKIP_BUILD_RPATH ON)
  if(NOT WIN32 AND NOT BRELT_SANITIZE)
    # An unresolved name fails at link time, not at load (the sanitizer runtimes resolve only
    # at load).
    target_link_options(${name} PRIVATE "LINKER:-z,defs")
  endif()
  brelt_plugin_runtime(${name})
  set_property(GLOBAL APPEND PROPERTY BRELT_PLUGINS ${name})
  # The flag table of the deliverable's commands (flags.json): the plug-in's code reads by
  # the declarations written from it, and it goes beside the plug-in file, where the host's
  # help finds it.
  set(table ${CMAKE_CURRENT_SOURCE_DIR}/flags.json)
  if(EXISTS ${table})
    if(NOT TARGET ${name}_flags)
      brelt_flag_declarations(${name})
    endif()
    target_link_libraries(${name} PRIVATE ${name}_flags)
    configure_file(${table} ${BRELT_PLUGIN_OUTPUT_DIRECTORY}/${name}.flags.json COPYONLY)
    install(FILES ${table} DESTINATION plug-ins RENAME ${name}.flags.json)
  endif()
endfunction()
