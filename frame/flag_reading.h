// The flag-reading convention shared by every command: a flag has a short and a long name,
// takes exactly one value (booleans too), and is read only when present.
#ifndef BRELT_FRAME_FLAG_READING_H
#define BRELT_FRAME_FLAG_READING_H

#include <string>
#include <vector>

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

// The values after every use of a repeatable flag, in order, those that read as strings. The
// first use is found as readFlag finds it; later ones by their words' text (so a quoted value
// that reads like the flag counts as a use of it, as it does in the host's own reading).
inline std::vector<std::string> readRepeatedFlag(const MArgList& args, const char* shortName,
                                                 const char* longName) {
    std::vector<std::string> values;
    const std::string dashShort = std::string("-") + shortName;
    const std::string dashLong = std::string("-") + longName;
    unsigned int index = args.flagIndex(shortName, longName);
    while (index != MArgList::kInvalidArgIndex) {
        MString value;
        if (args.get(index + 1, value)) values.push_back(value.asChar());
        index += 2;
        while (index < args.length()) {
            const MString word = args.asString(index);
            if (word.asChar() == dashShort || word.asChar() == dashLong) break;
            ++index;
        }
        if (index >= args.length()) index = MArgList::kInvalidArgIndex;
    }
    return values;
}

}  // namespace frame

#endif
