// BreltParse_For_Maya loaded through the stand-in host's loader: its load and unload
// messages with their channels, and every action of both commands, read off the journal.
#include <gtest/gtest.h>

#include "host_test.h"
#include "runners/python_runner.h"

namespace {

using Lines = std::vector<std::string>;

// The tests compare these lines with the journal as whole strings, so the order of the keys, the
// spacing and the ok value all count. The tests that refuse a registration spell out their own
// line with "ok":false.
const char* const kRegisterParse = R"({"op":"register","name":"breltScriptsParse","ok":true})";
const char* const kRegisterSecret = R"({"op":"register","name":"breltSecretCmd","ok":true})";
const char* const kDeregisterParse = R"({"op":"deregister","name":"breltScriptsParse","ok":true})";
const char* const kDeregisterSecret = R"({"op":"deregister","name":"breltSecretCmd","ok":true})";

// Unlike the command fixtures further down, this one loads nothing itself, so each test sees the
// whole load from its first registration on.
class ScriptRunnerLoad : public HostTest {
  protected:
    // The refusals are part of the options a session starts with, so call this before loadPlugin.
    // A command named in the first list is refused at load, one named in the second at unload; an
    // empty list refuses nothing.
    void restartRefusing(std::vector<std::string> registers, std::vector<std::string> deregisters) {
        hostsim::SessionOptions options;
        options.refuseRegister = std::move(registers);
        options.refuseDeregister = std::move(deregisters);
        restart(options);
    }
};

// Unloading deregisters in the same order as loading registered, not in reverse, and the success
// message comes after both commands in each direction.
TEST_F(ScriptRunnerLoad, LoadAndUnloadSucceed) {
    EXPECT_TRUE(run("loadPlugin BreltParse_For_Maya"));
    EXPECT_EQ(
        journal(),
        (Lines{
            kRegisterParse, kRegisterSecret,
            R"({"op":"info","text":"BreltFX - BreltScript Parser Load Success. \n","via":"MGlobal"})"}));
    // Without this the journal and transcript would still hold the load's lines, and the exact
    // comparisons below would fail.
    clear();
    EXPECT_TRUE(run("unloadPlugin BreltParse_For_Maya"));
    EXPECT_EQ(
        journal(),
        (Lines{
            kDeregisterParse, kDeregisterSecret,
            R"({"op":"info","text":"BreltFX - BreltScript Parser unLoad Success. \n","via":"MGlobal"})"}));
    // The message ends in a newline of its own and the transcript adds another, hence the two. In
    // the journal the same newline stands escaped, as a backslash and an n.
    EXPECT_EQ(transcript(), "BreltFX - BreltScript Parser unLoad Success. \n\n");
}

// A single register line in the journal proves that the load gave up before trying breltSecretCmd.
// The failure is reported as a warning via MPxCommand, where the success message goes via MGlobal.
TEST_F(ScriptRunnerLoad, TheFirstRegistrationFailsAndNothingFurtherIsTried) {
    restartRefusing({"breltScriptsParse"}, {});
    EXPECT_FALSE(run("loadPlugin BreltParse_For_Maya"));
    EXPECT_EQ(
        journal(),
        (Lines{
            R"({"op":"register","name":"breltScriptsParse","ok":false})",
            R"({"op":"warning","text":"Failure Error : Can not load BreltScript Parser.","via":"MPxCommand"})"}));
    EXPECT_FALSE(session().isCommand("breltSecretCmd"));
    EXPECT_TRUE(session().plugins().names().empty());  // nothing registered: not kept
}

// A failed load is not rolled back: breltScriptsParse was registered before the refusal and stays
// usable, although loadPlugin itself reports failure.
TEST_F(ScriptRunnerLoad, TheSecondRegistrationFailsAndTheFirstStays) {
    restartRefusing({"breltSecretCmd"}, {});
    EXPECT_FALSE(run("loadPlugin BreltParse_For_Maya"));
    EXPECT_EQ(
        journal(),
        (Lines{
            kRegisterParse, R"({"op":"register","name":"breltSecretCmd","ok":false})",
            R"({"op":"warning","text":"BreltFX - BreltScript Parser Loaded.But the Secret still be a secret","via":"MPxCommand"})"}));
    EXPECT_NE(transcript().find("// Error: loadPlugin: initializePlugin of \"BreltParse_For_Maya\" "
                                "failed; it stays loaded with the commands it registered: "
                                "breltScriptsParse."),
              std::string::npos);
    EXPECT_TRUE(run("breltScriptsParse -t 1 -bool 1"));
    EXPECT_TRUE(run("print $isBoolean"));
    // The transcript was not cleared after the failed load, so its error text still comes first.
    // Only the last character is the printed value, as print adds no newline.
    EXPECT_EQ(transcript().substr(transcript().size() - 1), "1");
}

// Unloading stops at the first refusal, so neither command is gone afterwards: the second was
// never asked for and the first was refused.
TEST_F(ScriptRunnerLoad, TheFirstDeregistrationFailsAndTheSecondIsNotTouched) {
    restartRefusing({}, {"breltScriptsParse"});
    // The refusal concerns unloading alone, so this load must succeed; ASSERT stops the test here,
    // since the unload below would mean nothing without it.
    ASSERT_TRUE(run("loadPlugin BreltParse_For_Maya"));
    clear();
    EXPECT_FALSE(run("unloadPlugin BreltParse_For_Maya"));
    EXPECT_EQ(
        journal(),
        (Lines{
            R"({"op":"deregister","name":"breltScriptsParse","ok":false})",
            R"({"op":"error","text":"Failure Error #01: Can not unload BreltScript Parser.","via":"perror"})"}));
    EXPECT_TRUE(session().isCommand("breltSecretCmd"));
    EXPECT_TRUE(run("breltScriptsParse -t 0 -m \"print 1\""));  // still loaded and usable
}

// Here the unload stops halfway: breltScriptsParse is already deregistered when breltSecretCmd is
// refused, yet the plug-in stays in the list of loaded ones.
TEST_F(ScriptRunnerLoad, TheSecondDeregistrationFails) {
    restartRefusing({}, {"breltSecretCmd"});
    ASSERT_TRUE(run("loadPlugin BreltParse_For_Maya"));
    clear();
    EXPECT_FALSE(run("unloadPlugin BreltParse_For_Maya"));
    EXPECT_EQ(
        journal(),
        (Lines{
            kDeregisterParse, R"({"op":"deregister","name":"breltSecretCmd","ok":false})",
            R"({"op":"error","text":"Failure Error #02: Can not unload BreltScript Parser.","via":"perror"})"}));
    EXPECT_EQ(session().plugins().names(), Lines{"BreltParse_For_Maya"});
}

// --- the commands -------------------------------------------------------------------------

struct CommandCase {
    const char* name;
    const char* call;
    Lines handedOver;  // journal lines after the invoke line
    // GoogleTest finds this function by argument-dependent lookup and shows the case's name in its
    // messages instead of the struct's raw bytes.
    friend void PrintTo(const CommandCase& tested, std::ostream* out) { *out << tested.name; }
};

// HostTest already brings in GoogleTest's Test class, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ScriptRunnerCommand : public HostTest, public ::testing::WithParamInterface<CommandCase> {
  protected:
    // Loading in the constructor gives every derived fixture both commands and an empty journal
    // before its SetUp runs. EXPECT is used because ASSERT returns from the function, which a
    // constructor does not allow.
    ScriptRunnerCommand() {
        EXPECT_TRUE(run("loadPlugin BreltParse_For_Maya"));
        clear();
    }
};

const char* const kSetTrue =
    R"({"op":"mel","text":"global int $isBoolean = 1","display":false,"undo":false})";
const char* const kSetFalse =
    R"({"op":"mel","text":"global int $isBoolean = 0","display":false,"undo":false})";

// The call must succeed in every case, also where the flags are mistyped or select nothing.
TEST_P(ScriptRunnerCommand, HandsOverExactlyWhatTheFlagsSelect) {
    const CommandCase& c = GetParam();
    EXPECT_TRUE(run(c.call));
    // Guards front() and begin() + 1 below, which are undefined on an empty journal.
    ASSERT_FALSE(journal().empty());
    // rfind from position 0 finds the text only at the very start, so this is a prefix test; the
    // rest of the invoke line is left open.
    EXPECT_EQ(journal().front().rfind(R"({"op":"invoke","command":")", 0), 0u);
    // The whole remainder is compared, so an extra line fails as much as a missing one, and an
    // empty list means that nothing was handed over.
    EXPECT_EQ(Lines(journal().begin() + 1, journal().end()), c.handedOver);
}

// Type 0 selects the MEL text, -1 the Python text and 1 the assignment to $isBoolean; other types
// select nothing. For type 1 only the value 1 gives 1: 0, 2, -1, a missing value and "true" all
// give 0. A missing or mistyped type does not fall back to 0, and 0.5 is not cut down to 0, or
// "print 1" would be handed over as MEL.
INSTANTIATE_TEST_SUITE_P(
    Flags, ScriptRunnerCommand,
    ::testing::Values(
        CommandCase{"MelRunsOnceAndPythonIsIgnored",
                    "breltScriptsParse -t 0 -m \"createNode transform\" -p \"x = 1\"",
                    {R"({"op":"mel","text":"createNode transform","display":false,"undo":false})"}},
        CommandCase{"PythonRunsOnceAndMelIsIgnored",
                    "breltScriptsParse -t -1 -p \"x = 1\" -m \"createNode transform\"",
                    {R"({"op":"python","text":"x = 1","display":false,"undo":false})"}},
        CommandCase{"LongNamesInAnyOrder",
                    "breltScriptsParse -mel \"print 2\" -type 0",
                    {R"({"op":"mel","text":"print 2","display":false,"undo":false})"}},
        CommandCase{"MelWithoutText",
                    "breltScriptsParse -t 0",
                    {R"({"op":"mel","text":"","display":false,"undo":false})"}},
        CommandCase{"PythonWithoutText",
                    "breltScriptsParse -t -1",
                    {R"({"op":"python","text":"","display":false,"undo":false})"}},
        CommandCase{"IsBooleanOne", "breltScriptsParse -t 1 -bool 1 -m \"print 3\"", {kSetTrue}},
        CommandCase{"IsBooleanLongName", "breltScriptsParse -type 1 -isBoolean 1", {kSetTrue}},
        CommandCase{"IsBooleanZero", "breltScriptsParse -t 1 -bool 0", {kSetFalse}},
        CommandCase{"IsBooleanTwo", "breltScriptsParse -t 1 -bool 2", {kSetFalse}},
        CommandCase{"IsBooleanMinusOne", "breltScriptsParse -t 1 -bool -1 -p \"x\"", {kSetFalse}},
        CommandCase{"IsBooleanMissing", "breltScriptsParse -t 1", {kSetFalse}},
        CommandCase{"IsBooleanWithoutItsValue", "breltScriptsParse -t 1 -bool", {kSetFalse}},
        CommandCase{"IsBooleanMistyped", "breltScriptsParse -t 1 -bool true", {kSetFalse}},
        CommandCase{"ConditionFlagsChangeNothing",
                    "breltScriptsParse -ct \"a\" -cv 2.5 -t 1 -conditionType b "
                    "-conditionValue x -bool 1",
                    {kSetTrue}},
        CommandCase{"TypeTwoRunsNothing", "breltScriptsParse -t 2 -m \"print 1\"", {}},
        CommandCase{"TypeMinusTwoRunsNothing", "breltScriptsParse -t -2 -p \"x\"", {}},
        CommandCase{"NoTypeRunsNothing", "breltScriptsParse -m \"print 1\"", {}},
        CommandCase{"TypeWithoutItsValue", "breltScriptsParse -m \"print 1\" -t", {}},
        CommandCase{"TypeMistyped", "breltScriptsParse -t zero -m \"print 1\"", {}},
        CommandCase{"TypeNotWhole", "breltScriptsParse -t 0.5 -m \"print 1\"", {}}),
    CaseName());

// Takes over the loaded plug-in for tests written with TEST_F. These have no parameter, so they
// must not call GetParam().
class ScriptRunner : public ScriptRunnerCommand {};

TEST_F(ScriptRunner, IsBooleanIsPublishedAsAMelGlobal) {
    EXPECT_TRUE(
        run("breltScriptsParse -t 1 -bool 1; global int $isBoolean; print $isBoolean; "
            "breltScriptsParse -t 1 -bool 5; print $isBoolean"));
    // Two prints without newlines: the first call stores 1, the second stores 0 because 5 is not
    // 1.
    EXPECT_EQ(transcript(), "10");
}

// The command's success says only that the text was handed over. "print (" has seven characters,
// so the value is missed at column 8, just past the end.
TEST_F(ScriptRunner, AFailingMelTextStillSucceedsWithNoResult) {
    EXPECT_TRUE(run("breltScriptsParse -t 0 -m \"print (\""));
    EXPECT_EQ(
        transcript(),
        "// Error: Syntax error: line 1, column 8: missing a value at the end of the text.\n");
    EXPECT_TRUE(journalEntries("result").empty());
}

// The second call reads the variable that the first one set, so both calls must share one Python
// namespace that outlives a call.
TEST_F(ScriptRunner, PythonRunsInTheEmbeddedInterpreter) {
    if (!hostsim::pythonAvailable()) GTEST_SKIP() << "this build of the host embeds no Python";
    EXPECT_TRUE(
        run("breltScriptsParse -t -1 -p \"value = 6 * 7\"; "
            "breltScriptsParse -t -1 -p \"print('answer', value)\""));
    EXPECT_EQ(transcript(), "answer 42\n");
}

// A text of one line gives just the exception's line; a text of several lines also gives the
// traceback, as a later test shows.
TEST_F(ScriptRunner, APythonExceptionIsAnErrorLineAndTheCommandStillSucceeds) {
    if (!hostsim::pythonAvailable()) GTEST_SKIP() << "this build of the host embeds no Python";
    EXPECT_TRUE(run("breltScriptsParse -t -1 -p \"undefined_name\""));
    EXPECT_EQ(transcript(), "// Error: NameError: name 'undefined_name' is not defined\n");
}

// Python handed over by the runner reaches the host: built-in and plug-in commands as
// functions of hostcmds, flags as keywords, results as Python values, failures as HostError.
class ScriptRunnerPython : public ScriptRunner {
  protected:
    // A skip in SetUp keeps the test's body from running, so the tests of this fixture need no
    // check of their own.
    void SetUp() override {
        if (!hostsim::pythonAvailable()) GTEST_SKIP() << "this build of the host embeds no Python";
    }
    // Writes the text as a MEL string literal, so that MEL's unescaping gives Python the original
    // back: x="a" and a newline become x=\"a\"\n. Other control characters pass unchanged. The
    // result is the command's own success, which stays true when the Python text raises.
    bool python(const std::string& text) {
        std::string literal;
        for (const char c : text) {
            // The escape replaces the newline, so the loop moves on before the raw character would
            // be appended as well.
            if (c == '\n') {
                literal += "\\n";
                continue;
            }
            if (c == '"' || c == '\\') literal += '\\';
            literal += c;
        }
        return run("breltScriptsParse -t -1 -p \"" + literal + "\"");
    }
};

TEST_F(ScriptRunnerPython, APythonTextCreatesAFluidEmitsIntoItAndReadsAVoxelBack) {
    EXPECT_TRUE(
        python("import hostcmds\n"
               "hostcmds.loadPlugin('emberPush')\n"
               "fluid = hostcmds.create3DFluid(10, 10, 10, 10, 10, 10)\n"
               "hostcmds.particle(p=[(0, 0, 0), (0.5, 0.5, 0.5)])\n"
               "hostcmds.emberPush(fn=fluid, pn='particleShape1', ed=1.0, eh=0.0, ef=0.0, kt=1)\n"
               "density = hostcmds.getFluidAttr(fluid, at='density', xi=5, yi=5, zi=5)\n"
               "print(fluid, type(density).__name__, density > 0)\n"
               "print(hostcmds.getAttr(fluid + '.resolutionW'), hostcmds.currentTime(q=True))\n"
               "print(hostcmds.mel('currentTime 4; currentTime -q'))\n"
               "hostcmds.unloadPlugin('emberPush')\n"));
    // The first line is emberPush's own message on loading; the others come from the three print
    // calls. Results arrive typed: the resolution prints as the integer 10, the time as the float
    // 1.0.
    EXPECT_EQ(transcript(),
              "BreltFX - emberPush initialized\nfluidShape1 float True\n10 1.0\n4.0\n")
        << transcript();
}

// The two failures differ in their moment. getAttr exists and fails when called, which raises
// HostError; an unknown command already fails at the attribute lookup, before any call. Caught
// errors leave no "// Error:" line in the transcript.
TEST_F(ScriptRunnerPython, AFailingCommandRaisesHostErrorWithItsErrorLine) {
    EXPECT_TRUE(
        python("import hostcmds\n"
               "try:\n"
               "    hostcmds.getAttr('nothing.here')\n"
               "except hostcmds.HostError as error:\n"
               "    print('caught:', error)\n"
               "try:\n"
               "    hostcmds.noSuchCommand\n"
               "except AttributeError as error:\n"
               "    print('no command:', error)\n"));
    EXPECT_EQ(transcript(),
              "caught: getAttr: no object matches name: nothing.\n"
              "no command: module 'hostcmds' has no attribute 'noSuchCommand'\n");
}

TEST_F(ScriptRunnerPython, AFailingTextOfSeveralLinesShowsItsTracebackWithLineNumbers) {
    EXPECT_TRUE(python("def inner():\n    raise ValueError(1)\n\ninner()\n"));
    EXPECT_EQ(transcript(),
              "// Error: Traceback (most recent call last):\n"
              "  File \"<python>\", line 4, in <module>\n"
              "  File \"<python>\", line 2, in inner\n"
              "ValueError: 1\n");
}

// x outlives the first call, so the second yields 20 + 22 = 42, and adding 1 prints 43, a number
// rather than joined text. The list prints one element per line, straight after the 43. Unlike
// breltScriptsParse, the python command itself fails when its text raises.
TEST_F(ScriptRunnerPython, MelRunsPythonAndGetsAnExpressionsValue) {
    EXPECT_TRUE(
        run("python(\"x = 20\"); print (python(\"x + 22\") + 1); "
            "print (python(\"['a', 'b']\"))"));
    EXPECT_EQ(transcript(), "43a\nb\n");
    clear();
    EXPECT_FALSE(run("python(\"1 / 0\")"));
    EXPECT_EQ(transcript(), "// Error: ZeroDivisionError: division by zero\n");
}

TEST_F(ScriptRunner, TheSecretPrintsItsLineOnceWithOrWithoutArguments) {
    const Lines once{R"({"op":"info","text":"\n My dear is QZJ. \n","via":"MPxCommand"})"};
    EXPECT_TRUE(run("breltSecretCmd"));
    EXPECT_EQ(Lines(journal().begin() + 1, journal().end()), once);
    clear();
    // With breltScriptsParse these flags would hand over "print 1"; here the journal shows the
    // same single line as without arguments.
    EXPECT_TRUE(run("breltSecretCmd -t 0 -m \"print 1\" extra"));
    EXPECT_EQ(Lines(journal().begin() + 1, journal().end()), once);
    EXPECT_EQ(transcript(), "\n My dear is QZJ. \n\n");
}

}  // namespace
