// MArgList as the host builds it from a call's words.
#include <gtest/gtest.h>

#include "api/api_access.h"
#include "host_api.h"
#include "host_test.h"

namespace {

// Each pair holds a word's text and whether it counts as a flag, so a test can pass a dashed word
// as a plain string by giving false.
MArgList words(std::vector<ArgWord> list) {
    return MArgListAccess::make(std::move(list));
}

TEST(ArgList, FlagIndexMatchesEitherNameButNeverAQuotedString) {
    // Word 0 looks like the short name but is marked as a string, so the search passes over it and
    // stops at word 3, which matches by the long name. The result is the flag's own position; its
    // value would be one further.
    const MArgList args = words({{"-m", false}, {"-x", true}, {"1", false}, {"-mel", true}});
    EXPECT_EQ(args.flagIndex("m", "mel"), 3u);
    EXPECT_EQ(args.flagIndex("x", "resx"), 1u);
    EXPECT_EQ(args.flagIndex("y", "resy"), MArgList::kInvalidArgIndex);
}

// One word and what each typed read makes of it. A value counts only where its reads field is
// true; elsewhere it is a filler, such as the 0 beside 2.5 for int.
struct ReadCase {
    const char* name;
    const char* word;
    bool readsInt;
    int intValue;
    bool readsDouble;
    double doubleValue;
    bool readsBool;
    bool boolValue;
    friend void PrintTo(const ReadCase& tested, std::ostream* out) { *out << tested.name; }
};

class ArgListRead : public ::testing::TestWithParam<ReadCase> {};

// A mistyped word fails and leaves the destination as it was (the sentinels below).
TEST_P(ArgListRead, ReadsTheWordAsEachType) {
    const ReadCase& c = GetParam();
    const MArgList args = words({{"-f", true}, {c.word, false}});
    // No case expects these numbers, so a failed read that still wrote something would show.
    int i = -77;
    double d = -77.5;
    bool flag = !c.boolValue;  // so that a successful read shows
    EXPECT_EQ(static_cast<bool>(args.get(1, i)), c.readsInt);
    EXPECT_EQ(i, c.readsInt ? c.intValue : -77);
    EXPECT_EQ(static_cast<bool>(args.get(1, d)), c.readsDouble);
    EXPECT_EQ(d, c.readsDouble ? c.doubleValue : -77.5);
    EXPECT_EQ(static_cast<bool>(args.get(1, flag)), c.readsBool);
    EXPECT_EQ(flag, c.readsBool ? c.boolValue : !c.boolValue);
    // Text is the one type that takes each word in the table, even the empty one, so this read has
    // no flag in the case.
    MString s("before");
    EXPECT_TRUE(args.get(1, s));
    EXPECT_STREQ(s.asChar(), c.word);
}

// 2147483648 is one past the largest 32-bit int, so only the double read takes it. 1e3 is likewise
// refused as an int although its value is whole, and 42 is no bool: of the numbers here only 1 and
// 0 are.
INSTANTIATE_TEST_SUITE_P(
    Words, ArgListRead,
    ::testing::Values(ReadCase{"Whole", "42", true, 42, true, 42.0, false, false},
                      ReadCase{"Negative", "-3", true, -3, true, -3.0, false, false},
                      ReadCase{"One", "1", true, 1, true, 1.0, true, true},
                      ReadCase{"Zero", "0", true, 0, true, 0.0, true, false},
                      ReadCase{"Fraction", "2.5", false, 0, true, 2.5, false, false},
                      ReadCase{"Exponent", "1e3", false, 0, true, 1000.0, false, false},
                      ReadCase{"BeyondInt32", "2147483648", false, 0, true, 2147483648.0, false,
                               false},
                      ReadCase{"True", "true", false, 0, false, 0, true, true},
                      ReadCase{"Off", "off", false, 0, false, 0, true, false},
                      ReadCase{"Yes", "yes", false, 0, false, 0, true, true},
                      ReadCase{"Infinity", "inf", false, 0, false, 0, false, false},
                      ReadCase{"Hex", "0x10", false, 0, false, 0, false, false},
                      ReadCase{"Empty", "", false, 0, false, 0, false, false},
                      ReadCase{"Letters", "abc", false, 0, false, 0, false, false}),
    CaseName());

TEST(ArgList, AMissingValueFailsAndLeavesTheDestination) {
    const MArgList args = words({{"-t", true}, {"-m", true}});
    int i = 9;
    MString s("kept");
    EXPECT_FALSE(args.get(1, i));  // the next word is a flag, not a value
    EXPECT_FALSE(args.get(2, s));  // past the end
    // A caller that adds one to the index of an absent flag must get a failure too; should the sum
    // wrap to 0, it meets -t, which is a flag and no value.
    EXPECT_FALSE(args.get(MArgList::kInvalidArgIndex + 1u, i));
    EXPECT_EQ(i, 9);
    EXPECT_STREQ(s.asChar(), "kept");
}

}  // namespace
