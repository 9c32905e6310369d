#include <gtest/gtest.h>

#include <cmath>

#include "output/journal.h"

namespace {

TEST(Journal, NumbersReadBackExactly) {
    const std::string line = hostsim::JournalEntry("emit")
                                 .singleFloat("value", 0.1f)
                                 .number("x", 1.0 / 3.0)
                                 .integer("i", -4)
                                 .boolean("b", false)
                                 .number("n", std::nan(""))
                                 .texts("args", {"-t", "1"})
                                 .line();
    EXPECT_EQ(line,
              "{\"op\":\"emit\",\"value\":0.1,\"x\":0.3333333333333333,\"i\":-4,\"b\":false,"
              "\"n\":\"nan\",\"args\":[\"-t\",\"1\"]}");
}

}  // namespace
