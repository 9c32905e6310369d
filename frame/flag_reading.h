// The flag-reading convention shared by every command: a flag has a short and a long name,
// takes exactly one value (booleans too), and is read only when present.
#ifndef BRELT_FRAME_FLAG_READING_H
#define BRELT_FRAME_FLAG_READING_H

#include "host_api.h"

namespace frame {

// Reads the value after the flag into `destination` when the flag is present; a missing or
// mistyped value leaves it as the host's read leaves it. Returns whether the flag is present.
template <class Value>
bool readFlag(const MArgList& args, const char* shortName, const char* longName,
              Value& destination) {
    const unsigned int index = args.flagIndex(shortName, longName);
    if (index == MArgList::kInvalidArgIndex) return false;
    args.get(index + 1, destination);  // the status is deliberately not examined
    return true;
}

}  // namespace frame

#endif
