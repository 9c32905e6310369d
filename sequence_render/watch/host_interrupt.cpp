// The one host call of the watch room, in a file of its own: a program that follows a farm
// sequence without the host links the watcher without it.
#include "host_api.h"
#include "render_watch.h"

namespace kvt {

bool computationInterrupted(void* computation) {
    return static_cast<MComputation*>(computation)->isInterruptRequested();
}

}  // namespace kvt
