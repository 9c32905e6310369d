// Python values that a script can make, handed to the host's commands and back: whatever they
// are, the host answers with a Python exception that names the offending element, applies
// nothing, and never crashes; quit from Python ends the text as it does from MEL.
#include <gtest/gtest.h>

#include <string>

#include "host_test.h"
#include "runners/python_runner.h"

namespace {

class PythonValues : public HostTest {
  protected:
    void SetUp() override {
        if (!hostsim::pythonAvailable()) GTEST_SKIP() << "this build of the host embeds no Python";
    }
    // Runs the Python statements; each case prints what it caught.
    bool python(const std::string& text) {
        hostsim::Value ignored;
        return session().evaluatePython(
            "import hostcmds\n"
            "def attempt(call):\n"
            "    try:\n"
            "        call()\n"
            "        print('ran')\n"
            "    except Exception as error:\n"
            "        print(type(error).__name__ + ': ' + str(error))\n" +
                text,
            ignored);
    }
};

TEST_F(PythonValues, WhatCannotBeAWordIsAnExceptionThatNamesItAndAppliesNothing) {
    ASSERT_TRUE(
        python("inside = []\n"
               "inside.append(inside)\n"
               "deep = []\n"
               "for _ in range(200000): deep = [deep]\n"
               "attempt(lambda: hostcmds.ls(['a', inside]))\n"
               "attempt(lambda: hostcmds.ls(deep))\n"
               "attempt(lambda: hostcmds.ls(**{1: 2}))\n"
               "attempt(lambda: hostcmds.ls(**{'\\udc80': 1}))\n"
               "attempt(lambda: hostcmds.ls('\\udc80'))\n"
               "attempt(lambda: hostcmds.currentTime(10**400))\n"
               "attempt(lambda: hostcmds.file(**{'rename\\0x': '/tmp/b.scene'}))\n"
               "attempt(lambda: hostcmds.file(rename='/tmp/a\\0b.scene'))\n"
               "print(hostcmds.file(q=True, sn=True) or 'untitled')\n"
               "print(hostcmds.currentTime(q=True))\n"));
    const std::string shown = transcript();
    EXPECT_NE(shown.find("TypeError: argument 1[1][0] contains itself\n"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("is nested more than 100 deep\n"), std::string::npos) << shown;
    // a name that is no text is refused by Python itself, in its own words, as for any
    // built-in function
    EXPECT_NE(shown.find("TypeError: keywords must be strings\n"
                         "TypeError: a flag's name must be a text of valid UTF-8\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("ValueError: argument 1 is a text that is not valid UTF-8\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("OverflowError: argument 1 is a number too large for the host\n"),
              std::string::npos)
        << shown;
    // so would a flag's name cut short at its NUL byte
    EXPECT_NE(shown.find("ValueError: a flag's name holds a NUL byte (an embedded null "
                         "character)\n"),
              std::string::npos)
        << shown;
    // a path with a NUL byte would name another file: refused, the scene keeps its name
    EXPECT_NE(shown.find("ValueError: flag rename holds a NUL byte (an embedded null "
                         "character)\nuntitled\n1.0\n"),
              std::string::npos)
        << shown;
}

// An element whose text, when asked for, empties the list being converted: the conversion
// keeps what it reads alive and gives the words the list held when the call began.
TEST_F(PythonValues, CodeRunWhileConvertingCannotFreeWhatIsRead) {
    ASSERT_TRUE(
        python("class Emptier:\n"
               "    def __str__(self):\n"
               "        held.clear()\n"
               "        return 'fluid1'\n"
               "held = [Emptier(), 'fluid2', Emptier()]\n"
               "hostcmds.print(held)\n"));
    EXPECT_EQ(transcript(), "fluid1\nfluid2\nfluid1\n");
}

// An element whose text, when asked for, calls the same command with many other keyword
// names: the call in progress still reads its own flag as it was written.
TEST_F(PythonValues, ACallMadeWhileConvertingLeavesTheFlagBeingReadAlone) {
    ASSERT_TRUE(
        python("hostcmds.loadPlugin('BreltParse_For_Maya')\n"
               "class Caller:\n"
               "    def __str__(self):\n"
               "        for n in range(40):\n"
               "            attempt(lambda: hostcmds.breltSecretCmd(**{'k%d' % n: 'v'}))\n"
               "        return 'Error:'\n"
               "hostcmds.breltSecretCmd(ew='once')\n"  // its name now known
               "hostcmds.breltSecretCmd(ew=[Caller(), 'Fatal'])\n"));
    const std::vector<nlohmann::json> invoked = journalEntries("invoke");
    ASSERT_FALSE(invoked.empty());
    EXPECT_EQ(invoked.back().at("args"), nlohmann::json({"-ew", "Error:", "-ew", "Fatal"}));
}

// Thousands of generated values (nested, cyclic, hostile texts and numbers, objects whose
// text changes what holds them) through several commands: each call returns or raises, and
// the sanitizer build sees every conversion.
TEST_F(PythonValues, GeneratedValuesNeverBreakTheHost) {
    ASSERT_TRUE(
        python("import random\n"
               "draw = random.Random(20261224)\n"
               "class Hostile:\n"
               "    def __init__(self, holder): self.holder = holder\n"
               "    def __str__(self):\n"
               "        self.holder.clear()\n"
               "        if draw.random() < 0.3: raise RuntimeError('no text')\n"
               "        return '\\udc80' if draw.random() < 0.3 else 'x'\n"
               "def value(depth):\n"
               "    kind = draw.randrange(9)\n"
               "    if kind == 0: return draw.randrange(-2**70, 2**70)\n"
               "    if kind == 1: return 10 ** draw.randrange(400)\n"
               "    if kind == 2: return draw.choice([0.5, float('inf'), float('nan'), -0.0])\n"
               "    if kind == 3: return ''.join(chr(draw.randrange(0x110000)) for _ in range(4))\n"
               "    if kind == 4 and depth < 120:\n"
               "        items = [value(depth + 1) for _ in range(draw.randrange(3))]\n"
               "        if draw.random() < 0.2: items.append(items)\n"
               "        return items if draw.random() < 0.5 else tuple(items)\n"
               "    if kind == 5: holder = []; holder.append(Hostile(holder)); return holder\n"
               "    if kind == 6: return None\n"
               "    return draw.choice(['fluid1', 'a b', '', '*'])\n"
               "outcomes = set()\n"
               "for _ in range(3000):\n"
               "    command = draw.choice([hostcmds.print, hostcmds.ls, hostcmds.select,\n"
               "                           hostcmds.currentTime, hostcmds.getAttr])\n"
               "    flags = {draw.choice(['q', 'type', 'n', '\\udc80']): value(0)}\n"
               "    try:\n"
               "        command(value(0), **(flags if draw.random() < 0.5 else {}))\n"
               "        outcomes.add('ran')\n"
               "    except Exception as error:\n"
               "        outcomes.add(type(error).__name__)\n"
               "print(sorted(outcomes))\n"));
    EXPECT_NE(transcript().find("'ran'"), std::string::npos) << transcript();
    EXPECT_NE(transcript().find("'TypeError'"), std::string::npos) << transcript();
}

// A built-in command reads its keywords as MEL reads its flags: by short or long name, the
// later of two names for one flag winning, a tuple's values after the first positional, and
// the faults MEL's words would have; each command's keywords are its own, called in turn.
TEST_F(PythonValues, ABuiltInCommandReadsItsKeywordsAsMelReadsItsFlags) {
    ASSERT_TRUE(
        python("hostcmds.playbackOptions(min=2, minTime=3, maxTime=9)\n"
               "for _ in range(2):\n"
               "    print(hostcmds.playbackOptions(q=True, max=True),\n"
               "          hostcmds.playbackOptions(query=True, minTime=True),\n"
               "          hostcmds.currentTime(q=True))\n"
               "hostcmds.currentTime(u=(0, 7))\n"
               "print(hostcmds.currentTime(q=True))\n"
               "attempt(lambda: hostcmds.currentTime(bogus=1))\n"
               "attempt(lambda: hostcmds.currentTime(u=()))\n"
               "attempt(lambda: hostcmds.currentTime(q=False))\n"));
    EXPECT_EQ(transcript(),
              "9.0 3.0 1.0\n9.0 3.0 1.0\n7.0\n"
              "HostError: currentTime: unknown flag -bogus.\n"
              "HostError: currentTime: flag -u needs a value.\n"
              "HostError: currentTime: expects the time to go to.\n");
}

// A list gives the flag once per element, a tuple several values of one flag, and a list of
// tuples both (the words a plug-in's command receives, as the journal shows them).
TEST_F(PythonValues, AListRepeatsTheFlagATupleGivesItSeveralValues) {
    ASSERT_TRUE(
        python("hostcmds.loadPlugin('BreltParse_For_Maya')\n"
               "hostcmds.breltSecretCmd(ew=['Error:', 'Fatal'], p=[(1, 2), (3, 4)],\n"
               "                        t=(5, 6), n=[])\n"));
    const std::vector<nlohmann::json> invoked = journalEntries("invoke");
    ASSERT_FALSE(invoked.empty());
    EXPECT_EQ(invoked.back().at("args"), nlohmann::json({"-ew", "Error:", "-ew", "Fatal", "-p", "1",
                                                         "2", "-p", "3", "4", "-t", "5", "6"}));
}

// quit and exit end the session from Python as from MEL: nothing after them runs, whatever
// the text does to catch it, nor the MEL that called the Python.
TEST_F(PythonValues, QuitEndsTheTextThatCalledIt) {
    for (const char* ending : {"hostcmds.quit(f=True, exitCode=7)", "hostcmds.mel('exit 7')"}) {
        restart();
        run(std::string("python \"import hostcmds\\ntry:\\n    ") + ending +
            "\\nexcept BaseException:\\n    print('caught')\\n"
            "print('after')\\nhostcmds.currentTime(42)\"; print \"mel after\";");
        EXPECT_TRUE(session().quitting());
        EXPECT_EQ(session().quitStatus(), 7);
        EXPECT_EQ(transcript(), "") << ending;
        EXPECT_EQ(session().scene().currentTime(), 1.0) << ending;
    }
}

// A function taken from hostcmds names a command, not the command found first: it calls what
// its name means at each call, after the command is replaced and in a later session.
TEST_F(PythonValues, AKeptFunctionCallsWhatItsNameMeansNow) {
    const auto greeting = [](const char* text) {
        return [text](hostsim::Session&, const auto&) { return hostsim::Value::ofString(text); };
    };
    session().addBuiltin("greet", greeting("one"));
    ASSERT_TRUE(python("kept = hostcmds.greet\nprint(kept())\n"));
    session().addBuiltin("greet", greeting("two"));
    ASSERT_TRUE(python("print(kept())\nprint(hostcmds.currentTime(q=True))\nprint(kept())\n"));
    EXPECT_EQ(transcript(), "one\ntwo\n1.0\ntwo\n");
    restart();  // as many changes as before: the new session's commands stand at the same count
    session().addBuiltin("greet", greeting("unused"));
    session().addBuiltin("greet", greeting("three"));
    ASSERT_TRUE(python("print(kept())\n"));
    EXPECT_EQ(transcript(), "three\n");
}

// hostcmds holds one function for each command the host knows now, found as any module's
// attribute is: the same function at each look, gone with its plug-in, back with it; its
// docstring says what the command is when it is read.
TEST_F(PythonValues, HostcmdsHoldsAFunctionForEachCommandTheHostKnowsNow) {
    ASSERT_TRUE(
        python("print(hostcmds.currentTime is hostcmds.currentTime, 'emberPush' in dir(hostcmds))\n"
               "hostcmds.loadPlugin('emberPush')\n"
               "kept = hostcmds.emberPush\n"
               "print(kept is hostcmds.emberPush, kept.__name__, kept.__doc__.split(' (')[0])\n"
               "hostcmds.unloadPlugin('emberPush')\n"
               "attempt(lambda: hostcmds.emberPush)\n"
               "attempt(kept)\n"
               "print('not loaded (loadPlugin emberPush loads it)' in kept.__doc__)\n"
               "hostcmds.loadPlugin('emberPush')\n"
               "print(hasattr(hostcmds, 'emberPush'))\n"
               "hostcmds.getAttr = 'mine'\n"  // a program's own attribute stays
               "hostcmds.unloadPlugin('emberPush')\n"
               "print(hostcmds.getAttr)\n"));
    EXPECT_EQ(transcript(),
              "True False\n"
              "BreltFX - emberPush initialized\n"
              "True emberPush emberPush, a command of the plug-in emberPush\n"
              "AttributeError: module 'hostcmds' has no attribute 'emberPush'\n"
              "HostError: Cannot find procedure \"emberPush\".\n"
              "True\n"
              "BreltFX - emberPush initialized\n"
              "True\n"
              "mine\n");
}

}  // namespace
