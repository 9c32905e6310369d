// A file written for a user is written whole or not at all: the content goes to a temporary
// file beside it, of a name no other writer uses, which replaces the old file only once it is
// complete. Of several writers at once, each publishes a whole file and the last one stays.
#ifndef HOSTSIM_OUTPUT_WHOLE_FILE_H
#define HOSTSIM_OUTPUT_WHOLE_FILE_H

#include <string>

namespace hostsim {

// False with the system's reason in `error`; the file at `path` is then as it was, and no
// temporary file is left.
bool writeWholeFile(const std::string& path, const std::string& content, std::string& error);

}  // namespace hostsim

#endif
