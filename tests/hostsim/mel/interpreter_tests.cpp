// The MEL subset: each case runs a text at the top level and compares what the script editor
// shows and whether every statement succeeded.
#include <gtest/gtest.h>

#include <new>

#include "host_test.h"
#include "mel_case.h"

namespace {

class Interpreter : public MelCaseTest {};

TEST_P(Interpreter, ShowsWhatTheTextDoes) {
    runCase();
}

const MelCase kCases[] = {
    {"PrintAddsNoLineBreak", "print \"a\"; print \"b\\n\"", "ab\n", true},
    {"StatementsEndAtLineBreaks", "print \"a\"\nprint \"b\"", "ab", true},
    {"LineBreaksInsideBracketsContinue", "print (\"a\" +\n \"b\")", "ab", true},
    {"Comments", "// nothing\nprint \"a\"; /* more\nnothing */ print \"b\"", "ab", true},
    {"Escapes", "print \"q\\\"b\\\\t\\tn\\n\"", "q\"b\\t\tn\n", true},
    {"StringPlusNumbers", "print (\"x\" + 1 + 2.5 + 4.0)", "x12.54", true},
    {"NumbersAddBeforeText", "print (1 + 2 + \"x\")", "3x", true},
    {"Arithmetic", "print (7 / 2 + 0.5 * -2)", "2", true},
    {"FloatDivision", "print (7.0 / 2)", "3.5", true},
    {"IntVariables", "int $a = 5; int $b; $b = $a + 1; print $b", "6", true},
    {"FloatVariables", "float $f = 1; $f = $f / 4; print $f", "0.25", true},
    {"StringVariables", "string $s = \"a\", $t = $s + \"b\"; print $t", "ab", true},
    {"AssignmentConvertsToTheDeclaredType", "int $i = 2.9; string $s = 3; print ($i + $s)", "23",
     true},
    {"AssignmentDeclares", "$x = \"new\"; print $x", "new", true},
    {"Globals", "global int $g = 3; global int $g; print $g", "3", true},
    {"GlobalInitializerAssignsEveryTime", "global int $g = 1; global int $g = 0; print $g", "0",
     true},
    {"GlobalOfAnotherType", "global int $g = 1; global string $g = \"a\"",
     "// Error: line 1, column 20: $g is already declared as a global int\n", false},
    {"CommandSubstitution", "print (\"[\" + `createNode transform -n \"t\"` + \"]\")", "[t]", true},
    {"ResultOfATopLevelCommand", "createNode transform", "// Result: transform1\n", true},
    {"FunctionCallForm", "print(\"a\" + `createNode transform -n n`)", "an", true},
    {"ArrayLiteralPrintsOneElementALine", "print { \"0\", 4, 2.5 }", "0\n4\n2.5\n", true},
    {"OutputIsEndedBeforeALine", "print \"a\"; createNode transform", "a\n// Result: transform1\n",
     true},
    {"UnknownCommand", "print \"a\"; frobnicate -x 1; print \"b\"",
     "a\n// Error: line 1, column 12: Cannot find procedure \"frobnicate\".\nb", false},
    {"UndeclaredVariable", "print $nope",
     "// Error: line 1, column 7: $nope is an undeclared variable.\n", false},
    {"AnErrorNamesTheWordThatFailed", "int $a = 1;\nprint ($a + 2 * $nope); print (1 + 7 % 0)",
     "// Error: line 2, column 17: $nope is an undeclared variable.\n"
     "// Error: line 2, column 38: integer modulo by zero\n",
     false},
    {"UnterminatedString", "print \"a;\nprint \"b\"",
     "// Error: Syntax error: line 1, column 7: unterminated string literal.\n", false},
    {"SyntaxErrorRunsNothing", "print \"a\"; print (\"b\"",
     "// Error: Syntax error: line 1, column 22: missing ')' at the end of the text.\n", false},
    {"UnterminatedBackquote", "print `createNode transform",
     "// Error: Syntax error: line 1, column 7: unterminated command substitution '`'.\n", false},
    {"UnexpectedCharacter", "print \"a\" )",
     "// Error: Syntax error: line 1, column 11: unexpected ')' after the end of a statement.\n",
     false},
    {"FlagWithoutItsValue", "createNode transform -n",
     "// Error: line 1, column 1: createNode: flag -n needs a value.\n", false},
    {"UnknownFlagOfABuiltin", "createNode transform -bogus 1",
     "// Error: line 1, column 1: createNode: unknown flag -bogus.\n", false},
    {"IntegerDivisionByZero", "print (1 / 0)",
     "// Error: line 1, column 10: integer division by zero\n", false},
    {"ArraysDoNotAdd", "print ({1} + 1)",
     "// Error: line 1, column 12: arrays cannot be used with '+'\n", false},
    {"IntsWrapAt32Bits", "int $i = 2147483647; print ($i + 1)", "-2147483648", true},
    // a text that grows in place reads as one built afresh: what the right side is, and what
    // it does, decide the result as before
    {"ItselfTwice", "string $t = \"ab\"; $t = $t + $t + \"!\"; print $t", "abab!", true},
    {"NumbersAppendTheirText", "string $t = \"x\"; $t = $t + 1 + 2.5; $t += 3; print $t", "x12.53",
     true},
    {"AnIntTargetAddsAndConverts", "int $n = 2; $n = $n + \"5\"; print $n", "25", true},
    // the right side changes $t before the sum is stored: the sum holds $t as it was read
    {"ARightSideThatChangesTheTarget",
     "global string $t = \"a\"; proc string grow() { global string $t; $t = \"zz\"; return \"b\"; }"
     " $t = $t + grow(); print $t",
     "ab", true},
    {"AnArrayOnTheRightIsRefused", "string $t = \"a\"; $t = $t + {1}; print $t",
     "// Error: line 1, column 26: arrays cannot be used with '+'\na", false},
    {"AFailingTermChangesNothing", "string $t = \"a\"; $t = $t + \"b\" + $nope; print $t",
     "// Error: line 1, column 34: $nope is an undeclared variable.\na", false},
    {"TheValueOfTheAssignment", "string $t = \"a\"; print ($t = $t + \"b\"); print $t", "abab",
     true},
};

INSTANTIATE_TEST_SUITE_P(Mel, Interpreter, ::testing::ValuesIn(kCases), CaseName());

class MelHandedOver : public HostTest {};

TEST_F(MelHandedOver, StopsAtItsFirstFailureAndKeepsTopLevelVariables) {
    ASSERT_TRUE(run("int $kept = 4;"));
    const hostsim::mel::RunOutcome outcome =
        session().executeMel("print $kept; nothing; print \"never\"");
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(transcript(), "4\n// Error: line 1, column 14: Cannot find procedure \"nothing\".\n");
}

TEST_F(MelHandedOver, GivesTheLastStatementsResult) {
    const hostsim::mel::RunOutcome outcome = session().executeMel(
        "createNode transform -n a; "
        "createNode transform -n b");
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.last.text(), "b");
}

}  // namespace

