#include "os_services.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
        if (const BreltOsOverride* host = processOverride())
            return host->sleepMilliseconds(milliseconds);
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
    bool removeFile(const char* path) override {
        // Only a file, or a link (not its target): a folder, a pipe or a device the path names
        // is left as it is.
        std::error_code unknown;
        const std::filesystem::file_status kind = std::filesystem::symlink_status(path, unknown);
        if (!unknown && std::filesystem::exists(kind) && !std::filesystem::is_regular_file(kind) &&
            !std::filesystem::is_symlink(kind))
            return false;
        if (const BreltOsOverride* host = processOverride()) return host->removeFile(path) != 0;
        return std::remove(path) == 0;
    }
    int random32767() override {
        // RAND_MAX is 32767 on the host's own platform; where it is larger (2^31 - 1 here),
        // the top 15 bits of the draw keep it uniform.
        constexpr unsigned long kRange = static_cast<unsigned long>(RAND_MAX) + 1ul;
        return static_cast<int>(static_cast<unsigned long>(std::rand()) / (kRange / 32768ul));
    }
};

RealOsServices realServices;

}  // namespace

OsServices& os() {
    return realServices;
}

}  // namespace frame
