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
