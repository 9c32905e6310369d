// What bounds a MEL text, held at its exact numbers however the interpreter runs the text:
// the depth of calls, statements and expressions in progress, the statement count, Ctrl-C,
// an error's place deep inside loops and procedures, and a procedure defined again while it
// runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_test.h"
#include "mel/interpreter.h"

namespace {

class MelLimits : public HostTest {};

// The depth counts each call, statement and expression in progress: a recursion stops at the
// same depth whether its call stands in a return or inside a loop's block.
TEST_F(MelLimits, EachDepthLimitHoldsAtItsExactNumber) {
    struct Recursion {
        const char* procedure;
        int deepest;  // the most levels of it that run
        const char* refusal;
    };
    const Recursion recursions[] = {
        {"proc int r(int $n) { if ($n == 0) return 0; return r($n - 1) + 1; }", 998,
         "line 1, column 52"},
        {"proc int r(int $n) { int $v = 0; for ($i = 0; $i < 1; $i++) "
         "{ if ($n > 0) $v = r($n - 1); } return $v; }",
         570, "line 1, column 80"},
    };
    for (const Recursion& recursion : recursions) {
        restart();
        ASSERT_TRUE(run(recursion.procedure)) << transcript();
        EXPECT_TRUE(run("print (r(" + std::to_string(recursion.deepest) + "))"))
            << recursion.procedure;
        clear();
        EXPECT_FALSE(run("print (r(" + std::to_string(recursion.deepest + 1) + "))"));
        EXPECT_EQ(transcript(), std::string("\n// Error: ") + recursion.refusal +
                                    ": the procedures, statements and expressions in progress "
                                    "are more than 4000 levels deep\n")
            << recursion.procedure;
    }
}

// The statement limit counts every statement that runs once, in a loop's body as in a text's
// top level, and stops at the first one past it.
TEST_F(MelLimits, TheStatementLimitCountsTheSameInsideLoopsAsOutside) {
    hostsim::mel::RunLimits limits;
    limits.statements = 50;
    session().interpreter().setLimits(limits);
    std::string straight = "global int $n = 0;";
    for (int n = 0; n < 60; ++n) straight += " $n++;";
    EXPECT_FALSE(run(straight));
    EXPECT_TRUE(run("print $n"));
    const std::string outside = transcript();
    restart();
    session().interpreter().setLimits(limits);
    EXPECT_FALSE(run("global int $n = 0; while (1) $n++;"));
    EXPECT_TRUE(run("print $n"));
    const std::string inside = transcript();
    EXPECT_EQ(outside.substr(outside.rfind('\n') + 1), "49");
    // the loop itself is one statement, its body one at each turn
    EXPECT_EQ(inside.substr(inside.rfind('\n') + 1), "48");
    EXPECT_EQ(inside,
              "// Error: line 1, column 20: more than 50 statements ran: the limit of this "
              "session\n48");
}

// A failure deep inside loops of a procedure names where it failed (here the division), by its
// line and column, whatever ran around it.
TEST_F(MelLimits, AnErrorDeepInsideLoopsAndAProcedureNamesItsLineAndColumn) {
    EXPECT_FALSE(
        run("proc int f(int $d) {\n"
            "  int $s = 0;\n"
            "  for ($i = 0; $i < 3; $i++) {\n"
            "    int $j = 0;\n"
            "    while ($j < 2) {\n"
            "      $j++;\n"
            "      if ($i == 2)   $s = $s / ($i - 2);\n"
            "    }\n"
            "  }\n"
            "  return $s;\n"
            "}\n"
            "print (f(1));"));
    EXPECT_EQ(transcript(), "// Error: line 7, column 30: integer division by zero\n");
}

// A host that asks for Ctrl-C from its nth poll on and counts the polls after that: what runs
// must stop at the first poll that asks.
class CountingHost : public hostsim::mel::CommandHost {
  public:
    explicit CountingHost(long long pressedAt) : pressedAt_(pressedAt) {}
    hostsim::Value callCommand(const std::string& name,
                               std::vector<hostsim::mel::CallArgument>&) override {
        throw hostsim::mel::RunError("no command " + name);
    }
    void reportError(const std::string& text) override { errors.push_back(text); }
    void reportResult(const hostsim::Value&) override {}
    bool isCommand(const std::string&) const override { return false; }
    unsigned long long commandsVersion() const override { return 1; }
    bool interruptRequested() const override {
        if (++polls_ < pressedAt_) return false;
        if (polls_ > pressedAt_) ++pollsAfter;
        return true;
    }
    std::vector<std::string> errors;
    mutable long long pollsAfter = 0;

  private:
    long long pressedAt_;
    mutable long long polls_ = 0;
};

TEST(MelCtrlC, StopsATightFloatLoopAndADeepRecursionAtItsFirstPoll) {
    const char* const texts[] = {
        "float $x = 0.0; while (1) $x = $x + 0.5;",
        "proc float r(float $x) { return r($x + 0.5) + 1.0; } r(0.0);",
    };
    for (const char* text : texts) {
        CountingHost host(200);
        hostsim::mel::Interpreter interpreter(host);
        hostsim::mel::Scope scope;
        const hostsim::mel::RunOutcome outcome = interpreter.run(text, scope, {});
        EXPECT_TRUE(outcome.interrupted) << text;
        EXPECT_EQ(host.pollsAfter, 0) << text;
        ASSERT_EQ(host.errors.size(), 1u) << text;
        EXPECT_NE(host.errors[0].find(": interrupted by Ctrl-C."), std::string::npos)
            << host.errors[0];
    }
}

// A procedure that defines itself again while it runs finishes as it began; the next call
// runs the new definition.
TEST_F(MelLimits, AProcedureDefinedAgainWhileItRunsFinishesAsItBegan) {
    EXPECT_TRUE(
        run("proc string p() {\n"
            "  eval \"proc string p() { return \\\"new\\\"; }\";\n"
            "  string $after = \"old\";\n"
            "  return $after;\n"
            "}\n"
            "print (p() + \" \" + p());"));
    EXPECT_EQ(transcript(), "old new");
}

}  // namespace
