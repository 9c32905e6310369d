// The operating-system services the deliverables use, behind one small interface: the plug-in
// code makes no OS call of its own, and a host process can run its waits in virtual time.
#ifndef BRELT_FRAME_OS_SERVICES_H
#define BRELT_FRAME_OS_SERVICES_H

#include "host_api.h"  // the virtual-time override a host process may offer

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

#endif
