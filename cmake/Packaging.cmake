# What a studio unpacks, one archive per platform: under one top folder, plug-ins/ with the
# four .mll, scripts/ with the example MEL scripts, the README, the documentation's pages
# (docs/) and the licence; for Linux x86-64 also share/man/man1/ with the programs' man pages,
# bin/ with the stand-in host's shell, the report page
# program, the farm's follower and the scripts of a private Slurm cluster, lib/ with the host
# libraries they run on, so that the plug-ins can be tried from the archive alone, and python/
# with the hostsim wheel. The release (cmake/release/make_release.sh) installs each
# configuration and packs it, the same bytes from the same commit.
get_property(plugins GLOBAL PROPERTY BRELT_PLUGINS)
# an installed plug-in keeps no run path: the host that loads it provides the host API
install(TARGETS ${plugins} LIBRARY DESTINATION plug-ins RUNTIME DESTINATION plug-ins)
install(FILES ${PROJECT_SOURCE_DIR}/examples/demo.mel DESTINATION scripts)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
# the documentation's pages as they stand in the repository, readable without building them
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION docs
  FILES_MATCHING PATTERN "*.md" PATTERN "*.png")

if(NOT WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  # the shell finds the host libraries beside it, wherever the archive is unpacked
  # (the same run path in the build, so that a file's bytes do not depend on the build's folder)
  set_target_properties(hostsim kvt_report_page PROPERTIES INSTALL_RPATH "$ORIGIN/../lib"
    BUILD_WITH_INSTALL_RPATH ON)
  set_target_properties(hostapi PROPERTIES INSTALL_RPATH "$ORIGIN" BUILD_WITH_INSTALL_RPATH ON)
  install(TARGETS hostsim kvt_report_page kvt_follow RUNTIME DESTINATION bin)
  install(TARGETS hostsim_core hostapi LIBRARY DESTINATION lib)
  if(BRELT_WHEEL)
    # the stand-in host as a Python module with its pytest plug-in, for pip
    install(FILES ${BRELT_WHEEL} DESTINATION python)
  endif()
  # the programs' man pages, built by the docs.build test before the release installs
  if(BRELT_DOCS_MAN)
    install(FILES ${BRELT_DOCS_MAN}/hostsim.1 ${BRELT_DOCS_MAN}/kvt_follow.1
      DESTINATION share/man/man1 OPTIONAL)
  endif()
  # the private cluster the farm trial starts and stops
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/hostsim/farm/start_cluster.sh
    ${PROJECT_SOURCE_DIR}/hostsim/farm/stop_cluster.sh DESTINATION bin)
endif()
