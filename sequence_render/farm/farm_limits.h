// How long a sequence on the farm waits where no event can decide for it: for a cancel to
// show in the queue, and for a task whose log reported completion to exit.
#ifndef BRELT_SEQUENCE_RENDER_FARM_LIMITS_H
#define BRELT_SEQUENCE_RENDER_FARM_LIMITS_H

#include <string>

namespace kvt {

struct FarmLimits {
    double confirmMilliseconds = 30000;  // how long a cancel may take to show
    double graceMilliseconds = 10000;    // how long a completed frame's task may take to exit
};

// The limits as `setting` gives them: words "confirm=S" and "grace=S", in seconds, each
// shortening or lengthening its own; a word that is not one of these, or a value that is not
// a positive number, leaves the default.
FarmLimits farmLimitsFrom(const std::string& setting);

// The limits of this process: the defaults, or as BRELT_KVT_FARM_LIMITS gives them. Only the
// tests give it, so that a test that waits a limit out by design waits seconds, not minutes.
FarmLimits farmLimits();

}  // namespace kvt

#endif
