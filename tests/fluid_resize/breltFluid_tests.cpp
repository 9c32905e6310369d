// breltFluid loaded through the stand-in host, used as an artist or a script would: fluids in
// the scene, range-setting and driver-creating calls, then frames played or called directly.
#include <gtest/gtest.h>

#include "host_test.h"

namespace {

using Lines = std::vector<std::string>;

// Builds the same call that the driver expression makes on a frame: `-st 0` stores no range, `-sc`
// carries the frame's time and `-r 1` asks for growth by the stored range. Tests use it to visit
// single times without playing the frames between them.
std::string perFrame(double time, const char* increments = "-x 4 -y 4 -z 0") {
    return "breltFluid -n fluidShape1 -st 0 -sc " + hostsim::formatNumber(time) + " -r 1 " +
           increments;
}

// Each test starts with the plug-in freshly loaded and one fluid of 10 x 10 x 10 voxels, 5 units
// along each axis, so the expected resolutions below count up from 10. The output of the setup is
// cleared, which lets a test compare the whole transcript with its own lines.
class BreltFluid : public HostTest {
  protected:
    BreltFluid() { start(); }
    void start(hostsim::SessionOptions options = {}) {
        restart(options);
        EXPECT_TRUE(run("loadPlugin BreltFX_Swellkit_ForMaya2010; create3DFluid 10 10 10 5 5 5"));
        clear();
    }
    // Plays frames first to last, as the host's play does.
    void play(int first, int last) {
        // The range has to be set first because play runs over the playback range; `-wait` holds
        // the script until the frames are done, so the transcript is complete when the test reads
        // it. A failed ASSERT leaves only this helper, and the test itself goes on.
        ASSERT_TRUE(run("playbackOptions -min " + std::to_string(first) + " -max " +
                        std::to_string(last) + "; play -wait"));
    }
    // The texts the plug-in handed to the host as MEL, in order, each as a JSON literal.
    Lines melTexts() {
        Lines texts;
        // dump() adds the outer quotes and escapes inner quotes and line ends, so the expected raw
        // strings have to hold them too.
        for (const nlohmann::json& entry : journalEntries("mel"))
            texts.push_back(entry.at("text").dump());
        return texts;
    }
    // Counts the journal's "invoke" entries, which shows calls that print nothing as well.
    int invocations() { return static_cast<int>(journalEntries("invoke").size()); }
};

// With a range of 1 to 10 by 2, growth falls on 1 + 2, 1 + 4, 1 + 6 and 1 + 8, not on the begin
// itself. Four steps of 4 take x and y from 10 to 26, while z stays at 10. The completion line
// starts at the last growth, 9, not at the range's begin, and appears once although play goes on
// to 12.
TEST_F(BreltFluid, TheWorkedExampleLineForLine) {
    EXPECT_TRUE(
        run("breltFluid -n fluidShape1 -st 1 -sc 1 -sb 1 -se 10 -ss 2; "
            "breltFluid -n fluidShape1 -cn true -x 4 -y 4 -z 0"));
    play(1, 12);
    EXPECT_EQ(transcript(),
              "Created.\n"
              "New Resolution 14 14 10\n"  // time 3
              "New Resolution 18 18 10\n"  // 5
              "New Resolution 22 22 10\n"  // 7
              "New Resolution 26 26 10\n"  // 9
              "Realtime Extend Done. Time Range : 9 - 10 by 2. Extend Axis : x 4 y 4 z 0.\n");
    clear();
    // The width grows with the voxel count: 5 / 10 is 0.5 a voxel, and 26 * 0.5 is 13.
    EXPECT_TRUE(run("getAttr fluidShape1.resolutionW; getAttr fluidShape1.dimensionsW"));
    EXPECT_EQ(transcript(), "// Result: 26\n// Result: 13\n");  // the voxel size stays
}

// Begin, end and step are not given, so 1, 48 and 1 apply. Time 2 is one step in and grows the
// fluid; time 48 is the end, which reports completion and does not grow it, hence the single
// resolution line.
TEST_F(BreltFluid, TheFirstRangeAfterLoadDefaultsTo1To48By1) {
    EXPECT_TRUE(run("breltFluid -n fluidShape1 -st 1 -sc 5"));
    EXPECT_TRUE(run(perFrame(2, "-x 1 -y 0 -z 0") + "; " + perFrame(48, "-x 1 -y 0 -z 0")));
    EXPECT_EQ(transcript(),
              "New Resolution 11 10 10\n"
              "Realtime Extend Done. Time Range : 2 - 48 by 1. Extend Axis : x 1 y 0 z 0.\n");
}

// The second call replaces the whole range: begin and step become 0 instead of keeping 1 and 1
// from the first. A range with such zeros is treated as not set. Had the old values stayed, time 6
// would have grown the fluid.
TEST_F(BreltFluid, ALaterRangeKeepsZeroForTheValuesItDoesNotGive) {
    EXPECT_TRUE(run("breltFluid -n fluidShape1 -st 1 -sc 1 -sb 1 -se 10 -ss 1"));
    EXPECT_TRUE(run("breltFluid -n fluidShape1 -st 1 -sc 5 -se 100"));
    EXPECT_TRUE(run(perFrame(6)));
    EXPECT_EQ(transcript(), "// Error: Failure Error : Realtime resize must set time first.\n");
}

// The defaults serve only the first call after a load, whatever that call does. Here the driver's
// creation uses them up, so the next call, which gives no begin, end or step, stores zeros and
// frame 2 finds no usable range.
TEST_F(BreltFluid, AFirstCallThatOnlyCreatesTheDriverStoresAnEmptyRange) {
    EXPECT_TRUE(run("breltFluid -n fluidShape1 -cn true"));
    EXPECT_TRUE(run("breltFluid -n fluidShape1 -st 1 -sc 5"));  // no defaults any more
    clear();
    play(2, 2);
    EXPECT_EQ(transcript(), "// Error: Failure Error : Realtime resize must set time first.\n");
    clear();
    // A full range makes the same driver work without being created again. Growth by nothing still
    // counts as growth: it prints a resolution line at 2 and lets the end at 3 report completion.
    EXPECT_TRUE(run("breltFluid -n fluidShape1 -st 1 -sc 1 -sb 1 -se 3 -ss 1"));
    play(2, 3);  // the driver was created without increments: it grows by nothing
    EXPECT_EQ(transcript(),
              "New Resolution 10 10 10\n"
              "Realtime Extend Done. Time Range : 2 - 3 by 1. Extend Axis : x 0 y 0 z 0.\n");
}

// Time 4 tells the two ranges apart. In 1 to 10 by 2 it lies between the steps 3 and 5 and stays
// silent; in 1 to 4 by 1 it would be the end and print a completion line.
TEST_F(BreltFluid, ASettimeOtherThan1StoresNoRangeAfterTheFirstCall) {
    EXPECT_TRUE(run("breltFluid -n fluidShape1 -st 1 -sc 1 -sb 1 -se 10 -ss 2"));
    EXPECT_TRUE(run("breltFluid -n fluidShape1 -st 2 -sc 5 -sb 1 -se 4 -ss 1"));
    EXPECT_TRUE(run(perFrame(3) + "; " + perFrame(4)));  // still the range 1 to 10 by 2
    EXPECT_EQ(transcript(), "New Resolution 14 14 10\n");
}

// --- error lines --------------------------------------------------------------------------

struct ErrorCase {
    // `name` becomes part of the test's name, so it must be unique and made of letters and digits.
    // `calls` runs as one script, and `shown` is the whole transcript expected, empty where the
    // calls must stay silent.
    const char* name;
    const char* calls;
    const char* shown;
    // GoogleTest finds this by argument lookup and prints the case's name in its messages instead
    // of the bytes of the struct.
    friend void PrintTo(const ErrorCase& tested, std::ostream* out) { *out << tested.name; }
};

// The fixture is built anew for each case, so a range stored by one case cannot reach the next.
class BreltFluidErrors : public BreltFluid, public ::testing::WithParamInterface<ErrorCase> {};

// run() must return true even when error lines appear: the command shows its errors but does not
// fail, so a script carries on with its next call. Several cases depend on that to collect more
// than one line.
TEST_P(BreltFluidErrors, AreShownAndTheCommandStillSucceeds) {
    EXPECT_TRUE(run(GetParam().calls));
    EXPECT_EQ(transcript(), GetParam().shown);
    // every line comes through the host's global display calls, not the command's own
    for (const char* op : {"info", "warning", "error"})
        for (const nlohmann::json& line : journalEntries(op))
            EXPECT_EQ(line.at("via"), "MGlobal") << line;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BreltFluidErrors,
    ::testing::Values(
        ErrorCase{"NoName", "breltFluid -r 0 -x 1",
                  "// Error: There is no fluid node with the given name.\n"},
        ErrorCase{"UnknownName", "breltFluid -n nothing -r 0 -x 1",
                  "// Error: There is no fluid node with the given name.\n"},
        ErrorCase{"NotAFluid", "breltFluid -n fluid1 -r 0 -x 1",
                  "// Error: The named node is not a fluid.\n"},
        ErrorCase{"CurrentTimeNotSet", "breltFluid -n fluidShape1 -st 1",
                  "// Error: Current time not set.\n"},
        ErrorCase{"CurrentTimeNotPositive",
                  "breltFluid -n fluidShape1 -st 1 -sc 1 -sb 1 -se 10 -ss 1; "
                  "breltFluid -n fluidShape1 -st 0 -sc 0 -r 1 -x 1",
                  "// Error: Current time not set.\n"},
        ErrorCase{"RealtimeWithoutARange",
                  "breltFluid -n fluidShape1 -r 0; breltFluid -n fluidShape1 -st 0 -sc 2 -r 1; "
                  "breltFluid -n fluidShape1 -r 2",
                  "// Error: Failure Error : Realtime resize must set time first.\n"
                  "// Error: Failure Error : Realtime resize must set time first.\n"},
        ErrorCase{"BeginAfterEnd",
                  "breltFluid -n fluidShape1 -st 1 -sc 1 -sb 10 -se 5 -ss 1; "
                  "breltFluid -n fluidShape1 -st 0 -sc 2 -r 1; "
                  "breltFluid -n fluidShape1 -st 0 -sc 3 -r 1",
                  "// Error: Check time range.\n// Error: Check time range.\n"},
        ErrorCase{"StepBelowFivehundredths",
                  "breltFluid -n fluidShape1 -st 1 -sc 1 -sb 1 -se 5 -ss 0.049; "
                  "breltFluid -n fluidShape1 -st 0 -sc 2 -r 1",
                  "// Error: Check time range.\n"},
        ErrorCase{"StepOfFivehundredthsIsAccepted",
                  "breltFluid -n fluidShape1 -st 1 -sc 1 -sb 1 -se 5 -ss 0.05; "
                  "breltFluid -n fluidShape1 -st 0 -sc 2 -r 1 -x 1",
                  "New Resolution 11 10 10\n"},
        ErrorCase{"BeginEqualsEnd",
                  "breltFluid -n fluidShape1 -st 1 -sc 1 -sb 5 -se 5 -ss 1; "
                  "breltFluid -n fluidShape1 -st 0 -sc 2 -r 1",
                  "// Warning: Start resize time = end time. Resize stop.\n"},
        ErrorCase{"ResizeTwoDoesNothingWithARange",
                  "breltFluid -n fluidShape1 -st 1 -sc 1 -sb 1 -se 5 -ss 1; "
                  "breltFluid -n fluidShape1 -st 0 -sc 2 -r 2 -x 1",
                  ""},
        ErrorCase{"ResizeZeroWithoutIncrements",
                  "breltFluid -n fluidShape1 -r 0; breltFluid -n fluidShape1 -r 0 -x 1 -y -1", ""},
        ErrorCase{"AJumpPastTheEndWithoutGrowthShowsNoCompletion",
                  "breltFluid -n fluidShape1 -st 1 -sc 1 -sb 1 -se 5 -ss 2; "
                  "breltFluid -n fluidShape1 -st 0 -sc 8 -r 1",
                  ""}),
    CaseName());

TEST_F(BreltFluid, ADriverTheHostRefusesIsReportedAndStillClearsCompletion) {
    // Takes the place of the host's own `expression`, so creating the driver fails. The host shows
    // the thrown text first, then the plug-in adds its own line, and "Created." does not appear.
    session().addBuiltin("expression", [](hostsim::Session&, const auto&) -> hostsim::Value {
        throw hostsim::mel::RunError("refused by the test");
    });
    EXPECT_TRUE(run("breltFluid -n fluidShape1 -cn true"));
    EXPECT_EQ(transcript(),
              "// Error: line 1, column 1: refused by the test\n"
              "// Error: Can not create expression node.\n");
}

// The nodes exist, and are fluids: only the name guard keeps their names out of the texts.
TEST_F(BreltFluid, ANameThatCouldChangeTheCommandTextsMatchesNoNode) {
    ASSERT_TRUE(
        run("createNode fluidShape -n \"fluidShape1; delete fluid1\"; "
            "createNode fluidShape -n \"fluidShape1\\\"\""));
    // Makes sure the odd name really exists; otherwise the error below could come from a node that
    // was never created.
    ASSERT_NE(session().scene().findByName("fluidShape1\""), nullptr);
    clear();
    // The two calls cover both places where a name enters a command text: the selection for
    // immediate growth and the driver expression.
    EXPECT_TRUE(
        run("breltFluid -n \"fluidShape1; delete fluid1\" -r 0 -x 1; "
            "breltFluid -n \"fluidShape1\\\"\" -cn true"));
    EXPECT_EQ(transcript(),
              "// Error: There is no fluid node with the given name.\n"
              "// Error: There is no fluid node with the given name.\n");
    // Each call got no further than its opening cycleCheck, so neither name reached a select or an
    // expression text.
    EXPECT_EQ(melTexts(), (Lines{R"("cycleCheck -e off")", R"("cycleCheck -e off")"}));
    EXPECT_NE(session().scene().findByName("fluid1"), nullptr);
}

// --- the texts handed to the host ---------------------------------------------------------

TEST_F(BreltFluid, ImmediateGrowthSelectsThenExtends) {
    // The doExtendFluid text holds no node name, so the select has to come before it. The
    // increments 2, 3 and 4 stand in it with a 0 between them and take 10 10 10 to 12 13 14.
    EXPECT_TRUE(run("breltFluid -n fluidShape1 -r 0 -x 2 -y 3 -z 4"));
    EXPECT_EQ(melTexts(), (Lines{R"("cycleCheck -e off")", R"("select -r fluidShape1")",
                                 R"("doExtendFluid 1 { \"0\", 2, 0, 3, 0, 4 }")"}));
    EXPECT_EQ(journal().back(),
              R"({"op":"info","text":"New Resolution 12 13 14","via":"MGlobal"})");
}

// The expression reads the current time into $timer and passes it as `-sc`, which is how each
// frame's call learns its time. The increments are written into the text when the driver is
// created, and -2 keeps its sign here, unlike in the text for immediate growth.
TEST_F(BreltFluid, TheDriverExpressionTextCharacterForCharacter) {
    EXPECT_TRUE(run("breltFluid -n fluidShape1 -cn true -x 4 -y -2 -z 0"));
    EXPECT_EQ(melTexts().back(),
              R"("expression -s (\"float $timer; \\n\" + \"$timer = `currentTime -q`; \\n\" + )"
              R"(\"breltFluid -n fluidShape1 -st 0 -sc $timer -r 1 -x 4 -y -2 -z 0\") -o \"\" )"
              R"(-n \"bFluidRTnode\" -ae 1 -uc all;")");
    EXPECT_EQ(transcript(), "Created.\n");
}

// -1 read as an unsigned 32-bit number is 4294967296 - 1 = 4294967295. The host refuses that
// growth, and the plug-in still prints the resolution, which is unchanged.
TEST_F(BreltFluid, ANegativeIncrementIsPrintedUnsignedAndRefusedByTheHost) {
    EXPECT_TRUE(run("breltFluid -n fluidShape1 -r 0 -x -1 -y 0 -z 0"));
    EXPECT_EQ(melTexts().back(), R"("doExtendFluid 1 { \"0\", 4294967295, 0, 0, 0, 0 }")");
    EXPECT_EQ(transcript(),
              "// Error: line 1, column 1: doExtendFluid: growing fluidShape1 by 4294967295 0 0 "
              "is beyond the host's limit of 1024 voxels per axis and 67108864 voxels in all; the "
              "fluid is unchanged.\n"
              "New Resolution 10 10 10\n");
}

TEST_F(BreltFluid, APatternSelectsEveryMatchAndReportsTheFirst) {
    EXPECT_TRUE(run("create3DFluid 4 4 4 1 1 1"));
    clear();
    EXPECT_TRUE(run("breltFluid -n \"fluidShape*\" -r 0 -x 1 -y 1 -z 1"));
    // Index 0 is the cycleCheck text. The pattern is handed on as it is, so the host's select does
    // the matching.
    EXPECT_EQ(melTexts()[1], R"("select -r fluidShape*")");
    EXPECT_EQ(transcript(), "New Resolution 11 11 11\n");
    clear();
    // The second fluid went from 4 to 5 voxels although only the first one's resolution was
    // printed.
    EXPECT_TRUE(run("getAttr fluidShape2.resolutionW"));
    EXPECT_EQ(transcript(), "// Result: 5\n");
}

// --- drivers, completion and steps --------------------------------------------------------

TEST_F(BreltFluid, EveryDriverRunsTheCommandOnEveryFrame) {
    // The name bFluidRTnode is taken when the second driver is made, so the host adds a 1 to it;
    // the first driver is not replaced.
    EXPECT_TRUE(run("breltFluid -n fluidShape1 -cn true -x 1; breltFluid -n fluidShape1 -cn true"));
    clear();
    EXPECT_TRUE(run("ls -type expression"));
    EXPECT_EQ(transcript(), "// Result: bFluidRTnode bFluidRTnode1\n");
    clear();
    play(1, 3);
    // Three frames times two drivers.
    EXPECT_EQ(invocations(), 6);
}

TEST_F(BreltFluid, CompletionSilencesTheMissingRangeUntilANewDriver) {
    EXPECT_TRUE(
        run("breltFluid -n fluidShape1 -st 1 -sc 1 -sb 1 -se 3 -ss 1; "
            "breltFluid -n fluidShape1 -cn true -x 1"));
    // Growth at 2 and completion at 3; frames 4 and 5 still run the driver but must print nothing.
    play(1, 5);
    EXPECT_EQ(transcript(),
              "Created.\nNew Resolution 11 10 10\n"
              "Realtime Extend Done. Time Range : 2 - 3 by 1. Extend Axis : x 1 y 0 z 0.\n");
    clear();
    // The error at frame 6 shows that completion had also dropped the stored range, and that
    // creating a driver ends the silence. The old driver is deleted first so that one call, and
    // one line, comes from the frame.
    EXPECT_TRUE(run("delete bFluidRTnode; breltFluid -n fluidShape1 -cn true"));
    play(6, 6);
    EXPECT_EQ(transcript(),
              "Created.\n// Error: Failure Error : Realtime resize must set time first.\n");
}

TEST_F(BreltFluid, StepsThatAreNotWholeNumbers) {
    EXPECT_TRUE(
        run("breltFluid -n fluidShape1 -st 1 -sc 1 -sb 1 -se 5 -ss 0.5; "
            "breltFluid -n fluidShape1 -cn true -x 1"));
    // With a step of 0.5 each whole frame lies on a step, so 2, 3 and 4 grow the fluid once each,
    // not twice for the two steps passed. The completion line shows the step as a whole number, so
    // 0.5 appears as 0.
    play(1, 5);
    EXPECT_EQ(transcript(),
              "Created.\nNew Resolution 11 10 10\nNew Resolution 12 10 10\n"
              "New Resolution 13 10 10\n"
              "Realtime Extend Done. Time Range : 4 - 5 by 0. Extend Axis : x 1 y 0 "
              "z 0.\n");
    clear();
    // From 1 by 1.5 the steps are 2.5, 4, 5.5, 7, 8.5 and 10, and only whole frames are played.
    // The driver from above is still there with `-x 1`, so the width goes on from 13.
    EXPECT_TRUE(run("breltFluid -n fluidShape1 -st 1 -sc 1 -sb 1 -se 10 -ss 1.5"));
    play(1, 9);  // every third frame: 4 and 7
    EXPECT_EQ(transcript(), "New Resolution 14 10 10\nNew Resolution 15 10 10\n");
}

// --- load and unload ----------------------------------------------------------------------

TEST_F(BreltFluid, LoadAndUnloadMessages) {
    expectLoadAndUnloadLines("BreltFX_Swellkit_ForMaya2010", "breltFluid",
                             "BreltFX - Swellkit initialized",
                             "Failure Error : Can not initialize Swellkit 1.0 beta.",
                             "Failure Error : Can not uninitialize Swellkit 1.0 beta.");
}

TEST_F(BreltFluid, TheStoredRangeStartsAfreshAtEachLoad) {
    EXPECT_TRUE(run("breltFluid -n fluidShape1 -st 1 -sc 1 -sb 1 -se 10 -ss 3"));
    EXPECT_TRUE(
        run("unloadPlugin BreltFX_Swellkit_ForMaya2010; "
            "loadPlugin BreltFX_Swellkit_ForMaya2010"));
    clear();
    EXPECT_TRUE(run("breltFluid -n fluidShape1 -st 1 -sc 5"));  // the defaults apply again
    // Time 2 is a step only under the defaults of 1 to 48 by 1. The range stored before the unload
    // has its first step at 4 and would have left this call silent.
    EXPECT_TRUE(run(perFrame(2, "-x 1 -y 0 -z 0")));
    EXPECT_EQ(transcript(), "New Resolution 11 10 10\n");
}

}  // namespace
