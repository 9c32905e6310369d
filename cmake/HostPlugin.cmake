# add_host_plugin(<Deliverable> API_VERSION <six digits> SOURCES <files...>)
#
# Builds one deliverable as a host plug-in: a module named <Deliverable>.mll in the plug-ins
# folder, compiled together with the plug-in frame for the given host API version, linked
# against the stand-in host's API library, exporting exactly the three entry names.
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
    VISIBILITY_INLINES_HIDDEN ON)
  if(NOT WIN32)
    # Export exactly the entry names.
    target_link_options(${name} PRIVATE
      "LINKER:--version-script=${CMAKE_SOURCE_DIR}/cmake/plugin_exports.map")
    if(NOT BRELT_SANITIZE)
      # An unresolved name fails at link time, not at load (the sanitizer runtimes resolve
      # only at load).
      target_link_options(${name} PRIVATE "LINKER:-z,defs")
    endif()
  endif()
  set_property(GLOBAL APPEND PROPERTY BRELT_PLUGINS ${name})
endfunction()
