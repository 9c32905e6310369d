// The farm's waiting limits: the defaults unless the setting names a limit with a positive
// number of seconds.
#include <gtest/gtest.h>

#include "farm/farm_limits.h"

namespace {

TEST(FarmLimits, TheSettingShortensOnlyTheLimitsItNamesWell) {
    const struct {
        const char* setting;
        double confirm, grace;
    } cases[] = {
        {"", 30000, 10000},
        {"confirm=2 grace=1.5", 2000, 1500},
        {"grace=3", 30000, 3000},
        {"confirm=0 grace=-1", 30000, 10000},
        {"confirm=2s grace= confirms=1 nosuch=4 confirm", 30000, 10000},
        {"confirm=1e9", 30000, 10000},
    };
    for (const auto& c : cases) {
        const kvt::FarmLimits limits = kvt::farmLimitsFrom(c.setting);
        EXPECT_EQ(limits.confirmMilliseconds, c.confirm) << c.setting;
        EXPECT_EQ(limits.graceMilliseconds, c.grace) << c.setting;
    }
}

}  // namespace
