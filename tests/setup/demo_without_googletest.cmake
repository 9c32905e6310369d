# Configures the project afresh as if GoogleTest were not installed, then builds and runs the
# demo: the configuration must say the tests are off, and the demo must run to its end.
#   cmake -DSOURCE=... -DBUILD=... -P demo_without_googletest.cmake
file(REMOVE_RECURSE ${BUILD})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -DCMAKE_BUILD_TYPE=RelWithDebInfo
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DBRELT_BUILD_BENCHMARKS=OFF
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring without GoogleTest failed:\n${output}\n${errors}")
endif()
if(NOT output MATCHES "GoogleTest not found [^\n]*: the tests are off")
  message(FATAL_ERROR "the configuration did not say the tests are off:\n${output}")
endif()
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target demo --parallel ${cores}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT output MATCHES "The demo's files are in")
  message(FATAL_ERROR "the demo did not build and run without GoogleTest:\n${output}\n${errors}")
endif()
file(REMOVE_RECURSE ${BUILD})
