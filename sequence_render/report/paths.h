// Paths as the report compares and links them, the same on every platform: '/' between
// parts, a drive letter kept as it is.
#ifndef BRELT_SEQUENCE_RENDER_PATHS_H
#define BRELT_SEQUENCE_RENDER_PATHS_H

#include <string>

namespace kvt {

// Whether a path starts at a root ("/x", "\\x", "C:x").
bool isAbsolute(const std::string& path);
// The absolute form of a path, placed in `currentFolder` when relative, with '/' between parts
// and no "." or ".." parts.
std::string absolutePath(const std::string& path, const std::string& currentFolder);

}  // namespace kvt

#endif
