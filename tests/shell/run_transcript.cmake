cmake_minimum_required(VERSION 3.25)
# Runs one shell transcript: SCRIPT in the shell, compared with EXPECTED, whose first line is
# "exit: N". In the script, a first line "// args: ..." gives shell options, a line
# "// via: stdin" feeds the script on standard input, and @FIXTURES@ stands for the folder of
# the test fixtures (also in the expected output).
file(READ ${SCRIPT} script)
string(REPLACE "@FIXTURES@" "${FIXTURES}" script "${script}")
get_filename_component(case ${SCRIPT} NAME_WE)
set(work ${CMAKE_CURRENT_BINARY_DIR}/transcript-${case})
file(MAKE_DIRECTORY ${work})
file(WRITE ${work}/${case}.mel "${script}")

set(args "")
if(script MATCHES "^// args: ([^\n]*)")
  separate_arguments(args UNIX_COMMAND "${CMAKE_MATCH_1}")
endif()
set(run ${HOSTSIM})
if(EMULATOR)
  set(run ${EMULATOR} ${HOSTSIM})
endif()
if(script MATCHES "// via: stdin")
  execute_process(COMMAND ${run} ${args} INPUT_FILE ${work}/${case}.mel
    WORKING_DIRECTORY ${work} OUTPUT_VARIABLE output RESULT_VARIABLE status)
else()
  execute_process(COMMAND ${run} ${args} ${case}.mel
    WORKING_DIRECTORY ${work} OUTPUT_VARIABLE output RESULT_VARIABLE status)
endif()
string(REPLACE "${FIXTURES}" "@FIXTURES@" output "${output}")

file(READ ${EXPECTED} expected)
string(REGEX MATCH "^exit: ([0-9]+)\n" header "${expected}")
set(expected_status ${CMAKE_MATCH_1})
string(LENGTH "${header}" header_length)
string(SUBSTRING "${expected}" ${header_length} -1 expected_output)

if(NOT status STREQUAL expected_status OR NOT output STREQUAL expected_output)
  file(WRITE ${work}/actual.out "exit: ${status}\n${output}")
  message(FATAL_ERROR "transcript ${case} differs (exit ${status}, expected ${expected_status}).\n"
    "--- expected\n${expected_output}\n--- actual\n${output}\n"
    "(actual output kept in ${work}/actual.out)")
endif()
