#include "whole_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <process.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace frame {
namespace {

unsigned long processNumber() {
#if defined(_WIN32)
    return static_cast<unsigned long>(_getpid());
#else
    return static_cast<unsigned long>(getpid());
#endif
}

// Different in two processes that happen to share a number (on two machines writing to one
// shared folder): the clock at the first call, mixed with where this process keeps its data.
unsigned long processDraw() {
    static const unsigned long draw = [] {
        std::uint64_t mixed =
            static_cast<std::uint64_t>(
                std::chrono::steady_clock::now().time_since_epoch().count()) ^
            static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&processNumber)) ^
            (static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count())
             << 1);
        mixed ^= mixed >> 33;
        mixed *= 0xff51afd7ed558ccdULL;
        mixed ^= mixed >> 33;
        return static_cast<unsigned long>(mixed & 0xffffffffu);
    }();
    return draw;
}

// Why what stands at `path` must not be replaced by a file; empty when nothing or a regular
// file is there. A link is judged by what it leads to.
std::string notAFile(const std::string& path) {
    std::error_code unknown;
    switch (std::filesystem::status(path, unknown).type()) {
        case std::filesystem::file_type::none:
        case std::filesystem::file_type::not_found:
        case std::filesystem::file_type::regular:
            return "";
        case std::filesystem::file_type::directory:
            return "a folder";
        case std::filesystem::file_type::character:
        case std::filesystem::file_type::block:
            return "a device";
        case std::filesystem::file_type::fifo:
            return "a FIFO";
        case std::filesystem::file_type::socket:
            return "a socket";
        default:
            return "not a regular file";
    }
}

}  // namespace

std::string temporaryNameBeside(const std::string& target) {
    static std::atomic<unsigned long> count{0};
    char name[80];
    std::snprintf(name, sizeof name, ".brelt-writing-%lx-%08lx-%lu", processNumber(), processDraw(),
                  ++count);
    const std::filesystem::path folder = std::filesystem::path(target).parent_path();
    return (folder / name).string();
}

namespace {

// The file a link leads to, link after link, whether that file exists yet or not (a link
// whose target is still to be made is written through too); false for a loop of links.
bool followLinks(const std::string& path, std::string& target) {
    constexpr int kMostLinks = 40;  // as the kernel counts them before it gives ELOOP
    std::filesystem::path at = path;
    for (int hops = 0; hops <= kMostLinks; ++hops) {
        std::error_code unknown;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(at, unknown))) {
            target = at.string();
            return true;
        }
        const std::filesystem::path next = std::filesystem::read_symlink(at, unknown);
        if (unknown) {
            target = at.string();
            return true;
        }
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    return false;
}

#if defined(__linux__) && !defined(__LP64__)
// 32-bit Linux: the large-file call, which the plug-ins' glibc floor answers there (plain stat
// is a symbol of glibc 2.33 on i386)
using FileStatus = struct stat64;
int statusOf(const char* path, FileStatus* status) {
    return stat64(path, status);
}
#elif !defined(_WIN32)
using FileStatus = struct stat;
int statusOf(const char* path, FileStatus* status) {
    return stat(path, status);
}
#endif

// Gives the temporary file what the file it replaces has: its mode and, where this process
// may set them, its owner and group (a new file keeps the mode the umask gave it). Done
// before any content goes in, so that a private file's content is never open to others.
void takeOverAccess(std::FILE* file, const std::string& target) {
#if !defined(_WIN32)
    FileStatus old{};
    if (statusOf(target.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return;
    const int fd = fileno(file);
    // where neither may be set, the file is the writer's, as a new file is
    const bool owned = fchown(fd, old.st_uid, old.st_gid) == 0 ||
                       fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
    (void)owned;
    fchmod(fd, old.st_mode & 07777);  // after the owner: a change of owner clears set-id bits
#else
    (void)file;
    (void)target;
#endif
}

// The temporary file a write of `path` goes to, open for writing, with the target it will
// replace; null with why when nothing may be written there.
std::FILE* openBeside(const std::string& path, std::string& target, std::string& partial,
                      std::string& why) {
    const std::string kind = notAFile(path);
    if (!kind.empty()) {
        why = "cannot write " + path + ": it is " + kind + ", not a file; it is left as it was";
        return nullptr;
    }
    // a link is written through to its target, so that the link stays
    if (!followLinks(path, target)) {
        why = "cannot write " + path + ": it is a loop of links; it is left as it was";
        return nullptr;
    }
    partial = temporaryNameBeside(target);
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    if (file == nullptr) {
        why = "cannot write " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    takeOverAccess(file, target);
    return file;
}

}  // namespace

bool canWriteFile(const std::string& path, std::string& why) {
    std::string target, partial;
    std::FILE* file = openBeside(path, target, partial, why);
    if (file == nullptr) return false;
    std::fclose(file);
    std::remove(partial.c_str());
    return true;
}

bool writeFileWhole(const std::string& path, const std::function<void(const PieceWriter&)>& produce,
                    std::string& why) {
    std::string target, partial;
    std::FILE* file = openBeside(path, target, partial, why);
    if (file == nullptr) return false;
    bool written = true;
    int writeError = 0;
    produce([&](const std::string& piece) {
        if (!written) return;
        errno = 0;
        written = std::fwrite(piece.data(), 1, piece.size(), file) == piece.size();
        if (!written) writeError = errno;
    });
    if (written) {
        errno = 0;
        written = std::fflush(file) == 0;
        if (!written) writeError = errno;
    }
    errno = 0;
    const bool closed = std::fclose(file) == 0;
    const int closeError = errno;
    if (!written || !closed) {
        std::remove(partial.c_str());
        const int reason = !written ? writeError : closeError;
        why = "writing " + path + " failed: " +
              (reason != 0 ? std::strerror(reason) : "the data could not be written") +
              "; the file is as it was";
        return false;
    }
    std::error_code renamed;
    std::filesystem::rename(partial, target, renamed);
    if (renamed) {
        std::remove(partial.c_str());
        why = "cannot replace " + path + ": " + renamed.message() + "; the file is as it was";
        return false;
    }
    return true;
}

bool writeFileWhole(const std::string& path, const std::string& content, std::string& why) {
    return writeFileWhole(
        path, [&content](const PieceWriter& write) { write(content); }, why);
}

}  // namespace frame
