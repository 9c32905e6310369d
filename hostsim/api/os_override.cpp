// The plug-ins' frame looks this up in the host process (see host_api.h).
#include "host_api.h"
#include "session.h"

extern "C" HOSTAPI const BreltOsOverride* breltOsOverride() {
    const hostsim::Session* session = hostsim::Session::active();
    return session != nullptr ? session->osOverride() : nullptr;
}
