// Number text forms shared by the interpreter, MString and the journal.
#ifndef HOSTSIM_NUMBER_TEXT_H
#define HOSTSIM_NUMBER_TEXT_H

#include <optional>
#include <string>

namespace hostsim {

// The host's text form of a double: the shortest decimal that reads back to the same value;
// whole numbers below 1e15 without fraction or exponent. Non-finite values: "nan", "inf", "-inf".
std::string formatNumber(double value);
// The same for a single-precision value: the shortest text that reads back to that float.
std::string formatFloat(float value);

// Whole-text parses: no leading or trailing characters, no spaces.
std::optional<int> parseInt32(const std::string& text);
std::optional<double> parseDecimal(const std::string& text);
// A MEL string used as a number: its leading numeric part, or 0.
double leadingNumber(const std::string& text);

}  // namespace hostsim

#endif
