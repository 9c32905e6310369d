/*
 * Keeps a MEL value as a tag, type_, and the one member that tag makes live: an int, a double, a
 * string built in place or an owned Elements. An array stores its items unboxed in one of three
 * typed vectors, chosen by elementType_, and at() wraps an item in a fresh Value when it is read.
 * Conversions rest on asReal() and text(), which call themselves on the elements of an array. As
 * string_ is constructed and destroyed by hand, whatever changes type_ must keep it in step with
 * the live member.
 */
#include "mel/value.h"

#include <cmath>
#include <new>

#include "text/number_text.h"

namespace hostsim {

const std::string& Value::noText() {
    // Static, so the reference handed out stays valid after the call.
    static const std::string none;
    return none;
}

// (type_ is already other's: the member it names is the one made here)
void Value::copyHeld(const Value& other) {
    // string_ is raw storage at this point, so it has to be constructed; assigning to it would use
    // a string that does not exist yet.
    if (other.type_ == Type::string) {
        new (&string_) std::string(other.string_);
        return;
    }
    // A deep copy: two arrays never share Elements, since each deletes its own.
    elements_ = other.elements_ != nullptr ? new Elements(*other.elements_) : nullptr;
}

// The source keeps its type_. A string left behind still needs its destructor run, and an array is
// left with a null elements_, which size() reads as empty.
void Value::takeHeld(Value& other) noexcept {
    if (other.type_ == Type::string) {
        new (&string_) std::string(std::move(other.string_));
        return;
    }
    elements_ = other.elements_;
    other.elements_ = nullptr;
}

// Only for a string or an array: any other type would reach the delete with elements_ not live.
void Value::releaseHeld() noexcept {
    if (type_ == Type::string)
        string_.~basic_string();
    else
        delete elements_;
    // With the tag back at none, the member just destroyed is not taken for a live one.
    type_ = Type::none;
}

Value Value::ofString(std::string value) {
    Value v;
    new (&v.string_) std::string(std::move(value));
    v.type_ = Type::string;
    return v;
}

Value Value::emptyArray(Type elementType) {
    Value v;
    v.elements_ = new Elements();
    // Tagged only once the allocation has succeeded, so v never claims elements it does not have.
    v.type_ = Type::array;
    v.elementType_ = elementType;
    return v;
}

Value Value::ofArray(std::vector<Value> elements, Type elementType) {
    // No usable element type was given, so the narrowest one that fits is found: ints widen to
    // float at the first real, and a string or nested array settles on string for good. {1, 2.5}
    // becomes float, {1, 2.5, "a"} string, and an empty list string.
    if (elementType == Type::none || elementType == Type::array) {
        elementType = elements.empty() ? Type::string : Type::integer;
        for (const Value& element : elements) {
            if (element.type() == Type::string || element.type() == Type::array)
                elementType = Type::string;
            else if (element.type() == Type::real && elementType == Type::integer)
                elementType = Type::real;
        }
    }
    Value v = emptyArray(elementType);
    Elements& held = *v.elements_;
    switch (elementType) {
        case Type::integer:
            held.ints.reserve(elements.size());
            for (const Value& element : elements) held.ints.push_back(element.asInt());
            break;
        case Type::real:
            held.reals.reserve(elements.size());
            for (const Value& element : elements) held.reals.push_back(element.asReal());
            break;
        default:
            held.strings.reserve(elements.size());
            // The vector is this function's own copy, so its strings can be moved out.
            for (Value& element : elements)
                held.strings.push_back(element.type_ == Type::string ? std::move(element.string_)
                                                                     : element.text());
    }
    return v;
}

std::string Value::typeDescription() const {
    if (type_ == Type::array) return std::string(typeName(elementType_)) + "[]";
    return typeName(type_);
}

Value Value::convertedTo(Type type) const& {
    return type == type_ ? *this : convertedFrom(type);
}

// Asked for an array or none, it returns the value unchanged.
Value Value::convertedFrom(Type type) const {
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

int Value::asIntFromOther() const {
    const double real = asReal();
    // The cast drops the fraction and is undefined outside int's range, so the limits sit where
    // the truncated result stops fitting: 2147483647.9 gives 2147483647, while 2147483648.0, NaN
    // and infinities give 0.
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
            // An array counts as its first element: {3, 4} reads as 3.
            return size() == 0 ? 0.0 : at(0).asReal();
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
            for (std::size_t n = 0; n < size(); ++n) {
                if (n != 0) joined += ' ';
                joined += at(n).text();
            }
            return joined;
        }
        default:
            return "";
    }
}

// Spares a string the copy that text() would make.
std::size_t Value::textSize() const {
    return type_ == Type::string ? string_.size() : text().size();
}

// This value must already be a string, as string_ is extended without looking at type_.
void Value::appendText(const Value& tail) {
    if (tail.type_ == Type::string)
        string_ += tail.string_;
    else
        string_ += tail.text();
}

std::size_t Value::size() const {
    if (type_ != Type::array || elements_ == nullptr) return 0;
    switch (elementType_) {
        case Type::integer:
            return elements_->ints.size();
        case Type::real:
            return elements_->reals.size();
        default:
            return elements_->strings.size();
    }
}

// The index must be below size(); nothing here checks it. The result is a copy, so changing it
// leaves the array alone.
Value Value::at(std::size_t index) const {
    switch (elementType_) {
        case Type::integer:
            return ofInt(elements_->ints[index]);
        case Type::real:
            return ofReal(elements_->reals[index]);
        default:
            return ofString(elements_->strings[index]);
    }
}

namespace {

// Puts `element` at `index` of `list`, which reaches at least up to it: at its end, it grows.
template <typename Element>
void put(std::vector<Element>& list, std::size_t index, Element element) {
    if (index == list.size())
        list.push_back(std::move(element));
    else
        list[index] = std::move(element);
}

}  // namespace

void Value::set(std::size_t index, const Value& element) {
    // zeros up to the index; growth by one, the commonest ($a[size($a)] = ...), appends
    if (index > size()) resize(index);
    // The element is converted to the array's type, never the reverse: 2.7 put in an int array is
    // stored as 2. Writing index 5 of a two-element array first fills 2 to 4, then appends,
    // leaving six.
    switch (elementType_) {
        case Type::integer:
            put(elements_->ints, index, element.asInt());
            break;
        case Type::real:
            put(elements_->reals, index, element.asReal());
            break;
        default:
            put(elements_->strings, index,
                element.type_ == Type::string ? element.string_ : element.text());
    }
}

// Shrinking drops the tail; growing adds 0, 0.0 or empty strings.
void Value::resize(std::size_t size) {
    switch (elementType_) {
        case Type::integer:
            elements_->ints.resize(size);
            break;
        case Type::real:
            elements_->reals.resize(size);
            break;
        default:
            elements_->strings.resize(size);
    }
}

void Value::clear() {
    // The emptied array keeps its Elements and elementType_, so it can be filled again with the
    // same type.
    if (type_ == Type::array && elements_ != nullptr) *elements_ = Elements();
}

std::vector<Value> Value::elements() const {
    std::vector<Value> each;
    each.reserve(size());
    for (std::size_t n = 0; n < size(); ++n) each.push_back(at(n));
    return each;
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
