// The Linux plug-ins load on glibc 2.28 (the RHEL 8 family that hosts still run on), even when
// built on a newer one. The C++ run-time is linked in, and it and this build's own code ask
// for a few symbols that glibc added after 2.28. The link sends each of those references here
// (ld --wrap, listed in this folder's CMakeLists.txt), and each is answered with what glibc 2.28
// already had: the same call under its old version, or the older call that does the same.
// Only the plug-ins are built with this file.
#if defined(__linux__)

#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <link.h>
#include <math.h>
#include <pthread.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/random.h>
#include <sys/stat.h>

#if defined(__x86_64__)
#define BRELT_GLIBC_BASE "GLIBC_2.2.5"
#define BRELT_GLIBC_STAT "GLIBC_2.2.5"
#define BRELT_STAT_VERSION 1  // _STAT_VER_LINUX of x86-64
#elif defined(__i386__)
#define BRELT_GLIBC_BASE "GLIBC_2.0"
#define BRELT_GLIBC_STAT "GLIBC_2.2"
#define BRELT_STAT_VERSION 3  // _STAT_VER_LINUX of i386
#else
#error "name the oldest glibc versions of this architecture"
#endif

extern "C" {

// The calls as glibc 2.28 exported them. glibc keeps these versions for old programs, so
// binding to them works on every glibc since.
void* breltOldDlsym(void* library, const char* name);
__asm__(".symver breltOldDlsym, dlsym@" BRELT_GLIBC_BASE);
int breltOldPthreadOnce(pthread_once_t* once, void (*routine)());
__asm__(".symver breltOldPthreadOnce, pthread_once@" BRELT_GLIBC_BASE);
int breltOldPthreadSigmask(int how, const sigset_t* set, sigset_t* previous);
__asm__(".symver breltOldPthreadSigmask, pthread_sigmask@" BRELT_GLIBC_BASE);
int breltOldPthreadKeyCreate(pthread_key_t* key, void (*destructor)(void*));
__asm__(".symver breltOldPthreadKeyCreate, __pthread_key_create@" BRELT_GLIBC_BASE);
// pow without the errno wrapper that glibc 2.29 dropped; the same values
double breltOldPow(double base, double exponent);
__asm__(".symver breltOldPow, pow@" BRELT_GLIBC_BASE);
// Before glibc 2.33 the stat family were calls with a layout version in front.
#if defined(__x86_64__)
int breltOldXstat(int version, const char* path, struct stat* result);
__asm__(".symver breltOldXstat, __xstat@" BRELT_GLIBC_STAT);
int breltOldLxstat(int version, const char* path, struct stat* result);
__asm__(".symver breltOldLxstat, __lxstat@" BRELT_GLIBC_STAT);
int breltOldFxstat(int version, int descriptor, struct stat* result);
__asm__(".symver breltOldFxstat, __fxstat@" BRELT_GLIBC_STAT);
#else
int breltOldXstat(int version, const char* path, struct stat64* result);
__asm__(".symver breltOldXstat, __xstat64@" BRELT_GLIBC_STAT);
int breltOldLxstat(int version, const char* path, struct stat64* result);
__asm__(".symver breltOldLxstat, __lxstat64@" BRELT_GLIBC_STAT);
int breltOldFxstat(int version, int descriptor, struct stat64* result);
__asm__(".symver breltOldFxstat, __fxstat64@" BRELT_GLIBC_STAT);
#endif

void* __wrap_dlsym(void* library, const char* name) {
    return breltOldDlsym(library, name);
}

int __wrap_pthread_once(pthread_once_t* once, void (*routine)()) {
    return breltOldPthreadOnce(once, routine);
}

int __wrap_pthread_sigmask(int how, const sigset_t* set, sigset_t* previous) {
    return breltOldPthreadSigmask(how, set, previous);
}

// The run-time's thread check takes the address of a weak __pthread_key_create. Weak or not,
// the linker records its version (2.34) as needed, and the loader refuses the file on an older
// glibc. Defined here, the check always finds threads available, which is true wherever the
// plug-in loads: it needs libpthread (glibc 2.28) or a libc that holds threads (2.34 on).
int __wrap___pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) {
    return breltOldPthreadKeyCreate(key, destructor);
}

