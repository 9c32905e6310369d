/*
 * Works out MEL's binary operators on values whose types are known only at run time. operate picks
 * a path from the operands' types: two ints stay ints, an array on either side is refused, a
 * string on either side turns comparison and '+' into text operations, and the rest is done in
 * doubles. Int results that cannot fail come from the same intOperation the int lane uses, so both
 * routes agree.
 */
#include "mel/operators.h"

#include <cmath>
#include <cstdint>

#include "mel/run_error.h"

namespace hostsim::mel {
namespace {

// Whatever intOperation refuses and is not a division is taken as modulo, so && and || must not
// get here. The 64-bit operands let -2147483648 / -1 give 2147483648 without overflow, which
// wrapInt turns back into -2147483648.
Value integerArithmetic(Op op, std::int64_t a, std::int64_t b) {
    int value = 0;
    if (intOperation(op, a, b, value)) return Value::ofInt(value);
    if (op == Op::divide) {
        if (b == 0) throw RunError("integer division by zero");
        return Value::ofInt(wrapInt(a / b));
    }
    if (b == 0) throw RunError("integer modulo by zero");
    return Value::ofInt(wrapInt(a % b));
}

// Unlike ints, a zero divisor throws nothing here: the result is an infinity or NaN.
Value realArithmetic(Op op, double a, double b) {
    switch (op) {
        case Op::add:
            return Value::ofReal(a + b);
        case Op::subtract:
            return Value::ofReal(a - b);
        case Op::multiply:
            return Value::ofReal(a * b);
        case Op::divide:
            return Value::ofReal(a / b);
        default:
            return Value::ofReal(std::fmod(a, b));
    }
}

}  // namespace

const char* spellingOf(Op op) {
    // Indexed by Op's numeric value, so the entries must keep the enum's order.
    static const char* const kSpellings[] = {"",  "+",  "-",  "*",  "/",  "%",  "<", "<=",
                                             ">", ">=", "==", "!=", "&&", "||", "-", "!",
                                             "=", "+=", "-=", "*=", "/=", "++", "--"};
    return kSpellings[static_cast<int>(op)];
}

Op arithmeticOf(Op op) {
    switch (op) {
        case Op::addAssign:
        case Op::increment:
            return Op::add;
        case Op::subtractAssign:
        case Op::decrement:
            return Op::subtract;
        case Op::multiplyAssign:
            return Op::multiply;
        case Op::divideAssign:
            return Op::divide;
        default:
            return op;
    }
}

Value zeroOf(Value::Type type) {
    switch (type) {
        case Value::Type::integer:
            return Value::ofInt(0);
        case Value::Type::real:
            return Value::ofReal(0.0);
        default:
            return Value::ofString("");
    }
}

Value operate(Op op, const Value& left, const Value& right) {
    const Value::Type a = left.type(), b = right.type();
    if (a == Value::Type::integer && b == Value::Type::integer)
        return integerArithmetic(op, left.asInt(), right.asInt());
    if (a == Value::Type::array || b == Value::Type::array)
        throw RunError(std::string("arrays cannot be used with '") + spellingOf(op) + "'");
    const bool strings = a == Value::Type::string || b == Value::Type::string;
    if (isComparison(op)) {
        const bool result = strings ? compare(op, left.text(), right.text())
                                    : compare(op, left.asReal(), right.asReal());
        return Value::ofInt(result ? 1 : 0);
    }
    if (op == Op::add && strings) {
        // The left text goes into a new value, so neither operand changes.
        Value joined = Value::ofString(left.text());
        joined.appendText(right);
        return joined;
    }
    return realArithmetic(op, left.asReal(), right.asReal());
}

std::string describeValue(const Value& value) {
    return value.isNone() ? std::string("nothing") : "a " + value.typeDescription();
}

bool truth(const Value& value) {
    if (!value.isNumber())
        throw RunError("a condition needs a number, not " + describeValue(value));
    return value.asReal() != 0.0;
}

}  // namespace hostsim::mel
