#include "plugins/dynamic_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#if defined(__linux__)
#include <link.h>
#endif
#endif

#include <cstdint>
#include <fstream>

namespace hostsim {

int libraryWordSize(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    unsigned char header[64] = {};
    file.read(reinterpret_cast<char*>(header), sizeof header);
    if (file.gcount() < 20) return 0;
    if (header[0] == 0x7F && header[1] == 'E' && header[2] == 'L' && header[3] == 'F')
        return header[4] == 1 ? 32 : header[4] == 2 ? 64 : 0;  // EI_CLASS
    if (header[0] == 'M' && header[1] == 'Z' && file.gcount() == sizeof header) {
        const std::uint32_t peOffset = header[0x3C] | header[0x3D] << 8 | header[0x3E] << 16 |
                                       static_cast<std::uint32_t>(header[0x3F]) << 24;
        unsigned char pe[6] = {};
        file.seekg(peOffset);
        file.read(reinterpret_cast<char*>(pe), sizeof pe);
        if (file.gcount() != sizeof pe || pe[0] != 'P' || pe[1] != 'E' || pe[2] || pe[3]) return 0;
        const unsigned machine = pe[4] | pe[5] << 8;
        return machine == 0x14C ? 32 : machine == 0x8664 ? 64 : 0;
    }
    return 0;
}

#if defined(_WIN32)

bool DynamicLibrary::open(const std::string& path, std::string& error) {
    close();
    handle_ = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
    if (handle_ == nullptr) {
        error = "LoadLibrary failed with error " + std::to_string(GetLastError());
        return false;
    }
    return true;
}

void* DynamicLibrary::symbol(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

std::size_t DynamicLibrary::symbolSize(const void*) const {
    return 0;
}

void DynamicLibrary::close() {
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = nullptr;
}

#else

bool DynamicLibrary::open(const std::string& path, std::string& error) {
    close();
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : "the library could not be mapped";
        return false;
    }
    return true;
}

void* DynamicLibrary::symbol(const char* name) const {
    return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

std::size_t DynamicLibrary::symbolSize(const void* address) const {
#if defined(__linux__)
    Dl_info info;
    void* entry = nullptr;
    if (dladdr1(address, &info, &entry, RTLD_DL_SYMENT) != 0 && entry != nullptr)
        return static_cast<const ElfW(Sym)*>(entry)->st_size;
#else
    (void)address;
#endif
    return 0;
}

void DynamicLibrary::close() {
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = nullptr;
}

#endif

}  // namespace hostsim
