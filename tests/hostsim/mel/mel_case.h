// A MEL text run at the top level, with what the script editor shows and whether every
// statement succeeded.
#ifndef BRELT_TESTS_MEL_CASE_H
#define BRELT_TESTS_MEL_CASE_H

#include <gtest/gtest.h>

#include <ostream>

#include "host_test.h"

struct MelCase {
    const char* name;
    const char* text;
    const char* shown;
    bool ok;
    friend void PrintTo(const MelCase& tested, std::ostream* out) { *out << tested.name; }
};

class MelCaseTest : public HostTest, public ::testing::WithParamInterface<MelCase> {
  protected:
    void runCase() {
        const MelCase& c = GetParam();
        EXPECT_EQ(run(c.text), c.ok);
        EXPECT_EQ(transcript(), c.shown);
    }
};

#endif