double __wrap_pow(double base, double exponent) {
    return breltOldPow(base, exponent);
}

#if defined(__x86_64__)
int __wrap_stat(const char* path, struct stat* result) {
    return breltOldXstat(BRELT_STAT_VERSION, path, result);
}
int __wrap_lstat(const char* path, struct stat* result) {
    return breltOldLxstat(BRELT_STAT_VERSION, path, result);
}
int __wrap_fstat(int descriptor, struct stat* result) {
    return breltOldFxstat(BRELT_STAT_VERSION, descriptor, result);
}
int __wrap_fstat64(int descriptor, struct stat* result) {
    return breltOldFxstat(BRELT_STAT_VERSION, descriptor, result);
}
#else
int __wrap_stat64(const char* path, struct stat64* result) {
    return breltOldXstat(BRELT_STAT_VERSION, path, result);
}
int __wrap_lstat64(const char* path, struct stat64* result) {
    return breltOldLxstat(BRELT_STAT_VERSION, path, result);
}
int __wrap_fstat64(int descriptor, struct stat64* result) {
    return breltOldFxstat(BRELT_STAT_VERSION, descriptor, result);
}
#endif

// The C++ run-time skips its atomic reference counts where this says the process has one
// thread. Zero (always atomic) is right in any process, only a little slower.
char __wrap___libc_single_threaded = 0;

// std::random_device draws from arc4random (glibc 2.36); getrandom (2.25) gives the same.
uint32_t __wrap_arc4random() {
    uint32_t value = 0;
    while (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value) &&
           errno == EINTR) {
    }
    return value;
}

namespace {

struct ObjectSearch {
    uintptr_t address;
    dl_find_object* found;
};

// One loaded object: whether it holds the address, and if so what the unwinder asks of it.
int describeObjectHolding(dl_phdr_info* object, size_t, void* data) {
    ObjectSearch& search = *static_cast<ObjectSearch*>(data);
    bool holds = false;
    uintptr_t start = UINTPTR_MAX, end = 0;
    void* frames = nullptr;
    const ElfW(Dyn)* dynamic = nullptr;
    for (ElfW(Half) i = 0; i < object->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = object->dlpi_phdr[i];
        const uintptr_t at = object->dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_LOAD) {
            holds = holds || (search.address >= at && search.address < at + segment.p_memsz);
            if (at < start) start = at;
            if (at + segment.p_memsz > end) end = at + segment.p_memsz;
        } else if (segment.p_type == PT_GNU_EH_FRAME) {
            frames = reinterpret_cast<void*>(at);
        } else if (segment.p_type == PT_DYNAMIC) {
            dynamic = reinterpret_cast<const ElfW(Dyn)*>(at);
        }
    }
    if (!holds) return 0;
    dl_find_object& found = *search.found;
    found.dlfo_flags = 0;
    found.dlfo_map_start = reinterpret_cast<void*>(start);
    found.dlfo_map_end = reinterpret_cast<void*>(end);
    found.dlfo_link_map = nullptr;
    found.dlfo_eh_frame = frames;
#if DLFO_STRUCT_HAS_EH_DBASE
    // the base of data-relative pointers: the global offset table, which ld.so has relocated
    found.dlfo_eh_dbase = nullptr;
    for (const ElfW(Dyn)* entry = dynamic; entry != nullptr && entry->d_tag != DT_NULL; ++entry)
        if (entry->d_tag == DT_PLTGOT)
            found.dlfo_eh_dbase = reinterpret_cast<void*>(entry->d_un.d_ptr);
#else
    static_cast<void>(dynamic);
#endif
    return 1;
}

}  // namespace

// The unwinder finds an address's exception tables with _dl_find_object (glibc 2.35); the
// walk over the loaded objects (2.2.4) finds the same.
int __wrap__dl_find_object(void* address, dl_find_object* result) {
    ObjectSearch search = {reinterpret_cast<uintptr_t>(address), result};
    return dl_iterate_phdr(describeObjectHolding, &search) != 0 ? 0 : -1;
}

}  // extern "C"

#endif
