// A JSON document read into values, for KVT's own reports: enough of JSON to read back what
// the report writes, and any well-formed JSON besides.
#ifndef BRELT_SEQUENCE_RENDER_JSON_VALUE_H
#define BRELT_SEQUENCE_RENDER_JSON_VALUE_H

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kvt {
namespace json {

class Value {
  public:
    enum class Kind { null, boolean, number, string, array, object };

    Kind kind = Kind::null;
    bool boolean = false;
    double number = 0.0;
    std::string text;                                    // a string's UTF-8
    std::vector<Value> items;                            // an array's
    std::vector<std::pair<std::string, Value>> members;  // an object's, in their order

    // The member of that name, or null when there is none (or this is no object).
    const Value* find(const std::string& name) const;
};

// Parses a whole document; false, with the place and the reason, when it is not JSON.
// Arrays and objects nest at most 64 deep.
bool parse(const std::string& text, Value& value, std::string& error);

}  // namespace json
}  // namespace kvt

#endif
