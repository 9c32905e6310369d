// A MEL value: int, float, string or an array of those.
#ifndef HOSTSIM_VALUE_H
#define HOSTSIM_VALUE_H

#include <string>
#include <vector>

namespace hostsim {

class Value {
  public:
    enum class Type { none, integer, real, string, array };

    Value() = default;
    static Value ofInt(int value);
    static Value ofReal(double value);
    static Value ofString(std::string value);
    // Every element converted to `elementType`; without one, to the widest the elements hold
    // (string, then float, then int).
    static Value ofArray(std::vector<Value> elements, Type elementType = Type::none);
    // The value converted to a declared variable type, as an assignment does.
    Value convertedTo(Type type) const;

    Type type() const { return type_; }
    bool isNone() const { return type_ == Type::none; }
    bool isNumber() const { return type_ == Type::integer || type_ == Type::real; }
    int asInt() const;  // truncates reals; strings by their leading number
    double asReal() const;
    std::string text() const;  // the text form; array elements joined by spaces
    const std::vector<Value>& elements() const { return elements_; }
    std::vector<Value>& elements() { return elements_; }
    Type elementType() const { return elementType_; }
    // "int", "float[]" and so on, as MEL writes a variable's type.
    std::string typeDescription() const;

    static const char* typeName(Type type);

  private:
    Type type_ = Type::none;
    int int_ = 0;
    double real_ = 0.0;
    std::string string_;
    std::vector<Value> elements_;
    Type elementType_ = Type::none;  // arrays
};

}  // namespace hostsim

#endif
