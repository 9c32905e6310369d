// The frames the machine keeps: a procedure's registers start at the arguments its caller put
// in place, a procedure that declares a global finds its variables where they live, frames
// run past a chunk of registers, and a text finds its variables again once a command it ran
// moved them.
#include <gtest/gtest.h>

#include "mel_case.h"

namespace {

class Frames : public MelCaseTest {};
TEST_P(Frames, ShowWhatTheTextDoes) {
    runCase();
}

const MelCase kFrames[] = {
    {"ArgumentsMadeByCallsStayTheirs",
     "proc int twice(int $n) { return $n * 2; }\n"
     "proc int add(int $a, int $b) { return $a + $b; }\n"
     "print (add(twice(3), add(twice(1), 4)));",
     "12", true},
    {"AParameterChangedLeavesTheCallersVariable",
     "proc string shout(string $s) { $s = $s + \"!\"; return $s; }\n"
     "string $w = \"hi\"; print (shout($w) + \" \" + $w);",
     "hi! hi", true},
    {"AProcedureWithAGlobalBesideOnesWithout",
     "global int $count = 0;\n"
     "proc int bump(int $n) { global int $count; $count += $n; return $count; }\n"
     "proc int both() { return bump(1) + bump(2); }\n"
     "print (both() + \" \" + $count);",
     "4 3", true},
    // 500 frames of fourteen registers each: more than one chunk of them
    {"FramesPastAChunkOfRegisters",
     "proc int deep(int $n) { string $s = \"x\" + $n; int $a = $n; int $b = $a + 1;\n"
     "  int $c = $b + 1; int $d = $c + 1; int $e = $d + 1;\n"
     "  if ($n == 0) return size($s) - 1;\n"
     "  return deep($n - 1) + $e - $d + size($s) - size($s); }\n"
     "print (deep(500));",
     "501", true},
    {"ATextsVariableMovedByACommandItRan",
     "int $x = 1; for ($k = 0; $k < 2; $k++) { eval \"global int $x = 7;\"; $x = $x + 1; }\n"
     "print $x;",
     "8", true},
    // (names longer than a short text's room: the sanitizer build sees each text freed)
    {"WhatIsSeesAProceduresVariables",
     "proc string look(string $w) { int $hereAndLongerThanThat = 1;\n"
     "  return whatIs(\"$\" + $w) + \",\" + exists(\"look\" + $w); }\n"
     "print (look(\"hereAndLongerThanThat\") + \";\" + look(\"w\") + \";\" +\n"
     "  look(\"nopeNopeNopeNopeNope\"));",
     "int variable,0;string variable,0;Unknown,0", true},
    {"ArraysInAndOut",
     "proc int[] squares(int $n) { int $a[]; for ($i = 0; $i < $n; $i++) $a[$i] = $i * $i;\n"
     "  return $a; }\n"
     "proc int total(int $a[]) { int $t = 0; for ($v in $a) $t += $v; return $t; }\n"
     "print (total(squares(5)) + \" \" + size(squares(3)));",
     "30 3", true},
};
INSTANTIATE_TEST_SUITE_P(Mel, Frames, ::testing::ValuesIn(kFrames), CaseName());

}  // namespace
