// A MEL value: int, float, string or an array of those.
#ifndef HOSTSIM_VALUE_H
#define HOSTSIM_VALUE_H

#include <cstddef>
#include <string>
#include <vector>

namespace hostsim {

class Value {
  public:
    enum class Type { none, integer, real, string, array };

    Value() noexcept {}
    // Numbers, most copies, are copied without touching a string or elements.
    Value(const Value& other) : type_(other.type_), elementType_(other.elementType_) {
        int_ = other.int_;
        real_ = other.real_;
        if (other.type_ >= Type::string) copyHeld(other);
    }
    Value& operator=(const Value& other) {
        if (this == &other) return *this;
        if (other.type_ < Type::string && type_ < Type::string) {
            type_ = other.type_;
            int_ = other.int_;
            real_ = other.real_;
            return *this;
        }
        if (other.type_ == Type::string && type_ == Type::string) {
            string_ = other.string_;  // into the text it held, its room reused
            return *this;
        }
        return *this = Value(other);
    }
    Value(Value&& other) noexcept : type_(other.type_), elementType_(other.elementType_) {
        int_ = other.int_;
        real_ = other.real_;
        if (other.type_ >= Type::string) takeHeld(other);
    }
    [[gnu::always_inline]] Value& operator=(Value&& other) noexcept {
        if (this == &other) return *this;
        if (type_ >= Type::string) releaseHeld();
        type_ = other.type_;
        elementType_ = other.elementType_;
        int_ = other.int_;
        real_ = other.real_;
        if (other.type_ >= Type::string) takeHeld(other);
        return *this;
    }
    ~Value() {
        if (type_ >= Type::string) releaseHeld();
    }
    // Back to no value, its string or elements freed.
    void reset() noexcept {
        if (type_ >= Type::string) releaseHeld();
        type_ = Type::none;
    }

    static Value ofInt(int value) {
        Value v;
        v.type_ = Type::integer;
        v.int_ = value;
        return v;
    }
    static Value ofReal(double value) {
        Value v;
        v.type_ = Type::real;
        v.real_ = value;
        return v;
    }
    static Value ofString(std::string value);
    // Every element converted to `elementType`; without one, to the widest the elements hold
    // (string, then float, then int).
    static Value ofArray(std::vector<Value> elements, Type elementType = Type::none);
    static Value emptyArray(Type elementType);
    // The value converted to a declared variable type, as an assignment does.
    Value convertedTo(Type type) const&;
    Value convertedTo(Type type) && {
        if (type == type_) return std::move(*this);
        return convertedFrom(type);
    }

    // A number set in place, what the value held before freed.
    void setInt(int value) noexcept {
        if (type_ >= Type::string) releaseHeld();
        type_ = Type::integer;
        int_ = value;
    }
    void setReal(double value) noexcept {
        if (type_ >= Type::string) releaseHeld();
        type_ = Type::real;
        real_ = value;
    }
    // An int's or a float's number, read without a conversion: only for a value of that type.
    int intNumber() const { return int_; }
    double realNumber() const { return real_; }

    Type type() const { return type_; }
    bool isNone() const { return type_ == Type::none; }
    bool isNumber() const { return type_ == Type::integer || type_ == Type::real; }
    int asInt() const { return type_ == Type::integer ? int_ : asIntFromOther(); }
    double asReal() const;
    std::string text() const;  // the text form; array elements joined by spaces
    // A string's own text, not copied; empty for any other value.
    const std::string& string() const { return type_ == Type::string ? string_ : noText(); }
    // The length of text() without building it.
    std::size_t textSize() const;
    // A string value grows by another value's text form, in place.
    void appendText(const Value& tail);
    // "int", "float[]" and so on, as MEL writes a variable's type.
    std::string typeDescription() const;

    // Arrays hold their elements by type, four bytes an int.
    Type elementType() const { return elementType_; }
    std::size_t size() const;
    Value at(std::size_t index) const;
    // Sets an element, converted to the element type; the array grows with zeros to reach it.
    void set(std::size_t index, const Value& element);
    void resize(std::size_t size);
    void clear();
    std::vector<Value> elements() const;

    static const char* typeName(Type type);

  private:
    static const std::string& noText();
    // The string or the elements, which only a string or an array holds (type_ says which
    // member of the union lives): a number is made and dropped without touching either.
    void copyHeld(const Value& other);
    void takeHeld(Value& other) noexcept;  // other keeps an empty string, or no elements
    void releaseHeld() noexcept;
    Value convertedFrom(Type type) const;
    int asIntFromOther() const;  // truncates reals; strings by their leading number
    struct Elements {
        std::vector<int> ints;
        std::vector<double> reals;
        std::vector<std::string> strings;
    };

    Type type_ = Type::none;
    Type elementType_ = Type::none;  // arrays
    int int_ = 0;
    double real_ = 0.0;
    union {
        std::string string_;  // strings
        Elements* elements_;  // arrays; null once moved from
    };
};

}  // namespace hostsim

#endif
