// MEL compiled: a procedure's body, or one top-level statement of a text, as one flat list of
// instructions that one loop runs (machine.cpp). Variables are named by their slot and read
// where they live (a frame's homes); what expressions work out goes into numbered temporaries.
// Each instruction tries ints, then floats, in itself, and falls back to the general operators
// there.
#ifndef HOSTSIM_MEL_COMPILED_H
#define HOSTSIM_MEL_COMPILED_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mel/op.h"
#include "mel/syntax.h"
#include "mel/value.h"

namespace hostsim::mel {

// An operand of arithmetic, a test or a store: a register when >= 0 (a temporary, or a
// procedure's variable kept in registers); else a variable, read where it lives, or a
// constant.
constexpr int kVariables = 1 << 24;  // the most slots an operand names
inline int variableOperand(int slot) {
    return -slot - 1;
}
inline int constantOperand(int index) {
    return -kVariables - 1 - index;
}
inline bool isVariableOperand(int operand) {
    return operand < 0 && operand >= -kVariables;
}

// The opcodes. a is the temporary written, b and c the operands read (temporaries or
// variables, see variableOperand), s a variable's slot; `target` is a jump's instruction.
#define MEL_OPCODES(X)                                                                             \
    X(nop)                  /* nothing: holds what is entered where branches meet */               \
    X(declared)             /* fails unless variable s is declared: one in a register read next */ \
    X(load)                 /* t[a] = operand b, copied */                                         \
    X(move)                 /* t[a] = t[b], which is not needed again */                           \
    X(add)                  /* t[a] = b + c: a sum, or two texts joined */                         \
    X(subtract)             /* t[a] = b - c */                                                     \
    X(multiply)             /* t[a] = b * c */                                                     \
    X(divide)               /* t[a] = b / c: an int division by zero fails */                      \
    X(modulo)               /* t[a] = b % c: the same */                                           \
    X(less)                 /* t[a] = b < c, 1 or 0 */                                             \
    X(lessOrEqual)          /* t[a] = b <= c */                                                    \
    X(greater)              /* t[a] = b > c */                                                     \
    X(greaterOrEqual)       /* t[a] = b >= c */                                                    \
    X(equal)                /* t[a] = b == c */                                                    \
    X(notEqual)             /* t[a] = b != c */                                                    \
    X(unlessLess)           /* on at target unless b < c: a loop's or an if's test */              \
    X(unlessLessOrEqual)    /* on at target unless b <= c */                                       \
    X(unlessGreater)        /* on at target unless b > c */                                        \
    X(unlessGreaterOrEqual) /* on at target unless b >= c */                                       \
    X(unlessEqual)          /* on at target unless b == c */                                       \
    X(unlessNotEqual)       /* on at target unless b != c */                                       \
    X(negate)               /* t[a] = -b */                                                        \
    X(logicalNot)           /* t[a] = !b */                                                        \
    X(truthOf)              /* t[a] = b as a condition: 1 or 0 */                                  \
    X(jump)                 /* on at target; back to a loop's top it polls Ctrl-C */               \
    X(jumpIfNot)            /* on at target when b is false */                                     \
    X(jumpIf)               /* on at target when b is true */                                      \
    X(declare)              /* variable s declared local (global when `op` is assign) as `type`,   \
                               given b (none when b is kNone): a scalar */                         \
    X(declareArray) /* the same for an array: b its size or kNone, c its elements or kNone */      \
    X(store)        /* variable s = b, converted to its type (declared now if it was not);         \
                       t[a] its value after when a >= 0 */                                         \
    X(update)       /* variable s = s `op` b, for += -= *= /=; t[a] its value after */             \
    X(appendTo)     /* the string variable s grows by the operands terms[b] ... (count of          \
                       them; sums[b] ...: where each one's '+' stands); t[a] its value after */    \
    X(ifString)     /* on at target unless variable s holds a string */                            \
    X(step)         /* variable s stepped by `op` (++ or --): t[a] its value before or after */    \
    X(stepValue)    /* t[a] = b stepped by `op`: the number a step of an element stores */         \
    X(element)      /* t[a] = b[c] */                                                              \
    X(storeElement) /* variable s[b] = c; t[a] the element after */                                \
    X(array)        /* t[a] = { t[b] ... t[b + count - 1] } */                                     \
    X(call)         /* t[a] = calls[b], its values t[c] ...: a procedure or a command */           \
    X(size)         /* t[a] = size of b: an array's elements, a string's bytes */                  \
    X(clear)        /* empties the array variable s */                                             \
    X(exists)       /* t[a] = whether the word b names a command or a procedure */                 \
    X(whatIs)       /* t[a] = what the word b names */                                             \
    X(refuse)       /* fails with messages[b] */                                                   \
    X(forIn)        /* t[b] the array, t[c] the index: variable s takes its next element and       \
                       the index moves on, or on at target after the last */                       \
    X(returnValue)  /* ends the frame with b (none when b is kNone) */

enum class Opcode : unsigned char {
#define MEL_OPCODE_ENUM(name) name,
    MEL_OPCODES(MEL_OPCODE_ENUM)
#undef MEL_OPCODE_ENUM
};

// The operators an opcode of their own works out, named as the opcode is; the comparisons
// also have a jump of their own ("unless" and the name).
#define MEL_ARITHMETIC(X) X(add) X(subtract) X(multiply) X(divide) X(modulo) MEL_COMPARISONS(X)
#define MEL_COMPARISONS(X) X(less) X(lessOrEqual) X(greater) X(greaterOrEqual) X(equal) X(notEqual)

// The opcode that works out an arithmetic operator or a comparison.
Opcode arithmeticOpcode(Op op);
// The jump taken unless a comparison holds; nop for any other opcode.
Opcode jumpUnless(Opcode comparison);

constexpr int kNone = -2147483647 - 1;  // no operand

struct Defined;

struct Instruction {
    Opcode code;
    Op op = Op::none;                      // update, step, stepValue; declare's scope
    Value::Type type = Value::Type::none;  // declare, declareArray
    bool prefix = false;                   // step: its value after, not before
    // The statements entered just before it, counted against the session's statement limit.
    unsigned short statements = 0;
    // The deepest level entered just before it, above the frame's: what a frame near the depth
    // limit checks.
    unsigned short deepest = 0;
    int a = kNone, b = kNone, c = kNone;
    int s = -1;      // a variable's slot
    int target = 0;  // the jumps, forIn
    int count = 0;   // array: its elements
    int level = 0;   // call: the level it stands at, above the frame's
};

// Something entered just before an instruction, as the session counts it: a level of the
// depth and, for a statement, one against the statement limit. The walk of what is entered
// before an instruction is kept only for the rare frame near a limit.
struct Entered {
    int level;
    bool statement;
    bool caught;       // an error entering it is named by `catcher`, else by the frame's caller
    Location catcher;  // the statement or expression around it
};

// Where an instruction's error is named, and each variable operand's, for an undeclared one.
// Where an instruction's error is named (its innermost expression or statement), each
// variable operand's (for an undeclared one), and its innermost statement's (Ctrl-C inside a
// command; at a back-jump, the statement that would run next).
struct Places {
    Location at, b, c, statement;
};

// What a call instruction calls: its command's words, and the procedure its name named when
// last looked up, with the tables' versions then.
struct CallSite {
    const CommandCall* command;
    mutable const std::shared_ptr<const Defined>* procedure = nullptr;
    mutable unsigned long long proceduresSeen = 0, commandsSeen = 0;
};

struct Compiled {
    std::vector<Instruction> code;
    std::vector<Places> places;  // one an instruction
    std::vector<Value> constants;
    std::vector<std::string> messages;
    std::vector<int> terms;         // appendTo's operands
    std::vector<Location> termsAt;  // where each stands
    std::vector<Location> sums;
    std::vector<CallSite> calls;
    // what each instruction enters before it runs: entered[enteredFrom[n]] up to
    // entered[enteredFrom[n + 1]]
    std::vector<Entered> entered;
    std::vector<int> enteredFrom;
    // A procedure's variables in registers, the first of its frame (none: its variables are
    // found where they live, a text's in its scope); the temporaries follow them.
    int variables = 0;
    int temporaries = 0;  // the registers, variables included
    int deepest = 0;      // the deepest level it enters, above the frame's
    int result = kNone;   // a top-level statement's value
};

// A procedure as the interpreter holds it: what it is, its code and where it was defined.
struct Defined {
    std::shared_ptr<const Procedure> procedure;
    std::shared_ptr<const Compiled> compiled;
    std::string source;     // empty when typed
    mutable int calls = 0;  // of it in progress: while any runs, a new definition keeps it
};

// The slot's type as far as the compiler can tell; none when it cannot.
using KnownTypes = std::vector<Value::Type>;

// Whether a name is the host's command now: its arguments are then counted as a command's.
using IsCommand = std::function<bool(const std::string&)>;

// A procedure's body, compiled.
std::shared_ptr<const Compiled> compileProcedure(const Procedure& procedure,
                                                 const IsCommand& isCommand);
// One top-level statement of a text whose variables have the types given, as far as known.
std::shared_ptr<const Compiled> compileStatement(const Statement& statement,
                                                 const KnownTypes& known,
                                                 const IsCommand& isCommand);

}  // namespace hostsim::mel

#endif
