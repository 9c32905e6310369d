# What a studio unpacks, one archive per platform: under one top folder, plug-ins/ with the
# four .mll, scripts/ with the example MEL scripts, the README (with its picture) and the
# licence; for Linux x86-64 also bin/ with the stand-in host's shell and the report page
# program, and lib/ with the host libraries they run on, so that the plug-ins can be tried
# from the archive alone. `cpack` in a configuration's build folder packs what it built.
get_property(plugins GLOBAL PROPERTY BRELT_PLUGINS)
# an installed plug-in keeps no run path: the host that loads it provides the host API
install(TARGETS ${plugins} LIBRARY DESTINATION plug-ins RUNTIME DESTINATION plug-ins)
install(FILES ${PROJECT_SOURCE_DIR}/examples/demo.mel DESTINATION scripts)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/docs/report_page.png DESTINATION docs)

if(WIN32)
  set(platform windows-x86)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(platform windows-x64)
  endif()
  set(CPACK_GENERATOR ZIP)
else()
  set(platform linux-i386)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(platform linux-x86_64)
    # the shell finds the host API library beside it, wherever the archive is unpacked
    set_target_properties(hostsim kvt_report_page PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
    install(TARGETS hostsim kvt_report_page RUNTIME DESTINATION bin)
    install(TARGETS hostsim_core hostapi LIBRARY DESTINATION lib)
  endif()
  set(CPACK_GENERATOR TGZ)
endif()

set(CPACK_PACKAGE_NAME BreltFX)
set(CPACK_PACKAGE_VENDOR "the BreltFX developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME "BreltFX-${PROJECT_VERSION}-${platform}")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# without their debug information the binaries name no folder of the build
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_ARCHIVE_THREADS 1)
include(CPack)
