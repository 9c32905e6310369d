/*
 * Saves content by writing a temporary file and renaming it over the target, so the old file is
 * untouched until the new one is complete. Each failure after the temporary file is opened removes
 * it again.
 */
#include "output/whole_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "temporary_name.h"

namespace hostsim {

bool writeWholeFile(const std::string& path, const std::string& content, std::string& error) {
    const std::string partial = frame::temporaryNameBeside(path, "saving");
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    errno = 0;
    // The flush brings out errors that buffering would otherwise hide until the close.
    const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size() &&
                         std::fflush(file) == 0;
    // Saved before fclose can overwrite it.
    const int writeError = errno;
    // Closed even after a failed write, and checked, because a close can itself report lost data.
    const bool closed = std::fclose(file) == 0;
    const int closeError = errno;
    if (!written || !closed) {
        std::remove(partial.c_str());
        const int reason = !written ? writeError : closeError;
        error = "writing " + path + " failed: " +
                (reason != 0 ? std::strerror(reason) : "the data could not be written") +
                "; the file is as it was";
        return false;
    }
    std::error_code renamed;
    std::filesystem::rename(partial, path, renamed);
    if (renamed) {
        std::remove(partial.c_str());
        error = "cannot replace " + path + ": " + renamed.message() + "; the file is as it was";
        return false;
    }
    return true;
}

}  // namespace hostsim
