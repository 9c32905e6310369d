# Runs an example script as a user runs it by hand: `hostsim SCRIPT` from a fresh, empty folder,
# with no option; it must run to its end and say where its files are.
#   cmake -DSHELL=... -DSCRIPT=... -DFOLDER=... -P example_by_hand.cmake
file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER})
execute_process(COMMAND ${SHELL} ${SCRIPT} WORKING_DIRECTORY ${FOLDER} TIMEOUT 300
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "hostsim ${SCRIPT} ended with ${status}:\n${output}\n${errors}")
endif()
file(REAL_PATH ${FOLDER} here)
string(FIND "${output}" "The demo's files are in ${here}:" said)
if(said EQUAL -1)
  message(FATAL_ERROR "hostsim ${SCRIPT} did not say its files are in ${here}:\n${output}")
endif()
file(REMOVE_RECURSE ${FOLDER})