namespace {

// Texts that used to exhaust the stack (found while preparing the interpreter for fuzzing)
// are refused with a syntax error that says why.
class InterpreterLimits : public HostTest {};

TEST_F(InterpreterLimits, DeepBracketsAndLongChainsAreRefusedNotOverflowed) {
    const std::string deep =
        "print (" + std::string(100000, '(') + "1" + std::string(100000, ')') + ")";
    EXPECT_FALSE(run(deep));
    EXPECT_NE(transcript().find("brackets nested more than 200 levels deep."), std::string::npos);
    clear();
    std::string chain = "print (1";
    for (int n = 0; n < 100000; ++n) chain += "+1";
    EXPECT_FALSE(run(chain + ")"));
    EXPECT_NE(transcript().find("the expression is longer or deeper than 1000 levels."),
              std::string::npos);
    clear();
    // heights add up through arrays and command substitutions too
    std::string nested = "print ";
    for (int n = 0; n < 150; ++n) nested += "{";
    nested += "(1";
    for (int n = 0; n < 900; ++n) nested += "+1";
    nested += ")";
    for (int n = 0; n < 150; ++n) nested += "}";
    EXPECT_FALSE(run(nested));
    clear();
    // what real scripts write stays well inside
    std::string fine = "print ((((1";
    for (int n = 0; n < 500; ++n) fine += " + 1";
    EXPECT_TRUE(run(fine + "))))"));
    EXPECT_EQ(transcript(), "501");
}

// MEL that runs itself again through a plug-in nests host, plug-in, host... The host refuses
// the nesting past its limit; every statement on the way up fails, and the script goes on.
TEST_F(InterpreterLimits, NestingThroughAPluginIsRefusedAndUnwinds) {
    ASSERT_TRUE(run("loadPlugin BreltParse_For_Maya"));
    clear();
    EXPECT_FALSE(
        run("global string $again = \"breltScriptsParse -t 0 -m $again; print \\\"unwound\\\"\";\n"
            "breltScriptsParse -t 0 -m $again;\n"
            "print \"next\""));
    EXPECT_EQ(transcript(),
              "// Error: Nested command execution refused: commands that run MEL or Python are "
              "already nested 32 deep.\n"
              "next");
    EXPECT_EQ(journalEntries("invoke").size(), 1u + hostsim::Session::kMaxNesting);
    clear();
    EXPECT_TRUE(run("breltScriptsParse -t 0 -m \"print \\\"again\\\"\""));  // nothing left over
    EXPECT_EQ(transcript(), "again");
}

// Each nested text may hold a deep expression too: what the stack carries is bounded by the
// expression levels in progress, not only by the number of nested commands.
TEST_F(InterpreterLimits, DeepExpressionsNestedThroughAPluginAreRefused) {
    ASSERT_TRUE(run("loadPlugin BreltParse_For_Maya"));
    std::string again = "print (`breltScriptsParse -t 0 -m $again`";
    for (int n = 0; n < 990; ++n) again += " + 1";
    again += ")";
    clear();
    EXPECT_FALSE(run("global string $again = \"" + again + "\";\n" + again + ";\nprint \"next\""));
    EXPECT_EQ(transcript(),
              "// Error: Nested command execution refused: the expressions in progress are already "
              "2000 levels deep.\n"
              "next");
}

// Running out of memory in a statement abandons that statement only.
TEST_F(InterpreterLimits, OutOfMemoryAbandonsTheStatementAndTheSessionGoesOn) {
    session().addBuiltin("exhaust", [](hostsim::Session&, const auto&) -> hostsim::Value {
        throw std::bad_alloc();
    });
    EXPECT_FALSE(run("exhaust; print \"after\""));
    EXPECT_EQ(transcript(),
              "// Error: line 1, column 1: out of memory: the statement is abandoned.\nafter");
}

TEST_F(InterpreterLimits, PlayRefusesARangeBeyondAMillionFrames) {
    EXPECT_FALSE(run("playbackOptions -min 1 -max 1e9; play -wait"));
    EXPECT_EQ(transcript(),
              "// Error: line 1, column 34: play: the range 1 to 1000000000 holds "
              "more than the 1000000 frames the host plays at a time.\n");
}

}  // namespace

