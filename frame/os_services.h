// The operating-system services the deliverables use, behind one small interface: the plug-in
// code makes no OS call of its own, and a host process can run its waits in virtual time.
#ifndef BRELT_FRAME_OS_SERVICES_H
#define BRELT_FRAME_OS_SERVICES_H

namespace frame {

class OsServices {
  public:
    virtual ~OsServices() = default;
    virtual void sleepMilliseconds(unsigned int milliseconds) = 0;
    // Removes the file; a missing file is not an error. Returns whether a file was removed.
    virtual bool removeFile(const char* path) = 0;
    // A uniform integer from 0 to 32767, drawn from the run-time library's shared source.
    virtual int random32767() = 0;
};

// The services in use.
OsServices& os();

}  // namespace frame

// A host process may run the plug-ins' sleeps and file removals itself (the stand-in host's
// tests do, in virtual time) by exporting `breltOsOverride`, a function of this type that
// returns the services to use, or null while the real ones apply. The real host exports none,
// so the shipped plug-ins sleep and remove files for real.
extern "C" {
struct BreltOsOverride {
    void (*sleepMilliseconds)(unsigned int milliseconds);
    int (*removeFile)(const char* path);  // 1 when a file was removed
};
typedef const BreltOsOverride* (*BreltOsOverrideFunction)();
}

#endif
