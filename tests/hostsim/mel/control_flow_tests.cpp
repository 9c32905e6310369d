// The MEL a pipeline script uses: control flow, arrays, procedures, and MEL that runs MEL.
// Each case runs a text at the top level and compares what the script editor shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "host_test.h"
#include "mel_case.h"
#include "test_folder.h"

namespace {

// Feeds MEL texts to a session and checks the transcript and the success flag they leave behind.
// Four suites, for control flow, arrays, procedures and MEL run by MEL, share one shape: a table
// of MelCase rows, an instantiation that hands each row to the suite, and a test body that only
// calls runCase(). The other fixtures call run() themselves, because they compare two runs, add a
// builtin, write a script file or look at the session after a failure. In those, output gathers in
// the transcript, so clear() has to come between runs that are checked separately.
class ControlFlow : public MelCaseTest {};
TEST_P(ControlFlow, ShowsWhatTheTextDoes) {
    runCase();
}

// Each row holds a test name, the MEL text, the exact transcript and whether every statement
// succeeded. Lines and columns in expected errors count from 1 in the MEL text itself, after the
// C++ escapes are resolved: in print "a"; break; the word break starts at column 12. Editing a
// text can therefore move the numbers it expects. A syntax error shows no output from the
// statements before it, as in BreakOutsideALoop, while a run-time error keeps what was already
// printed, as in ErrorInsideABlockNamesItsLine.
const MelCase kControlFlow[] = {
    {"IfElseIfElse",
     "int $x = 2; if ($x == 1) print \"one\"; else if ($x == 2) print \"two\"; else print "
     "\"many\";",
     "two", true},
    {"ElseOnALineOfItsOwn", "if (0) {\n  print \"a\";\n}\nelse {\n  print \"b\";\n}\nprint \"c\"",
     "bc", true},
    {"ForWithSeveralInitsAndSteps",
     "for ($i = 0, $j = 10; $i < 3; $i++, $j--) print ($i + $j + \" \");", "10 10 10 ", true},
    {"ForIn", "string $shots[] = {\"sh010\", \"sh020\"};\nfor ($s in $shots) print ($s + \";\");",
     "sh010;sh020;", true},
    {"WhileWithBreakAndContinue",
     "int $i = 0;\nwhile (1) {\n  $i++;\n  if ($i % 2) continue;\n  if ($i > 6) break;\n  print "
     "$i;\n}",
     "246", true},
    {"DoWhileRunsItsBodyFirst", "int $i = 5; do { print $i; } while ($i < 3);", "5", true},
    {"SwitchFallsThroughUntilBreak",
     "switch (\"b\") {\n  case \"a\": print \"a\";\n  case \"b\": print \"b\";\n  case \"c\": "
     "print "
     "\"c\"; break;\n  default: print \"d\";\n}",
     "bc", true},
    {"SwitchDefault", "switch (9) { case 1: print \"1\"; break; default: print \"d\"; }", "d",
     true},
    {"ContinueInASwitchGoesOnWithTheLoop",
     "for ($i = 0; $i < 3; $i++) { switch ($i) { case 1: continue; } print $i; }", "02", true},
    {"ComparisonsAndLogic",
     "print ((1 < 2) + (2 <= 2) + (3 > 4) + (4 >= 5) + (1 == 1.0) + (\"a\" != \"b\") + !0 + "
     "(\"abc\" < \"abd\"))",
     "6", true},
    {"LogicStopsAtItsAnswer",
     "global int $calls = 0;\nproc int hit() { global int $calls; $calls++; return 1; }\n"
     "if (0 && hit()) print \"x\"; if (1 || hit()) print \"y\"; print $calls;",
     "y0", true},
    {"ModuloAndConditional", "print (7 % 3); print (-7 % 3); print (7.5 % 2); print (0 ? 1 : 2.5)",
     "1-11.52.5", true},
    {"CompoundAssignments",
     "int $i = 1; $i += 4; $i *= 3; $i -= 1; $i /= 2; print $i; string $s = \"a\"; $s += 1; "
     "print $s;",
     "7a1", true},
    {"StepsBeforeAndAfter",
     "int $i = 1; print ($i++); print $i; print (++$i); print ($i--); print (--$i); float $f = "
     "0.5; $f++; print $f;",
     "123311.5", true},
    {"TruthWords", "if (true && !off) print (yes + no)", "1", true},
    {"ConditionOfAString", "if (\"yes\") print \"a\";",
     "// Error: line 1, column 1: a condition needs a number, not a string\n", false},
    {"ErrorInsideABlockNamesItsLine", "if (1) {\n  print \"a\";\n  print $nope;\n}",
     "a\n// Error: line 3, column 9: $nope is an undeclared variable.\n", false},
    {"BreakOutsideALoop", "print \"a\"; break;",
     "// Error: Syntax error: line 1, column 12: break outside a loop or switch.\n", false},
    {"ElseWithoutIf", "else print \"a\";",
     "// Error: Syntax error: line 1, column 1: 'else' without an 'if' before it.\n", false},
    {"UnterminatedBlock", "while (1) {\n  print \"a\";",
     "// Error: Syntax error: line 1, column 11: unterminated block '{'.\n", false},
};
// GoogleTest builds the full name from the prefix, the suite and the name CaseName() gives for the
// row. The prefix Mel can serve all the tables because the suite names differ, but two rows of one
// table must not end up with the same name.
INSTANTIATE_TEST_SUITE_P(Mel, ControlFlow, ::testing::ValuesIn(kControlFlow), CaseName());

// A fixture type of its own ties this table to this suite: ValuesIn supplies rows only to the
// suite named in the instantiation, so the tables stay separate although the test bodies are
// alike.
class Arrays : public MelCaseTest {};
TEST_P(Arrays, ShowsWhatTheTextDoes) {
    runCase();
}

// Assignment grows an array and fills the gap with zeros, but reading past the end does not grow
// it. In the first row $a[3] = 7 makes the size 4, $a[1] and $a[10] both read 0, and the final
// print still shows four elements, 0, 0, 0 and 7. A negative index is an error even for a read.
const MelCase kArrays[] = {
    {"GrowOnAssignmentAndReadZeroPastTheEnd",
     "int $a[]; $a[3] = 7; print (size($a)); print $a[1]; print $a[10]; print \"\\n\"; print $a;",
     "400\n0\n0\n0\n7\n", true},
    {"SizedDeclarationAndClear",
     "float $f[2]; print (size($f)); $f[0] = \"2.5\"; print $f[0]; clear $f; print (size($f));",
     "22.50", true},
    {"ElementsTakeTheDeclaredType", "string $s[] = {1, 2.5}; print ($s[0] + $s[1]);", "12.5", true},
    {"ALiteralTakesItsWidestElementsType",
     "$a = {1, 2.5}; print (whatIs(\"$a\")); print ($a[0] / 2)", "float[] variable0.5", true},
    {"AppendInALoop",
     "string $names[];\nfor ($i = 0; $i < 3; $i++) $names[size($names)] = \"n\" + $i;\n"
     "print (size($names) + \" \" + $names[2])",
     "3 n2", true},
    {"ArrayAssignmentCopies", "int $a[] = {1}; int $b[] = $a; $b[0] = 2; print ($a[0] + $b[0])",
     "3", true},
    {"SizeOfAString", "print (size(\"hello\"))", "5", true},
    {"NegativeIndex", "int $a[] = {1};\nprint $a[-1];",
     "// Error: line 2, column 9: array index -1 is out of range\n", false},
    {"AnArrayIntoAScalar", "int $a[] = {1}; int $i = $a;",
     "// Error: line 1, column 17: cannot assign int[] to $i of type int\n", false},
    {"IndexOfAScalar", "int $i = 1; print $i[0];",
     "// Error: line 1, column 21: [0] needs an array, not a int\n", false},
};
INSTANTIATE_TEST_SUITE_P(Mel, Arrays, ::testing::ValuesIn(kArrays), CaseName());

class Procedures : public MelCaseTest {};
TEST_P(Procedures, ShowsWhatTheTextDoes) {
    runCase();
}

// Several rows have a result that is easiest to check by hand. Doubling 2000000000 gives
// 4000000000, which less 2^32 is -294967296. In ACalleeDefinedAgain f(1) is (1 + 1) * 2 = 4 and,
// once g has changed, (1 + 10) * 2 = 22, printed together as 422, so a call must find the present
// g and not the one f first met. In DeepButWithinTheLimit 901 calls are open at once under the
// limit of 4000 levels, which leaves fewer than five levels for each call.
const MelCase kProcedures[] = {
    {"TypedParametersAndReturn",
     "proc string label(string $shot, int $take) { return ($shot + \"_t\" + $take); }\n"
     "print (label(\"sh010\", 3)); print \" \"; print `label sh020 4.7`;",
     "sh010_t3 sh020_t4", true},
    {"DefinedFurtherDownTheText", "greet(); global proc greet() { print \"hi\"; }", "hi", true},
    {"Recursion",
     "proc int factorial(int $n) {\n  if ($n <= 1) return 1;\n  return $n * factorial($n - 1);\n}\n"
     "print (factorial(10));",
     "3628800", true},
    {"ArraysInAndOut",
     "proc int[] doubled(int $in[]) {\n  int $out[];\n  for ($x in $in) $out[size($out)] = $x * "
     "2;\n"
     "  return $out;\n}\nint $d[] = doubled({1, 2, 3}); print $d;",
     "2\n4\n6\n", true},
    {"LocalsStayInside", "proc setLocal() { int $hidden = 1; }\nsetLocal(); print $hidden;",
     "// Error: line 2, column 19: $hidden is an undeclared variable.\n", false},
    {"GlobalsAreShared",
     "global string $g = \"x\";\nproc useG() { global string $g; $g += \"y\"; }\nuseG(); useG(); "
     "print $g;",
     "xyy", true},
    {"ResultAtTheTopLevel", "proc int seven() { return 7; }\nseven()", "// Result: 7\n", true},
    {"AnErrorInsideNamesTheProceduresLine", "proc bad() {\n  print $nope;\n}\nbad();",
     "// Error: line 2, column 9: $nope is an undeclared variable.\n", false},
    {"WrongNumberOfArguments", "proc two(int $a, int $b) {}\ntwo(1);",
     "// Error: line 2, column 1: Wrong number of arguments on call to two: it takes 2, 1 "
     "given.\n",
     false},
    // what a call refuses, and what it converts, on the way in and out
    {"AFlagIsRefused", "proc p(int $a) {}\np -x 1;",
     "// Error: line 2, column 1: proc p takes no flags, and -x is one.\n", false},
    {"AnArrayParameterRefusesOneValue", "proc p(int $a[]) {}\np(1);",
     "// Error: line 2, column 1: $a of p takes an array, not a int\n", false},
    {"AnArrayResultRefusesOneValue", "proc int[] g() { return 1; }\ng();",
     "// Error: line 2, column 1: proc g returns an array, not a int\n", false},
    {"OneResultRefusesAnArray", "proc int h() { int $a[] = {1}; return $a; }\nh();",
     "// Error: line 2, column 1: proc h returns one int, not an array\n", false},
    {"NoReturnGivesTheTypesZero",
     "proc float z() {}\nproc int[] e() {}\nprint (z() + 0.5); print \" \"; print (size(e()));",
     "0.5 0", true},
    {"ACommandsNameIsNotTaken", "proc print() {}",
     "// Error: line 1, column 1: print is a command: a procedure cannot take its name.\n", false},
    {"AReturnValueNeedsAReturnType", "proc f() { return 1; }",
     "// Error: Syntax error: line 1, column 19: proc f returns no value: it names no return "
     "type.\n",
     false},
    {"RunawayRecursionIsRefused", "proc r() { r(); }\nr(); print \"after\"",
     "// Error: line 1, column 12: the procedures, statements and expressions in progress are "
     "more than 4000 levels deep\nafter",
     false},
    // procedures that take and return ints give what any procedure gives, however they are
    // run: also where a callee is not one of them, or changes, or the call fails
    {"RecursionWithBranchesAndArguments",
     "proc int fib(int $n) { if ($n < 2) return $n; return fib($n - 1) + fib($n - 2); }\n"
     "proc int ack(int $m, int $n) {\n"
     "  if ($m == 0) return $n + 1;\n"
     "  else if ($n == 0) { return ack($m - 1, 1); }\n"
     "  return ack($m - 1, ack($m, $n - 1));\n}\n"
     "print (fib(20) + \" \" + ack(2, 3) + \" \" + fib(fib(6)));",
     "6765 9 21", true},
    {"ABareReturnOrNoneGivesZero",
     "proc int bare(int $n) { if ($n) return; return 5; }\nproc int none(int $n) { if ($n) {} }\n"
     "print (bare(1) + bare(0) + none(1));",
     "5", true},
    {"IntsWrapAt32Bits", "proc int twice(int $n) { return $n * 2; }\nprint (twice(2000000000));",
     "-294967296", true},
    {"ACalleeThatIsNot",
     "proc float half(int $n) { return $n / 2.0; }\n"
     "proc int rounded(int $n) { return half($n) * 2 + $n; }\nprint (rounded(3));",
     "6", true},
    {"ACalleeDefinedAgain",
     "proc int g(int $n) { return $n + 1; }\nproc int f(int $n) { return g($n) * 2; }\n"
     "print (f(1)); eval \"proc int g(int $n) { return $n + 10; }\"; print (f(1));",
     "422", true},
    {"AWrongCountInside",
     "proc int two(int $a, int $b) { return $a + $b; }\n"
     "proc int one(int $n) {\n  return 1 + two($n);\n}\nprint (one(1));",
     "// Error: line 3, column 14: Wrong number of arguments on call to two: it takes 2, 1 "
     "given.\n",
     false},
    {"AnUndeclaredLocal",
     "proc int u(int $n) {\n  if ($n) int $x = 1;\n  return $x + 1;\n}\nint $r; $r = u(1) + u(0);",
     "// Error: line 3, column 10: $x is an undeclared variable.\n", false},
    {"DeepButWithinTheLimit",
     "proc int down(int $n) { if ($n == 0) return 0; return down($n - 1) + 1; }\n"
     "print (down(900));",
     "900", true},
    {"TooDeep",
     "proc int down(int $n) { if ($n == 0) return 0; return down($n - 1) + 1; }\n"
     "print (down(5000)); print \" after\"",
     "// Error: line 1, column 55: the procedures, statements and expressions in progress are "
     "more than 4000 levels deep\n after",
     false},
};
INSTANTIATE_TEST_SUITE_P(Mel, Procedures, ::testing::ValuesIn(kProcedures), CaseName());

// A procedure of ints gives, for each argument, what the same body gives beside a string
// declaration it never uses.
class ProceduresOnInts : public HostTest {
  protected:
    // `text` with each "P" the procedure's name
    static std::string named(std::string text, const std::string& name) {
        // The search resumes at the start of the name just put in, so the name itself must hold no
        // capital P, or the loop would go on replacing inside it without end. Each capital P in a
        // text counts as the procedure, also within a longer word, so parameters, variables and
        // strings in a body have to do without that letter. With the name onInts, "P($n - 1)"
        // becomes "onInts($n - 1)".
        for (std::size_t at = text.find('P'); at != std::string::npos; at = text.find('P', at))
            text.replace(at, 1, name);
        return text;
    }
};

// Each body is defined twice, as onInts and as walked, and the two transcripts are compared with
// each other. No expected numbers are written down here; rows with fixed results are in
// kProcedures. A new case needs only a body whose calls end within the session's limits.
TEST_F(ProceduresOnInts, GiveWhatTheGeneralWalkGives) {
    // The parameters go between the parentheses and the body between the braces of a proc int
    // declaration, so both are written without them. A call must not contain '|', not even as part
    // of a logical or, since the list is cut at that character.
    struct Case {
        const char* parameters;
        const char* body;
        const char* calls;  // joined by '|'
    };
    // The comparison case gives each operator its own decimal digit, so a wrong one can be read
    // off the result: P(1, 2) is 110001, P(2, 2) is 10110 and P(3, 2) is 1101. The case after it
    // leaves the 32-bit range on purpose. For P(3) the first product is 3 * 2^32, which wraps to
    // 0, the second wraps to 2147483645, and subtracting 3 gives 2147483642.
    const Case kCases[] = {
        {"int $n", "if ($n < 2) return $n; return P($n - 1) + P($n - 2);", "P(0)|P(1)|P(15)"},
        {"int $m, int $n",
         "if ($m == 0) return $n + 1; else if ($n == 0) { return P($m - 1, 1); }"
         " return P($m - 1, P($m, $n - 1));",
         "P(0, 0)|P(2, 3)|P(3, 2)"},
        {"int $a, int $b",
         "return ($a < $b) * 100000 + ($a <= $b) * 10000 + ($a > $b) * 1000 + ($a >= $b) * 100"
         " + ($a == $b) * 10 + ($a != $b);",
         "P(1, 2)|P(2, 2)|P(3, 2)|P(0 - 2147483647 - 1, 2147483647)"},
        {"int $n", "return $n * 65536 * 65536 + $n * 2147483647 + (0 - $n);",
         "P(3)|P(0 - 7)|P(2147483647)"},
        {"int $n",
         "if ($n) { if ($n > 5) return P($n - 1) * 3; } else return 7; return P($n - 1) + 1;",
         "P(0)|P(3)|P(9)"},
        {"int $a, int $b, int $c", "if ($c < 0) return; return $a * 100 + $b * 10 + $c;",
         "P(P(1, 2, 3), 0 - 4, 5)|P(1, 1, 0 - 1)|P(P(1, 1, 1), P(2, 2, 2), P(3, 3, 3))"},
        // locals, loops and what changes a variable
        {"int $n",
         "int $s = 0; for ($i = 1; $i <= $n; $i++) { if ($i == 4) continue; if ($s > 1000) break;"
         " $s += $i * $i; } return $s;",
         "P(0)|P(10)|P(100)"},
        {"int $n",
         "int $a = 0, $b = $n; while ($b > 0) { $b--; int $k = 0; do { $k++; $a += $k; }"
         " while ($k < $b); } return $a * 10 + $b;",
         "P(0)|P(1)|P(7)"},
        {"int $n", "$t = $n; $t *= 3; $t -= 1; ++$t; $t++; --$t; $t = $t * $t; return $t;",
         "P(5)|P(0 - 2147483647)|P(65536)"},
        {"int $n",
         "if ($n < 2) return 1; int $sum = 0; for ($k = 0; $k < $n; $k++) $sum += P($k) * P($n - 1 "
         "- $k); return $sum;",
         "P(0)|P(6)"},
        {"int $n",
         "if ($n > 0) P($n - 1); while (1) { if ($n > 2) return 0 - $n; break; } return $n;",
         "P(3)|P(1)"},
    };
    for (const Case& c : kCases) {
        // Holds the transcript of the onInts run until the walked run of the same case can be
        // compared with it.
        std::string shown;
        // Both procedures live in one session under different names, and each case defines them
        // again over those of the case before.
        for (const char* name : {"onInts", "walked"}) {
            // The extra declaration goes in front of the body, so the two procedures differ in
            // nothing but this statement and their name.
            const std::string off = std::string(name) == "walked" ? "string $off; " : "";
            // The body passes through named() as well, so a recursive procedure calls itself. Were
            // the name left fixed, the walked version could end up calling the other one and the
            // comparison would mix the two.
            ASSERT_TRUE(run("proc int " + std::string(name) + "(" + c.parameters + ") { " + off +
                            named(c.body, name) + " }"));
            // each call where an int is wanted
            std::string text = "int $r; string $shown = \"\";";
            const std::string calls = c.calls;
            // Cuts the list at each bar. For "P(0)|P(1)|P(15)" the pieces start at 0, 5 and 10.
            // The last search finds no bar and returns npos, and substr() then takes the rest of
            // the text, since it limits an overlong count to what is there.
            for (std::size_t at = 0; at != std::string::npos;) {
                const std::size_t bar = calls.find('|', at);
                // Each result goes through the int $r before it joins the text, and the space
                // after it keeps neighbours apart: 1 followed by 12 would otherwise look the same
                // as 11 followed by 2.
                text +=
                    " $r = " + named(calls.substr(at, bar - at), name) + "; $shown += $r + \" \";";
                // npos has to be passed on unchanged to end the loop. Adding 1 to it would wrap to
                // 0 and start the list again from its first call.
                at = bar == std::string::npos ? bar : bar + 1;
            }
            // Drops whatever the definition and the previous name's run have shown, so the
            // transcript compared below belongs to this run alone.
            clear();
            ASSERT_TRUE(run(text + " print $shown")) << transcript();
            // Only the first name's run gets here with shown empty, because each call adds at
            // least its space to the text.
            if (shown.empty()) shown = transcript();
        }
        // The transcript still holds the walked run, the last of the inner loop. A difference is
        // reported with the body that caused it, and the remaining cases still run.
        EXPECT_EQ(transcript(), shown) << c.body;
    }
}

class MelOnMel : public MelCaseTest {};
TEST_P(MelOnMel, ShowsWhatTheTextDoes) {
    runCase();
}

// An error inside an evaluated text is placed within that text and not within the one around it:
// in EvalOfAFailure $missing is at column 7 of the inner print statement, and the outer text goes
// on to print next. In IntOperatorsReadANameMadeGlobal the name holds 5 after the eval, so $n < 3
// prints 0 and $n - 1 prints 4; the old local value 1 would have given 1 and 0.
const MelCase kMelOnMel[] = {
    {"EvalRunsAtTheTopLevel", "int $x = 2; eval \"print ($x * 3)\"; print (eval(\"size {1, 2}\"))",
     "62", true},
    {"EvalOfAFailure", "eval \"print $missing\"; print \"next\"",
     "// Error: line 1, column 7: $missing is an undeclared variable.\nnext", false},
    {"WhatIsAndExists",
     "proc mine() {} string $v[];\n"
     "print (whatIs(\"createNode\") + \";\" + whatIs(\"mine\") + \";\" + whatIs(\"$v\") + \";\" +"
     " whatIs(\"nothing\") + \";\" + exists(\"size\") + exists(\"mine\") + exists(\"nope\"))",
     "Command;Mel procedure entered interactively.;string[] variable;Unknown;110", true},
    // a text run by a command while another runs shares the top level with it: what it
    // declares is seen by the text around it at once, and the other way round
    {"EvalDeclaresForTheTextAroundIt",
     "eval \"int $made = 5\"; print $made; eval \"global int $g = 7\"; global int $g;"
     " print $g; int $later = 1; eval \"print $later\"",
     "// Result: 5\n5\n// Result: 7\n71", true},
    {"EvalMakesALocalNameGlobal", "int $n = 1; eval \"global int $n\"; print $n", "// Result: 0\n0",
     true},
    // int arithmetic and comparisons read the name where it lives now, not the local it was
    {"IntOperatorsReadANameMadeGlobal",
     "int $n = 1; eval \"global int $n = 5\"; print ($n < 3); print ($n - 1)", "// Result: 5\n04",
     true},
    // the running call keeps the body it began with; the next call runs the new one
    {"AProcedureDefinedAgainWhileItRuns",
     "proc string f() { eval \"proc string f() { return \\\"new\\\"; }\"; return \"old\"; }"
     " print (f() + f())",
     "oldnew", true},
    {"WhatIsInsideAProcedure",
     "proc string look() { int $here; return whatIs(\"$here\") + \";\" + whatIs(\"$top\"); }"
     " int $top; print (look())",
     "int variable;Unknown", true},
};
INSTANTIATE_TEST_SUITE_P(Mel, MelOnMel, ::testing::ValuesIn(kMelOnMel), CaseName());

// Ctrl-C (an interrupt request while the entry runs) stops it before its next statement, with
// one error line and a journal entry; what it had set stays.
class Interrupt : public HostTest {};

TEST_F(Interrupt, StopsALoopBeforeItsNextStatementAndTheSessionGoesOn) {
    // The request comes from a command within the text itself, so it arrives at a known point, in
    // the third pass of the loop, and the test depends on neither a real signal nor timing.
    session().addBuiltin("pressCtrlC", [](hostsim::Session& host, const auto&) {
        host.requestInterrupt();
        return hostsim::Value();
    });
    // The run is bracketed by beginComputation() and endComputation(), so the request is made
    // while a computation is open.
    session().beginComputation();
    // An ordinary run-time error gives up one statement and the text goes on, but an interrupt
    // ends the whole entry, so the print after the loop must not run.
    EXPECT_FALSE(
        run("int $n = 0;\nwhile (1) {\n  $n++;\n  if ($n == 3) pressCtrlC;\n}\nprint \"never\""));
    session().endComputation();
    EXPECT_EQ(transcript(), "// Error: line 2, column 11: interrupted by Ctrl-C.\n");
    EXPECT_EQ(journalEntries("interrupt").size(), 1u);
    clear();
    // The value 3 shows two things: the steps made before the interrupt are kept, and the request
    // was used up by the entry it stopped, since this one runs to its end.
    EXPECT_TRUE(run("print $n"));
    EXPECT_EQ(transcript(), "3");
}

// source finds a script as named or on the script path, runs it at the top level, and its
// procedures stay defined.
class Source : public HostTest {};

TEST_F(Source, FindsAScriptOnTheScriptPathAndKeepsItsProcedures) {
    const std::filesystem::path folder = freshTestFolder("source");
    {
        // The inner block closes the stream, which writes the script out to disk before source
        // reads it.
        std::ofstream script(folder / "shotTools.mel");
        script
            << "global proc string shotName(int $n) { return \"sh\" + $n; }\nprint \"loaded\";\n";
    }
    hostsim::SessionOptions options;
    options.scriptPath.push_back(folder.string());
    // The script path is a session option, so the session has to be started again with it before
    // anything is run.
    restart(options);
    // The text calls shotName although nothing defines it until the source statement before it has
    // run, so the name must be looked up when the call is made and not when the text is read.
    EXPECT_TRUE(
        run("source shotTools; print (\" \" + shotName(10) + \" \" + whatIs(\"shotName\"))"));
    // For a procedure that came from a script whatIs names the file, where one typed in is
    // reported as entered interactively. The path is built from the same folder value that was put
    // on the script path, so the two spellings agree.
    EXPECT_EQ(transcript(),
              "loaded sh10 Mel procedure found in: " + (folder / "shotTools.mel").string());
    clear();
    EXPECT_FALSE(run("source noSuchScript.mel"));
    // Only the part that names the missing script is compared, which leaves the rest of the
    // message free to change.
    EXPECT_NE(transcript().find("cannot find the script \"noSuchScript.mel\""), std::string::npos);
}

// A script in the current folder is found by its name without .mel, as the error says.
TEST_F(Source, FindsAScriptInTheCurrentFolderWithoutItsExtension) {
    const std::filesystem::path folder = freshTestFolder("source");
    // The stream is a temporary, destroyed at the end of this statement, so the file is complete
    // before the script is run.
    std::ofstream(folder / "pipeline.mel") << "print \"pipeline ran\";\n";
    // The current folder belongs to the whole process and not to the session. It is put back
    // straight after the run, with the result kept in ran, so that the checks and later tests do
    // not work from the test's folder.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    const bool ran = run("source pipeline");
    std::filesystem::current_path(before);
    EXPECT_TRUE(ran);
    EXPECT_EQ(transcript(), "pipeline ran");
}

// A failure inside a script ends the script but costs the text around it only the source
// statement: b is never printed, while c still is. The error gives the script's path with a line
// and column counted within the script, here the $nope on its second line, and run() returns false
// although the last statement succeeded.
TEST_F(Source, AnErrorNamesTheScriptAndStopsIt) {
    const std::filesystem::path folder = freshTestFolder("source");
    // forward slashes: the path goes into a MEL string literal, where a backslash escapes
    const std::string path = (folder / "broken.mel").generic_string();
    {
        std::ofstream script(path);
        script << "print \"a\";\nprint $nope;\nprint \"b\";\n";
    }
    EXPECT_FALSE(run("source \"" + path + "\"; print \"c\""));
    EXPECT_EQ(transcript(),
              "a\n// Error: " + path + ", line 2, column 7: $nope is an undeclared variable.\nc");
}

}  // namespace
