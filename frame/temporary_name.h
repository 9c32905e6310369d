// The name of a file being written beside the one it will replace.
#ifndef BRELT_FRAME_TEMPORARY_NAME_H
#define BRELT_FRAME_TEMPORARY_NAME_H

#include <string>

namespace frame {

// "TARGET.PURPOSE-<process>-<draw>-<count>": in the target's folder, so that the rename that
// publishes it stays within one file system, and unique to this writer (its process, a draw
// made once per process, and a count of the calls in it), so that writers of one file at once
// never share a temporary file and each publishes a whole one.
std::string temporaryNameBeside(const std::string& target, const char* purpose);

}  // namespace frame

#endif
