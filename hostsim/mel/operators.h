// MEL's operators on values: arithmetic, comparison and truth.
#ifndef HOSTSIM_MEL_OPERATORS_H
#define HOSTSIM_MEL_OPERATORS_H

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
int wrapInt(long long value);

}  // namespace hostsim::mel

#endif
