// JSON string literals: the one escaping rule of the journal and of scene files, both ways.
#ifndef HOSTSIM_TEXT_JSON_STRING_H
#define HOSTSIM_TEXT_JSON_STRING_H

#include <cstddef>
#include <string>

namespace hostsim {

// `text` as a JSON string literal, quotes included. Valid UTF-8 is written as it stands;
// control characters, and each byte that is not part of valid UTF-8, as \u00XX.
std::string jsonString(const std::string& text);

// Reads the JSON string literal that starts at `text[pos]` (its opening quote) into `out`,
// with \uXXXX escapes (surrogate pairs included) decoded to UTF-8, and moves `pos` past its
// closing quote. False, with `pos` and `out` unspecified, when no well-formed literal is there.
bool readJsonString(const std::string& text, std::size_t& pos, std::string& out);

}  // namespace hostsim

#endif
