/*
 * Rewrites paths as text, without asking the file system, so a symbolic link is not resolved and
 * the path need not exist.
 */
#include "paths.h"

#include <algorithm>
#include <vector>

namespace kvt {

bool isAbsolute(const std::string& path) {
    return (!path.empty() && (path[0] == '/' || path[0] == '\\')) ||
           (path.size() >= 2 && path[1] == ':' &&
            ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')));
}

std::string absolutePath(const std::string& path, const std::string& currentFolder) {
    std::string whole = isAbsolute(path) ? path : currentFolder + "/" + path;
    std::replace(whole.begin(), whole.end(), '\\', '/');
    std::vector<std::string> parts;
    std::string part;
    // Runs one position past the end, so the last part is closed like those before a '/'.
    for (std::size_t i = 0; i <= whole.size(); ++i) {
        if (i < whole.size() && whole[i] != '/') {
            part += whole[i];
            continue;
        }
        if (part == "..") {
            // A ".." at the root is dropped, and a leading drive part is kept: "C:\a\..\..\b"
            // becomes "C:/b".
            if (parts.size() > 1 || (parts.size() == 1 && parts[0].find(':') == std::string::npos))
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        part.clear();
    }
    const bool drive = !parts.empty() && parts[0].size() == 2 && parts[0][1] == ':';
    std::string joined = drive ? "" : "/";
    for (std::size_t i = 0; i < parts.size(); ++i) joined += (i ? "/" : "") + parts[i];
    return joined;
}

}  // namespace kvt
