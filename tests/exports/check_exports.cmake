cmake_minimum_required(VERSION 3.25)
# Checks that a plug-in exports exactly initializePlugin, uninitializePlugin and MApiVersion,
# undecorated: the dynamic symbol table of an ELF file (nm -D) or the export table of a PE
# file (objdump -p).  -DKIND=elf|pe -DTOOL=<nm or objdump> -DFILE=<plug-in>
# the listing, and the form of one exported name's row in it
if(KIND STREQUAL "elf")
  execute_process(COMMAND ${TOOL} -D --defined-only ${FILE} OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
  set(row "[0-9a-fA-F]+ [A-Za-z] ")  # "0000000000001234 T name"
else()
  execute_process(COMMAND ${TOOL} -p ${FILE} OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)*" listing "${listing}")
  set(row "\\[ *[0-9]+\\] ")  # "[   0] name"
endif()
string(REGEX MATCHALL "${row}[^\n]+" entries "${listing}")
set(names "")
foreach(entry ${entries})
  string(REGEX REPLACE "^${row}" "" name "${entry}")
  list(APPEND names ${name})
endforeach()
if(failed)
  message(FATAL_ERROR "${TOOL} could not read ${FILE}")
endif()
list(SORT names)
set(expected MApiVersion initializePlugin uninitializePlugin)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "${FILE} exports [${names}], not exactly [${expected}]")
endif()
message(STATUS "${FILE} exports exactly ${names}")
