// MEL's operators on values: arithmetic, comparison and truth.
#ifndef HOSTSIM_MEL_OPERATORS_H
#define HOSTSIM_MEL_OPERATORS_H

#include <cstdint>
#include <string>

#include "mel/op.h"
#include "mel/value.h"

namespace hostsim::mel {

// An arithmetic or comparison operator on two values; throws RunError for what MEL refuses
// (arrays, integer division by zero).
Value operate(Op op, const Value& left, const Value& right);
// A condition's value: numbers are true unless zero; anything else is refused.
bool truth(const Value& value);
// A value as an error line names it: "a string", "a int[]", or "nothing".
std::string describeValue(const Value& value);
// What a declared variable of the type holds before anything is assigned.
Value zeroOf(Value::Type type);
// MEL ints are 32-bit and wrap.
inline int wrapInt(long long value) {
    return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

template <typename T>
bool compare(Op op, const T& a, const T& b) {
    switch (op) {
        case Op::less:
            return a < b;
        case Op::lessOrEqual:
            return a <= b;
        case Op::greater:
            return a > b;
        case Op::greaterOrEqual:
            return a >= b;
        case Op::equal:
            return a == b;
        default:
            return a != b;
    }
}

inline bool isComparison(Op op) {
    return op >= Op::less && op <= Op::notEqual;
}

// An int operator on two ints that cannot fail, worked out without a Value; false for any
// other operator (division and modulo may fail; && and || stop early).
inline bool intOperation(Op op, long long x, long long y, int& value) {
    if (isComparison(op)) {
        value = compare(op, x, y) ? 1 : 0;
        return true;
    }
    switch (op) {
        case Op::add:
            value = wrapInt(x + y);
            return true;
        case Op::subtract:
            value = wrapInt(x - y);
            return true;
        case Op::multiply:
            value = wrapInt(x * y);
            return true;
        default:
            return false;
    }
}

// "=", "+=", "-=" and "*=": what an int variable takes from an int without a failure.
inline bool isIntAssignment(Op op) {
    return op == Op::assign || op == Op::addAssign || op == Op::subtractAssign ||
           op == Op::multiplyAssign;
}
// What "++" or "--" leaves in an int variable that held `now`.
inline int intStepped(Op op, long long now) {
    return wrapInt(now + (op == Op::increment ? 1 : -1));
}

}  // namespace hostsim::mel

#endif
