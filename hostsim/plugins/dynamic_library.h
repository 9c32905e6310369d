// A shared library mapped with every symbol resolved at once and kept local to it.
#ifndef HOSTSIM_DYNAMIC_LIBRARY_H
#define HOSTSIM_DYNAMIC_LIBRARY_H

#include <cstddef>
#include <string>

namespace hostsim {

// The word size a library file is built for, read from its header (ELF or PE): 32, 64, or 0
// when the file is neither.
int libraryWordSize(const std::string& path);

class DynamicLibrary {
  public:
    DynamicLibrary() = default;
    ~DynamicLibrary() { close(); }
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // False with the system's reason in `error`.
    bool open(const std::string& path, std::string& error);
    void* symbol(const char* name) const;
    // The size of a data symbol, or 0 when the platform cannot tell.
    std::size_t symbolSize(const void* address) const;
    void close();

  private:
    void* handle_ = nullptr;
};

}  // namespace hostsim

#endif
