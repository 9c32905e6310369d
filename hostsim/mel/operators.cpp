#include "mel/operators.h"

#include <cmath>
#include <cstdint>

#include "mel/interpreter.h"

namespace hostsim::mel {
namespace {

bool isComparison(const std::string& op) {
    return op == "<" || op == "<=" || op == ">" || op == ">=" || op == "==" || op == "!=";
}

template <typename T>
bool compare(const std::string& op, const T& a, const T& b) {
    if (op == "<") return a < b;
    if (op == "<=") return a <= b;
    if (op == ">") return a > b;
    if (op == ">=") return a >= b;
    if (op == "==") return a == b;
    return a != b;
}

Value integerArithmetic(char op, std::int64_t a, std::int64_t b) {
    switch (op) {
        case '+':
            return Value::ofInt(wrapInt(a + b));
        case '-':
            return Value::ofInt(wrapInt(a - b));
        case '*':
            return Value::ofInt(wrapInt(a * b));
        case '/':
            if (b == 0) throw RunError("integer division by zero");
            return Value::ofInt(wrapInt(a / b));
        default:
            if (b == 0) throw RunError("integer modulo by zero");
            return Value::ofInt(wrapInt(a % b));
    }
}

Value realArithmetic(char op, double a, double b) {
    switch (op) {
        case '+':
            return Value::ofReal(a + b);
        case '-':
            return Value::ofReal(a - b);
        case '*':
            return Value::ofReal(a * b);
        case '/':
            return Value::ofReal(a / b);
        default:
            return Value::ofReal(std::fmod(a, b));
    }
}

}  // namespace

int wrapInt(long long value) {
    return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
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

Value operate(const std::string& op, const Value& left, const Value& right) {
    const bool strings = left.type() == Value::Type::string || right.type() == Value::Type::string;
    if (left.type() == Value::Type::array || right.type() == Value::Type::array)
        throw RunError("arrays cannot be used with '" + op + "'");
    if (isComparison(op)) {
        bool result;
        if (strings)
            result = compare(op, left.text(), right.text());
        else if (left.type() == Value::Type::integer && right.type() == Value::Type::integer)
            result = compare(op, left.asInt(), right.asInt());
        else
            result = compare(op, left.asReal(), right.asReal());
        return Value::ofInt(result ? 1 : 0);
    }
    if (op == "+" && strings) return Value::ofString(left.text() + right.text());
    if (left.type() == Value::Type::integer && right.type() == Value::Type::integer)
        return integerArithmetic(op[0], left.asInt(), right.asInt());
    return realArithmetic(op[0], left.asReal(), right.asReal());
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