namespace {

// A runaway text stops at the session's bound, as a runaway array does, and the session
// goes on.
TEST_F(InterpreterLimits, ATextStopsGrowingAtItsBound) {
    EXPECT_FALSE(run("string $t = \"x\"; while (1) $t = $t + $t;\nprint (size($t))"));
    EXPECT_EQ(transcript(),
              "// Error: line 1, column 28: a text longer than 268435456 bytes: "
              "the limit of this session\n268435456");
    clear();
    EXPECT_FALSE(run("string $u = $t + \"y\""));
    EXPECT_NE(transcript().find("a text longer than 268435456 bytes"), std::string::npos);
}

// The session's bound on statements counts each statement of each call once, however the
// procedure runs, and stops it at the statement past the bound.
TEST_F(InterpreterLimits, TheStatementBoundCountsEveryCallOfAProcedureOnInts) {
    hostsim::mel::RunLimits limits;
    limits.statements = 400;
    session().interpreter().setLimits(limits);
    ASSERT_TRUE(
        run("proc int fib(int $n) {\n  if ($n < 2) return $n;\n"
            "  return fib($n - 1) + fib($n - 2);\n}"));
    EXPECT_TRUE(run("print (fib(10))"));  // 177 calls of two statements, and the print
    EXPECT_EQ(transcript(), "55");
    clear();
    EXPECT_FALSE(run("print (fib(11))"));  // 287 calls
    EXPECT_EQ(transcript(),
              "\n// Error: line 3, column 10: more than 400 statements ran: the limit of this "
              "session\n");
}

// A procedure that a plug-in's command later shadows is no longer what the name calls.
TEST_F(InterpreterLimits, ACommandRegisteredLaterTakesTheNameFromAProcedure) {
    ASSERT_TRUE(
        run("proc string breltScriptsParse() { return \"proc\"; }\n"
            "proc string callIt() { return breltScriptsParse(); }\nprint (callIt())"));
    EXPECT_EQ(transcript(), "proc");
    ASSERT_TRUE(run("loadPlugin BreltParse_For_Maya"));
    clear();
    run("print (callIt())");
    EXPECT_EQ(transcript().find("proc"), std::string::npos) << transcript();
}

}  // namespace
