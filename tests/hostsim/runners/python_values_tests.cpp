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
               "print(hostcmds.currentTime(q=True))\n"));
    const std::string shown = transcript();
    EXPECT_NE(shown.find("TypeError: argument 1[1][0] contains itself\n"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("is nested more than 100 deep\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("TypeError: a flag's name must be a text of valid UTF-8\n"
                         "TypeError: a flag's name must be a text of valid UTF-8\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("ValueError: argument 1 is a text that is not valid UTF-8\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("OverflowError: argument 1 is a number too large for the host\n1.0\n"),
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

}  // namespace
