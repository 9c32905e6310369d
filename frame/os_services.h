// The operating-system services the deliverables use, behind one small interface so that
// tests can replace them (a long wait then runs in virtual time).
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

// The services in use: the real ones unless a test installed others.
OsServices& os();
// Installs `services` (null restores the real ones) and returns what was installed before.
OsServices* installOsServices(OsServices* services);

}  // namespace frame

#endif
