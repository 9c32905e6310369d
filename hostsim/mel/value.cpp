#include "mel/value.h"

#include <cmath>

#include "text/number_text.h"

namespace hostsim {

Value Value::ofInt(int value) {
    Value v;
    v.type_ = Type::integer;
    v.int_ = value;
    return v;
}

Value Value::ofReal(double value) {
    Value v;
    v.type_ = Type::real;
    v.real_ = value;
    return v;
}

Value Value::ofString(std::string value) {
    Value v;
    v.type_ = Type::string;
    v.string_ = std::move(value);
    return v;
}

Value Value::ofArray(std::vector<Value> elements, Type elementType) {
    if (elementType == Type::none || elementType == Type::array) {
        elementType = elements.empty() ? Type::string : Type::integer;
        for (const Value& element : elements) {
            if (element.type() == Type::string || element.type() == Type::array)
                elementType = Type::string;
            else if (element.type() == Type::real && elementType == Type::integer)
                elementType = Type::real;
        }
    }
    for (Value& element : elements)
        if (element.type() != elementType) element = element.convertedTo(elementType);
    Value v;
    v.type_ = Type::array;
    v.elementType_ = elementType;
    v.elements_ = std::move(elements);
    return v;
}

std::string Value::typeDescription() const {
    if (type_ == Type::array) return std::string(typeName(elementType_)) + "[]";
    return typeName(type_);
}

Value Value::convertedTo(Type type) const {
    switch (type) {
        case Type::integer:
            return ofInt(asInt());
        case Type::real:
            return ofReal(asReal());
        case Type::string:
            return ofString(text());
        default:
            return *this;
    }
}

int Value::asInt() const {
    const double real = asReal();
    if (type_ == Type::integer) return int_;
    if (!std::isfinite(real) || real >= 2147483648.0 || real <= -2147483649.0) return 0;
    return static_cast<int>(real);
}

double Value::asReal() const {
    switch (type_) {
        case Type::integer:
            return int_;
        case Type::real:
            return real_;
        case Type::string:
            return leadingNumber(string_);
        case Type::array:
            return elements_.empty() ? 0.0 : elements_.front().asReal();
        default:
            return 0.0;
    }
}

std::string Value::text() const {
    switch (type_) {
        case Type::integer:
            return std::to_string(int_);
        case Type::real:
            return formatNumber(real_);
        case Type::string:
            return string_;
        case Type::array: {
            std::string joined;
            for (const Value& element : elements_) {
                if (!joined.empty()) joined += ' ';
                joined += element.text();
            }
            return joined;
        }
        default:
            return "";
    }
}

const char* Value::typeName(Type type) {
    switch (type) {
        case Type::integer:
            return "int";
        case Type::real:
            return "float";
        case Type::string:
            return "string";
        case Type::array:
            return "array";
        default:
            return "none";
    }
}

}  // namespace hostsim
