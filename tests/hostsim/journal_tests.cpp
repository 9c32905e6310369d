/*
 * Checks the exact text the journal writes, both for single strings and for a whole entry built by
 * chained calls, whose fields keep the order of the calls.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "output/journal.h"

namespace {

TEST(Journal, StringsStayValidJson) {
    EXPECT_EQ(hostsim::jsonString("a\"b\\c\n\t"), "\"a\\\"b\\\\c\\n\\t\"");
    EXPECT_EQ(hostsim::jsonString(std::string("\x01\x7f", 2)), "\"\\u0001\\u007f\"");
    EXPECT_EQ(hostsim::jsonString("caf\xc3\xa9"), "\"caf\xc3\xa9\"");  // UTF-8 passes through
    // The literal is split because \xffa would read as one hex escape. Each stray byte becomes the
    // code point of its value.
    EXPECT_EQ(hostsim::jsonString("\xff"
                                  "a\xc3"),
              "\"\\u00ffa\\u00c3\"");  // broken UTF-8
}

TEST(Journal, NumbersReadBackExactly) {
    const std::string line = hostsim::JournalEntry("emit")
                                 .singleFloat("value", 0.1f)
                                 .number("x", 1.0 / 3.0)
                                 .integer("i", -4)
                                 .boolean("b", false)
                                 .number("n", std::nan(""))
                                 .texts("args", {"-t", "1"})
                                 .line();
    // The float prints as 0.1, not widened to 0.10000000149011612; NaN is quoted because JSON has
    // no such number.
    EXPECT_EQ(line,
              "{\"op\":\"emit\",\"value\":0.1,\"x\":0.3333333333333333,\"i\":-4,\"b\":false,"
              "\"n\":\"nan\",\"args\":[\"-t\",\"1\"]}");
}

}  // namespace
