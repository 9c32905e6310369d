/*
 * Wraps the system's library loader behind one class, with a Windows body and a dlopen body. A
 * null handle means nothing is open; opening first closes what was held, so addresses from
 * symbol() must not be used after either call.
 */
#include "plugins/dynamic_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#if defined(__linux__)
#include <link.h>
#endif
#endif

namespace hostsim {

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
    // RTLD_NOW makes an unresolved function fail here instead of at its first call.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : "the library could not be mapped";
        return false;
    }
    return true;
}

void* DynamicLibrary::symbol(const char* name) const {
    // On Linux a null handle is RTLD_DEFAULT, and dlsym would search the whole process.
    return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

std::size_t DynamicLibrary::symbolSize(const void* address) const {
#if defined(__linux__)
    Dl_info info;
    void* entry = nullptr;
    // The entry is the ELF symbol record, which carries the size; it can be null when no symbol
    // matches the address.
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
