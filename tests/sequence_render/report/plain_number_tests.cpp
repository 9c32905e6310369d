// Numbers and moments written and read the same under every locale.
#include <gtest/gtest.h>

#include <string>

#include "report/plain_number.h"

namespace {

TEST(PlainNumber, NumbersAndMomentsReadTheSameEverywhere) {
    EXPECT_EQ(kvt::fixedPoint(12.25, 1), "12.3");
    EXPECT_EQ(kvt::fixedPoint(-0.04, 1), "0.0");
    EXPECT_EQ(kvt::fixedPoint(-3.5, 0), "-4");
    // beyond a 64-bit whole number, as a report's field may hold: every whole digit
    EXPECT_EQ(kvt::fixedPoint(-1.5e19, 3), "-15" + std::string(18, '0'));
    EXPECT_EQ(kvt::fixedPoint(5e40, 1), "50000000000000000310004322520389159747584");
    EXPECT_EQ(kvt::fixedPoint(1e308, 0).size(), 309u);
    EXPECT_EQ(kvt::shortNumber(2.5), "2.5");
    EXPECT_EQ(kvt::shortNumber(10.0), "10");
    EXPECT_EQ(kvt::isoTime(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(kvt::isoTime(1803456789.9), "2027-02-24T08:13:09Z");
    double moment = 0;
    ASSERT_TRUE(kvt::isoMoment("2027-02-24T08:13:09Z", moment));
    EXPECT_EQ(moment, 1803456789.0);
    EXPECT_FALSE(kvt::isoMoment("2027-02-24 08:13:09", moment));
}

}  // namespace
