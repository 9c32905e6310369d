# Builds the plug-ins again in a folder of another name, with this build's type, and compares
# them byte for byte with this build's: nothing of the folder may reach a plug-in's file.
#   cmake -DSOURCE=... -DBUILD=... -DBUILD_TYPE=... -DPLUGINS="a.mll;b.mll" -P same_bytes_elsewhere.cmake
file(REMOVE_RECURSE ${BUILD})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
    -DBRELT_BUILD_TESTS=OFF -DBRELT_BUILD_BENCHMARKS=OFF -DBRELT_WITH_PYTHON=OFF
    -DBRELT_WITH_PNG=OFF -DBRELT_WITH_LIBEDIT=OFF
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring in ${BUILD} failed:\n${output}\n${errors}")
endif()
set(targets "")
foreach(plugin ${PLUGINS})
  get_filename_component(name ${plugin} NAME_WE)
  list(APPEND targets ${name})
endforeach()
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target ${targets} --parallel ${cores}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "building the plug-ins in ${BUILD} failed:\n${output}\n${errors}")
endif()
foreach(plugin ${PLUGINS})
  get_filename_component(name ${plugin} NAME)
  file(SHA256 ${plugin} here)
  file(SHA256 ${BUILD}/plug-ins/${name} there)
  if(NOT here STREQUAL there)
    message(FATAL_ERROR "${name} differs when built in ${BUILD}: ${here} here, ${there} there")
  endif()
  message(STATUS "${name}: the same bytes (${here})")
endforeach()
file(REMOVE_RECURSE ${BUILD})
