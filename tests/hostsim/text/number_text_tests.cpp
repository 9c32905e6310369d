#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <utility>

#include "text/number_text.h"

namespace {

TEST(NumberText, WholeNumbersArePlainAndOthersShortest) {
    EXPECT_EQ(hostsim::formatNumber(4.0), "4");
    EXPECT_EQ(hostsim::formatNumber(-12.0), "-12");
    EXPECT_EQ(hostsim::formatNumber(-0.0), "0");
    EXPECT_EQ(hostsim::formatNumber(123456789012.0), "123456789012");
    EXPECT_EQ(hostsim::formatNumber(0.1), "0.1");
    EXPECT_EQ(hostsim::formatNumber(1e300), "1e+300");
    EXPECT_EQ(hostsim::formatFloat(0.1f), "0.1");
    EXPECT_EQ(hostsim::formatNumber(static_cast<double>(0.1f)), "0.10000000149011612");
}

TEST(NumberText, EveryTextReadsBackExactly) {
    for (double value : {1.0 / 3.0, 2.0 / 3.0, 1e-310, 5e-324, 1.7976931348623157e308, 0.3, 123.456,
                         -9.87654321e-5}) {
        EXPECT_EQ(std::strtod(hostsim::formatNumber(value).c_str(), nullptr), value);
    }
    for (float value : {1.0f / 3.0f, 3.4028235e38f, 1e-45f, 0.7f})
        EXPECT_EQ(std::strtof(hostsim::formatFloat(value).c_str(), nullptr), value);
}

TEST(NumberText, ParsesWholeTextsOnly) {
    EXPECT_EQ(hostsim::parseInt32("-2147483648"), -2147483647 - 1);
    EXPECT_FALSE(hostsim::parseInt32("2147483648"));
    EXPECT_FALSE(hostsim::parseInt32("1 "));
    EXPECT_FALSE(hostsim::parseInt32("-"));
    EXPECT_EQ(hostsim::parseDecimal(".5"), 0.5);
    EXPECT_FALSE(hostsim::parseDecimal("nan"));
    EXPECT_FALSE(hostsim::parseDecimal("1e999"));
    EXPECT_FALSE(hostsim::parseDecimal("1e"));
    // exponents beyond any range: too large is refused, too small reads as zero
    EXPECT_FALSE(hostsim::parseDecimal("48.5E4444444444444444444444"));
    EXPECT_EQ(hostsim::parseDecimal("-48.5E-4444444444444444444444"), -0.0);
    EXPECT_EQ(hostsim::leadingNumber("3.5abc"), 3.5);
    EXPECT_EQ(hostsim::leadingNumber("abc"), 0.0);
    EXPECT_EQ(hostsim::leadingNumber("2e"), 2.0);
}

// A string used as a number is worth its whole leading number, as strtod reads it: beyond a
// double's range an infinity, below it zero, never a shorter prefix that happens to fit.
TEST(NumberText, AStringsNumberIsItsWholeLeadingNumber) {
    const double infinity = std::numeric_limits<double>::infinity();
    const std::pair<const char*, double> cases[] = {
        {"1e400", infinity},    {"1e309", infinity},
        {"-1e400x", -infinity}, {" +2.5e1000 ", infinity},
        {"1e-400", 0.0},        {"12e+3kg", 12000.0},
        {"7.e", 7.0},           {"-.5e-1", -0.05},
        {"1e+", 1.0},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(hostsim::leadingNumber(text), value) << text;
    // a long text of number characters reads whole, its exponent included
    EXPECT_EQ(hostsim::leadingNumber(std::string(1 << 20, '5') + "e-1048576"), 0.5555555555555556);
}

}  // namespace
