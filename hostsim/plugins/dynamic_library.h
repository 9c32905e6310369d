// A shared library mapped with every symbol resolved at once and kept local to it.
#ifndef HOSTSIM_DYNAMIC_LIBRARY_H
#define HOSTSIM_DYNAMIC_LIBRARY_H

#include <cstddef>
#include <string>

namespace hostsim {

class DynamicLibrary {
  public:
    DynamicLibrary() = default;
    ~DynamicLibrary() { close(); }
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // False with the system's reason in `error`.
    bool open(const std::string& path, std::string& error);
    void* symbol(const char* name) const;
    // Whether both are the one mapping the system made of a file (it maps a file only once).
    bool sameMapping(const DynamicLibrary& other) const {
        return handle_ != nullptr && handle_ == other.handle_;
    }
    // The size of a data symbol, or 0 when the platform cannot tell.
    std::size_t symbolSize(const void* address) const;
    void close();

  private:
    void* handle_ = nullptr;
};

}  // namespace hostsim

#endif
