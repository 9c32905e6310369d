# cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAME=<ns::name> -P EmbedFile.cmake
#
# Writes a C++ source that defines `const char* const NAME` as the bytes of INPUT, ended by a
# NUL, so that a program carries the file without needing it beside it.
file(READ ${INPUT} bytes HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${bytes}")
string(REGEX REPLACE "(('[^']*',){16})" "\\1\n    " bytes "${bytes}")
string(REGEX MATCH "^(.*)::([^:]+)$" qualified "${NAME}")
set(space ${CMAKE_MATCH_1})
set(name ${CMAKE_MATCH_2})
get_filename_component(from ${INPUT} NAME)
file(WRITE ${OUTPUT}.new
  "// Written by the build from ${from}: change that file, not this one.\n"
  "namespace ${space} {\n"
  "extern const char* const ${name};\n"
  "namespace {\n"
  "const char kBytes[] = {\n    ${bytes}'\\0'};\n"
  "}  // namespace\n"
  "const char* const ${name} = kBytes;\n"
  "}  // namespace ${space}\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
