#include "os_services.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace frame {
namespace {

// The host process's override, looked up once.
const BreltOsOverride* processOverride() {
    static const BreltOsOverrideFunction lookup = [] {
#if defined(_WIN32)
        // the process's own program, then the library that implements the host API
        FARPROC found = GetProcAddress(GetModuleHandleA(nullptr), "breltOsOverride");
        HMODULE hostLibrary = nullptr;
        if (found == nullptr &&
            GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                   GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               reinterpret_cast<LPCSTR>(&MGlobal::executeCommandStringResult),
                               &hostLibrary))
            found = GetProcAddress(hostLibrary, "breltOsOverride");
        return reinterpret_cast<BreltOsOverrideFunction>(reinterpret_cast<void*>(found));
#else
        return reinterpret_cast<BreltOsOverrideFunction>(dlsym(RTLD_DEFAULT, "breltOsOverride"));
#endif
    }();
    return lookup != nullptr ? lookup() : nullptr;
}

class RealOsServices : public OsServices {
  public:
    void sleepMilliseconds(unsigned int milliseconds) override {
        const BreltOsOverride* host = processOverride();
        if (host != nullptr && host->sleepMilliseconds != nullptr)
            return host->sleepMilliseconds(milliseconds);
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
    bool sleepUnlessInterrupted(unsigned int milliseconds, bool (*interrupted)(void*),
                                void* context) override {
        const BreltOsOverride* host = processOverride();
        if (host != nullptr && host->sleepMilliseconds != nullptr) {
            // the host's clock takes the whole wait at once
            sleepMilliseconds(milliseconds);
            return interrupted(context);
        }
        constexpr unsigned int kSlice = 100;
        for (unsigned int left = milliseconds; left > 0;) {
            const unsigned int slice = left < kSlice ? left : kSlice;
            std::this_thread::sleep_for(std::chrono::milliseconds(slice));
            left -= slice;
            if (left > 0 && interrupted(context)) return true;
        }
        return interrupted(context);
    }
    bool removeFile(const char* path) override {
        // Only a file, or a link (not its target): a folder, a pipe or a device the path names
        // is left as it is.
        std::error_code unknown;
        const std::filesystem::file_status kind = std::filesystem::symlink_status(path, unknown);
        if (!unknown && std::filesystem::exists(kind) && !std::filesystem::is_regular_file(kind) &&
            !std::filesystem::is_symlink(kind))
            return false;
        const BreltOsOverride* host = processOverride();
        if (host != nullptr && host->removeFile != nullptr) return host->removeFile(path) != 0;
        return std::remove(path) == 0;
    }
    int random32767() override {
        // RAND_MAX is 32767 on the host's own platform; where it is larger (2^31 - 1 here),
        // the top 15 bits of the draw keep it uniform.
        constexpr unsigned long kRange = static_cast<unsigned long>(RAND_MAX) + 1ul;
        return static_cast<int>(static_cast<unsigned long>(std::rand()) / (kRange / 32768ul));
    }
    double nowMilliseconds() override {
        const BreltOsOverride* host = processOverride();
        if (host != nullptr && host->nowMilliseconds != nullptr) return host->nowMilliseconds();
        return std::chrono::duration<double, std::milli>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    double wallClockSeconds() override {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    FileStamp fileStamp(const char* path) override {
        FileStamp stamp;
        std::error_code missing;
        const auto size = std::filesystem::file_size(path, missing);
        if (missing) return stamp;
        stamp.exists = true;
        stamp.size = size;
        const auto changed = std::filesystem::last_write_time(path, missing);
        if (!missing) stamp.changed = static_cast<long long>(changed.time_since_epoch().count());
        return stamp;
    }
    void writeOutput(const char* text, std::size_t size) override {
        const BreltOsOverride* host = processOverride();
        if (host != nullptr && host->writeOutput != nullptr) return host->writeOutput(text, size);
        std::fwrite(text, 1, size, stdout);
        std::fflush(stdout);
    }
    bool replaceFile(const char* path, const std::string& content) override {
        const BreltOsOverride* host = processOverride();
        if (host != nullptr && host->replaceFile != nullptr)
            return host->replaceFile(path, content.data(), content.size()) != 0;
        const std::string partial = std::string(path) + ".writing";
        {
            std::ofstream out(partial, std::ios::binary | std::ios::trunc);
            out.write(content.data(), static_cast<std::streamsize>(content.size()));
            out.close();
            if (!out) {
                std::remove(partial.c_str());
                return false;
            }
        }
        std::error_code failed;
        std::filesystem::rename(partial, path, failed);
        if (failed) std::remove(partial.c_str());
        return !failed;
    }
};

RealOsServices realServices;

}  // namespace

OsServices& os() {
    return realServices;
}

}  // namespace frame
