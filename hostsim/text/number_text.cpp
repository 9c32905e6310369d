#include "text/number_text.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace hostsim {
namespace {

template <class Real>
std::string shortestText(Real value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    char* const end = buffer + sizeof buffer;
    if (value == 0) return "0";  // -0 as well
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return std::string(buffer, std::to_chars(buffer, end, value, std::chars_format::fixed).ptr);
    // The fewest significant digits that read back to `value`, written as printf's %g would
    // write them: the host's form keeps %g's choice between fixed and exponent notation.
    const char* const scientific =
        std::to_chars(buffer, end, value, std::chars_format::scientific).ptr;
    int digits = 0;
    for (const char* c = buffer; c != scientific && *c != 'e'; ++c)
        digits += std::isdigit(static_cast<unsigned char>(*c)) ? 1 : 0;
    return std::string(buffer, std::to_chars(buffer, end, static_cast<double>(value),
                                             std::chars_format::general, digits)
                                   .ptr);
}

bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// The length of the longest decimal at `start`: an optional sign, digits with an optional
// fraction (a digit somewhere), an optional exponent with its digits; no hex, inf or nan
// words. 0 when there is none.
std::size_t decimalLength(const std::string& text, std::size_t start) {
    std::size_t i = start;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    bool digits = false;
    while (i < text.size() && isDigit(text[i])) ++i, digits = true;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) ++i, digits = true;
    }
    if (!digits) return 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        const std::size_t exponent = j;
        while (j < text.size() && isDigit(text[j])) ++j;
        if (j > exponent) i = j;
    }
    return i - start;
}

bool isDecimalSyntax(const std::string& text) {
    return !text.empty() && decimalLength(text, 0) == text.size();
}

// Whether a decimal text too large or too small for a double is too small: the power of ten
// of its first significant digit is negative.
bool belowOne(const std::string& text) {
    long power = 0;
    bool seenSignificant = false;
    bool inFraction = false;
    std::size_t i = 0;
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        if (text[i] == '.') {
            inFraction = true;
        } else if (isDigit(text[i])) {
            if (!seenSignificant && text[i] != '0') seenSignificant = true;
            if (seenSignificant && !inFraction) ++power;
            if (!seenSignificant && inFraction) --power;
        }
    }
    // the exponent saturates at the range of long; `power` is at most the text's length
    const long exponent = i < text.size() ? std::strtol(text.c_str() + i + 1, nullptr, 10) : 0;
    return exponent < -power;
}

}  // namespace

std::string formatNumber(double value) {
    return shortestText(value);
}
std::string formatFloat(float value) {
    return shortestText(value);
}

std::optional<int> parseInt32(const std::string& text) {
    // a leading '+' is allowed here, though from_chars takes none
    const std::size_t start = !text.empty() && text[0] == '+' ? 1 : 0;
    if (start == text.size() || !(isDigit(text[start]) || (start == 0 && text[0] == '-')))
        return std::nullopt;
    int value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data() + start, end, value);
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

std::optional<double> parseDecimal(const std::string& text) {
    if (!isDecimalSyntax(text)) return std::nullopt;
    const std::size_t start = text[0] == '+' ? 1 : 0;
    double value = 0;
    const auto [stop, error] = std::from_chars(text.data() + start, text.data() + text.size(),
                                               value, std::chars_format::general);
    if (error == std::errc::result_out_of_range && belowOne(text))
        return text[0] == '-' ? -0.0 : 0.0;  // too small to hold: it underflows to zero
    if (error != std::errc() || stop != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

double leadingNumber(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
    const std::size_t length = decimalLength(text, start);
    if (length == 0) return 0.0;
    // its whole value, as strtod gives it: beyond a double's range an infinity, below it zero
    const std::string number = text.substr(start, length);
    if (auto value = parseDecimal(number)) return *value;
    const bool negative = number[0] == '-';
    if (belowOne(number)) return negative ? -0.0 : 0.0;
    return negative ? -HUGE_VAL : HUGE_VAL;
}

}  // namespace hostsim
