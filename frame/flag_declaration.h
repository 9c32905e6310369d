// A command's flags as its table declares them (each deliverable's flags.json, written out
// by the build as NAME.flags.h): names, type, default and the checks of a given value, and
// the rows that check several flags together. The readers here read by those declarations,
// so that no flag's names, range or refusal are written twice.
#ifndef BRELT_FRAME_FLAG_DECLARATION_H
#define BRELT_FRAME_FLAG_DECLARATION_H

#include <cstring>
#include <string>
#include <vector>

#include "flag_reading.h"
#include "host_api.h"

namespace frame {

enum class FlagType { integer, number, boolean, text, texts };

struct FlagNames {
    const char* shortName;
    const char* longName;
    FlagType type;
    // Which of the command's concerns it belongs to, as the command groups them ("" for
    // none): a reader asks whether any flag of one concern was given.
    const char* part;
};

// One check of a given value, with the refusal that says what the flag takes. Numbers are
// compared so that NaN passes none.
struct FlagCheck {
    enum Kind {
        least,     // at least `low`
        most,      // at most `low`
        above,     // above `low`
        within,    // from `low` to `high`
        oneOf,     // one of `words`
        notEmpty,  // a text (each, for a repeatable flag) that is not empty
        needs,     // of a joining row: the first flag, given, needs each other one given
        without    // of a joining row: the first flag, given, needs the others absent
    };
    Kind kind;
    double low;
    double high;
    const char* const* words;  // ends with nullptr
    const char* refusal;
};

// A repeatable text flag: each use's value, in order.
struct Texts {};

template <class Value>
struct FlagValue {
    using Type = Value;
    using Default = Value;
};
template <>
struct FlagValue<MString> {
    using Type = MString;
    using Default = const char*;
};
template <>
struct FlagValue<Texts> {
    using Type = std::vector<std::string>;
    using Default = Texts;
};

template <class Value>
struct Flag {
    FlagNames names;
    bool hasDefault;
    typename FlagValue<Value>::Default fallback;
    const FlagCheck* checks;
    unsigned int checkCount;
};

// A row that checks the flags it joins together.
struct FlagRule {
    const FlagNames* const* joins;  // ends with nullptr
    const FlagCheck* checks;
    unsigned int checkCount;
};

inline bool given(const MArgList& args, const FlagNames& names) {
    return args.flagIndex(names.shortName, names.longName) != MArgList::kInvalidArgIndex;
}

// Whether any flag of `all` (ending with nullptr) that belongs to `part` was given.
inline bool anyGiven(const MArgList& args, const FlagNames* const* all, const char* part) {
    for (; *all; ++all)
        if (std::strcmp((*all)->part, part) == 0 && given(args, **all)) return true;
    return false;
}

// Reads a given flag as readFlag by names does; whether it was given.
template <class Value>
bool readFlag(const MArgList& args, const Flag<Value>& flag,
              typename FlagValue<Value>::Type& value) {
    return readFlag(args, flag.names.shortName, flag.names.longName, value);
}
inline bool readFlag(const MArgList& args, const Flag<Texts>& flag,
                     std::vector<std::string>& values) {
    values = readRepeatedFlag(args, flag.names.shortName, flag.names.longName);
    return given(args, flag.names);
}

namespace detail {

inline bool holdsNumber(const FlagCheck& check, double value) {
    switch (check.kind) {
        case FlagCheck::least:
            return value >= check.low;
        case FlagCheck::most:
            return value <= check.low;
        case FlagCheck::above:
            return value > check.low;
        case FlagCheck::within:
            return value >= check.low && value <= check.high;
        default:
            return true;
    }
}

inline bool holdsText(const FlagCheck& check, const std::string& value) {
    if (check.kind == FlagCheck::notEmpty) return !value.empty();
    if (check.kind != FlagCheck::oneOf) return true;
    for (const char* const* word = check.words; *word; ++word)
        if (value == *word) return true;
    return false;
}

inline bool holds(const FlagCheck& check, int value) {
    return holdsNumber(check, value);
}
inline bool holds(const FlagCheck& check, double value) {
    return holdsNumber(check, value);
}
inline bool holds(const FlagCheck&, bool) {
    return true;
}
inline bool holds(const FlagCheck& check, const MString& value) {
    return holdsText(check, value.asChar());
}
inline bool holds(const FlagCheck& check, const std::vector<std::string>& values) {
    for (const std::string& value : values)
        if (!holdsText(check, value)) return false;
    return true;
}

inline bool isEmpty(const MString& value) {
    return value.length() == 0;
}
template <class Value>
bool isEmpty(const Value&) {
    return false;
}
inline void setDefault(MString& value, const char* fallback) {
    value = fallback;
}
inline void setDefault(std::vector<std::string>& values, Texts) {
    values.clear();
}
template <class Value>
void setDefault(Value& value, Value fallback) {
    value = fallback;
}

// A flag's value read as what it is: a number as a number, a boolean as true or false, a
// text's presence as its emptiness. For the joining rows, which read flags of any type.
inline bool givenWithValue(const MArgList& args, const FlagNames& names) {
    const unsigned int index = args.flagIndex(names.shortName, names.longName);
    if (index == MArgList::kInvalidArgIndex) return false;
    if (names.type == FlagType::boolean) {
        bool value = false;
        args.get(index + 1, value);
        return value;
    }
    if (names.type == FlagType::text || names.type == FlagType::texts) {
        MString value;
        args.get(index + 1, value);
        return value.length() > 0;
    }
    return true;
}

}  // namespace detail

// Reads a flag and checks its value. Absent, it takes its declared default when it has one;
// a text given empty does too. False with the refusal of the first check it fails.
template <class Value>
bool readChecked(const MArgList& args, const Flag<Value>& flag,
                 typename FlagValue<Value>::Type& value, std::string& refusal) {
    const bool present = readFlag(args, flag, value);
    if (flag.hasDefault && (!present || detail::isEmpty(value)))
        detail::setDefault(value, flag.fallback);
    if (!present) return true;
    for (unsigned int i = 0; i < flag.checkCount; ++i)
        if (!detail::holds(flag.checks[i], value)) {
            refusal = flag.checks[i].refusal;
            return false;
        }
    return true;
}

// Whether the flags a joining row names pass its checks together; false with its refusal.
inline bool passes(const MArgList& args, const FlagRule& rule, std::string& refusal) {
    for (unsigned int i = 0; i < rule.checkCount; ++i) {
        const FlagCheck& check = rule.checks[i];
        bool held = true;
        if (check.kind == FlagCheck::needs || check.kind == FlagCheck::without) {
            if (detail::givenWithValue(args, *rule.joins[0]))
                for (const FlagNames* const* other = rule.joins + 1; *other && held; ++other)
                    held = check.kind == FlagCheck::needs ? detail::givenWithValue(args, **other)
                                                          : !given(args, **other);
        } else {
            // a range that each joined number, when given, must be in
            for (const FlagNames* const* joined = rule.joins; *joined && held; ++joined) {
                double value = 0;
                if (readFlag(args, (*joined)->shortName, (*joined)->longName, value))
                    held = detail::holdsNumber(check, value);
            }
        }
        if (!held) {
            refusal = check.refusal;
            return false;
        }
    }
    return true;
}

}  // namespace frame

#endif
