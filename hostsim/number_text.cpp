/*
 * Turns numbers into the shortest decimal text that reads back as the same value, and text back
 * into numbers. Both formatters share one search over digit counts. The decimal parsers check the
 * syntax before strtod sees the text, and leadingNumber retries parseDecimal on ever shorter
 * prefixes.
 */
#include "number_text.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace hostsim {
namespace {

// The round trip is compared in Real's own precision: 0.1f gives "0.1", where its value widened to
// double would need 17 digits.
template <class Real>
std::string shortestText(Real value, int maxDigits) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    // Whole values below 1e15 avoid the exponent that %g would choose: 100000 stays "100000", not
    // "1e+05".
    if (value == std::floor(value) && std::fabs(value) < 1e15) {
        std::snprintf(buffer, sizeof buffer, "%.0f", static_cast<double>(value));
        // Negative zero prints as "-0" and is written "0".
        return buffer[0] == '-' && buffer[1] == '0' && buffer[2] == '\0' ? "0" : buffer;
    }
    // For 0.25 one digit does not read back but two do. At 17 digits a double always reads back,
    // at 9 a float.
    for (int digits = 1; digits <= maxDigits; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, static_cast<double>(value));
        if (static_cast<Real>(std::strtod(buffer, nullptr)) == value) break;
    }
    return buffer;
}

bool isDecimalSyntax(const std::string& text) {
    // digits, an optional fraction and exponent: no hex, inf or nan words
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    bool digits = false;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, digits = true;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            ++i, digits = true;
    }
    // ".5" and "5." pass; "." and "+" do not.
    if (!digits) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        bool exponent = false;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            ++i, exponent = true;
        if (!exponent) return false;
    }
    return i == text.size();
}

}  // namespace

std::string formatNumber(double value) {
    return shortestText(value, 17);
}
std::string formatFloat(float value) {
    return shortestText(value, 9);
}

std::optional<int> parseInt32(const std::string& text) {
    std::size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    if (i == text.size()) return std::nullopt;
    for (std::size_t k = i; k < text.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(text[k]))) return std::nullopt;
    // strtoll sets errno only on failure, so a stale ERANGE would reject a good number.
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || value < -2147483648LL || value > 2147483647LL) return std::nullopt;
    return static_cast<int>(value);
}

std::optional<double> parseDecimal(const std::string& text) {
    if (!isDecimalSyntax(text)) return std::nullopt;
    const double value = std::strtod(text.c_str(), nullptr);
    // "1e999" is valid syntax but overflows to infinity.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

double leadingNumber(const std::string& text) {
    const char* start = text.c_str();
    while (*start == ' ' || *start == '\t') ++start;
    // strtod alone would also take "inf", "nan" and hex forms
    std::size_t length = 0;
    while (start[length] != '\0' &&
           std::string("+-.eE0123456789").find(start[length]) != std::string::npos)
        ++length;
    // "3.5e" fails for its empty exponent, then "3.5" is taken; "1-2" gives 1.
    for (std::size_t cut = length; cut > 0; --cut) {
        const std::string prefix(start, cut);
        if (auto value = parseDecimal(prefix)) return *value;
    }
    return 0.0;
}

}  // namespace hostsim
