# nlohmann-json, header-only, for every file the project reads or writes as JSON: KVT's report
# (compiled into the plug-in, its symbols hidden) and the tests. Its folder is copied into the
# build, so that the 32-bit and Windows builds see it without the build machine's other headers.
find_path(BRELT_NLOHMANN_JSON_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
if(NOT BRELT_NLOHMANN_JSON_DIR)
  message(FATAL_ERROR "nlohmann-json not found (Debian: nlohmann-json3-dev); KVT's report needs it")
endif()
file(COPY ${BRELT_NLOHMANN_JSON_DIR}/nlohmann DESTINATION ${CMAKE_BINARY_DIR}/json-include)
add_library(json_library INTERFACE)
target_include_directories(json_library SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/json-include)
