// With the C++ run-time linked into the plug-in, every load of the library starts a run-time
// of its own, and the host may load and unload a plug-in many times in one session. What that
// run-time keeps for the life of a process (its emergency pool for exceptions) is given back
// as the library is unloaded, so that each load costs the same.
namespace __gnu_cxx {
void __freeres() noexcept;  // the run-time's own release, made for leak checkers
}

namespace {

struct RuntimeRelease {
    RuntimeRelease() = default;
    RuntimeRelease(const RuntimeRelease&) = delete;
    RuntimeRelease& operator=(const RuntimeRelease&) = delete;
    ~RuntimeRelease() { __gnu_cxx::__freeres(); }
};

// built before the plug-in's own statics, so released after them
__attribute__((init_priority(101))) const RuntimeRelease release;

}  // namespace

#if defined(_WIN32) && defined(__i386__) && !defined(__SEH__) && !defined(__USING_SJLJ_EXCEPTIONS__)
#include <windows.h>

extern "C" {
struct dwarf_eh_bases;
const void* __real__Unwind_Find_FDE(void* pc, dwarf_eh_bases* bases);

// The unwinder looks up the tables of the code it unwinds in its own registry. On 32-bit
// Windows the library's start-up code registers this library's tables with the MinGW run-time
// DLL instead whenever the host process has that DLL loaded (the stand-in host's own programs
// do); the lookup then asks that DLL too. The link sends the unwinder's lookups here (ld --wrap,
// in this folder's CMakeLists.txt).
const void* __wrap__Unwind_Find_FDE(void* pc, dwarf_eh_bases* bases) {
    if (const void* found = __real__Unwind_Find_FDE(pc, bases)) return found;
    const HMODULE shared = GetModuleHandleA("libgcc_s_dw2-1.dll");
    if (shared == nullptr) return nullptr;
    using Lookup = const void* (*)(void*, dwarf_eh_bases*);
    const Lookup lookup = reinterpret_cast<Lookup>(
        reinterpret_cast<void*>(GetProcAddress(shared, "_Unwind_Find_FDE")));
    return lookup != nullptr ? lookup(pc, bases) : nullptr;
}
}
#endif
