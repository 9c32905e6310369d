// The machine: one loop that runs compiled MEL over a frame's variables and temporaries.
#include <cmath>

#include "mel/call_checks.h"
#include "mel/compiled.h"
#include "mel/interpreter.h"
#include "mel/operators.h"

namespace hostsim::mel {
namespace {

// The unmatched `if constexpr` lines are dropped for a given `op`, so a call comes down to a
// single comparison and the last line serves notEqual. For reals the usual NaN rules hold: a NaN
// operand makes the first five false and notEqual true.
template <Op op, typename T>
[[gnu::always_inline]] inline bool holds(T x, T y) {
    if constexpr (op == Op::less) return x < y;
    if constexpr (op == Op::lessOrEqual) return x <= y;
    if constexpr (op == Op::greater) return x > y;
    if constexpr (op == Op::greaterOrEqual) return x >= y;
    if constexpr (op == Op::equal) return x == y;
    return x != y;
}

// A number's value as a float, read without a conversion call: false for any other value.
[[gnu::always_inline]] inline bool asDouble(const Value& value, double& number) {
    // `number` is written only when the answer is true, so a caller must not read it after a
    // false.
    if (value.type() == Value::Type::real)
        number = value.realNumber();
    else if (value.type() == Value::Type::integer)
        number = value.intNumber();
    else
        return false;
    return true;
}

// Two numbers' arithmetic or comparison, worked out in `out`: false for what the general
// operator takes (strings, arrays, an int division by zero, which fails there).
template <Op op>
[[gnu::always_inline]] inline bool numeric(const Value& left, const Value& right, Value& out) {
    const Value::Type a = left.type(), b = right.type();
    // `out` may be the same object as `left` or `right`, as when update works in its target, so
    // both operands are read into locals before `out` is written. When the answer is false, `out`
    // has not been touched and the general operator still finds the operands whole.
    if (a == Value::Type::integer && b == Value::Type::integer) {
        // Widened to long long so that the result exists before wrapInt brings it back to an int:
        // 2147483647 + 1 is worked out as 2147483648, with no signed overflow on the way. The same
        // covers -2147483648 / -1, which has no int result.
        const long long x = left.intNumber(), y = right.intNumber();
        if constexpr (op == Op::add) {
            out.setInt(wrapInt(x + y));
        } else if constexpr (op == Op::subtract) {
            out.setInt(wrapInt(x - y));
        } else if constexpr (op == Op::multiply) {
            out.setInt(wrapInt(x * y));
        } else if constexpr (op == Op::divide || op == Op::modulo) {
            // Tested before the division, which would be undefined for zero. Otherwise the
            // quotient truncates toward zero: -7 / 2 gives -3 and -7 % 2 gives -1.
            if (y == 0) return false;
            out.setInt(wrapInt(op == Op::divide ? x / y : x % y));
        } else {
            out.setInt(holds<op>(x, y) ? 1 : 0);
        }
        return true;
    }
    // One real among two numbers is enough to make the work real: 7 / 2.0 gives 3.5, where 7 / 2
    // gives 3 above. A real division by zero is not turned away here, it gives an infinity or a
    // NaN. A comparison still gives an int, 1 or 0.
    double x = 0.0, y = 0.0;
    if (!asDouble(left, x) || !asDouble(right, y)) return false;
    if constexpr (op == Op::add)
        out.setReal(x + y);
    else if constexpr (op == Op::subtract)
        out.setReal(x - y);
    else if constexpr (op == Op::multiply)
        out.setReal(x * y);
    else if constexpr (op == Op::divide)
        out.setReal(x / y);
    else if constexpr (op == Op::modulo)
        out.setReal(std::fmod(x, y));
    else
        out.setInt(holds<op>(x, y) ? 1 : 0);
    return true;
}

// The same for an operator known only as the program runs (+=, -=, *=, /=).
bool numeric(Op op, const Value& left, const Value& right, Value& out) {
    // Only the four operators with a case are worked out. Any other answers false with `out`
    // untouched, which sends the caller to operateSlowly.
    switch (op) {
        case Op::add:
            return numeric<Op::add>(left, right, out);
        case Op::subtract:
            return numeric<Op::subtract>(left, right, out);
        case Op::multiply:
            return numeric<Op::multiply>(left, right, out);
        case Op::divide:
            return numeric<Op::divide>(left, right, out);
        default:
            return false;
    }
}

// Whether a comparison of two numbers holds, in `result`: false for what the general operator
// takes.
template <Op op>
[[gnu::always_inline]] inline bool comparedNumbers(const Value& left, const Value& right,
                                                   bool& result) {
    // The jumps that test a comparison use this, so that no Value is made just to hold a 1 or a 0.
    // `result` keeps what it had when the answer is false.
    const Value::Type a = left.type(), b = right.type();
    if (a == Value::Type::integer && b == Value::Type::integer) {
        result = holds<op>(left.intNumber(), right.intNumber());
        return true;
    }
    double x = 0.0, y = 0.0;
    if (!asDouble(left, x) || !asDouble(right, y)) return false;
    result = holds<op>(x, y);
    return true;
}

// A condition's truth, a number's without a call.
[[gnu::always_inline]] inline bool truthOfValue(const Value& value) {
    if (value.type() == Value::Type::integer) return value.intNumber() != 0;
    // A NaN counts as true, since it differs from 0.0.
    if (value.type() == Value::Type::real) return value.realNumber() != 0.0;
    return truth(value);  // refuses it
}

}  // namespace

// Takes what numeric() turned down. Joining texts is worked out here so that an existing text can
// grow in place; everything else goes to operate(), which fails for what it does not take. `out`
// may be either operand, and the branches are ordered around that.
void Interpreter::operateSlowly(Op op, const Value& left, const Value& right, Value& out) {
    const bool joins =
        op == Op::add &&
        (left.type() == Value::Type::string || right.type() == Value::Type::string) &&
        left.type() != Value::Type::array && right.type() != Value::Type::array;
    if (joins) {
        // Checked before anything is copied or grown, so a text past the limit is refused while
        // both operands are still as they were.
        checkTextSize(left.textSize() + right.textSize());
        if (&out == &left && left.type() == Value::Type::string) {
            out.appendText(right);  // a temporary grows where it is
            return;
        }
        // When `out` is the right operand, copying `left` into it would destroy the text still to
        // be appended: for "ab" + r1 stored in r1, the tail would be lost. That case, and a number
        // on the left, go to operate() below.
        if (left.type() == Value::Type::string && &out != &right) {
            out = left;  // (into the text `out` held, when it held one)
            out.appendText(right);
            return;
        }
    }
    // The result is complete before it is assigned, so `out` may be `left` or `right` here.
    out = operate(op, left, right);
}

// Sets the place itself, because it knows which operand was undeclared. The handler at the end of
// runActivations fills in only an empty `where`, so this more exact place is kept.
void Interpreter::undeclared(const std::string& name, Location at) const {
    RunError error("$" + name + " is an undeclared variable.");
    error.where = describeLocation(*source_, at);
    throw error;
}

// The slow side of MEL_ENTER, which has already taken back its lump count before coming here. It
// repeats the count in order, so the failure falls on the exact level or statement that crossed
// the limit. With a limit of 10 and 9 already run, an instruction that starts three statements
// passes the first and fails at the second.
void Interpreter::enterOneByOne(const Compiled& code, std::size_t pc, int base) {
    const auto first = code.entered.begin() + code.enteredFrom[pc];
    // `enteredFrom` holds where each instruction's entries begin, so the next instruction's start
    // is this one's end. It therefore needs one more element after the last instruction's.
    const auto last = code.entered.begin() + code.enteredFrom[pc + 1];
    for (auto entered = first; entered != last; ++entered) {
        try {
            // The level comes first: an entry refused for its depth is not counted as a statement.
            if (base + entered->level > kMaxDepth) refuseDepth();
            if (entered->statement && ++statementsRun_ > statementLimit_) refuseStatement();
        } catch (RunError& error) {
            // An entry marked as caught carries the place to report. For the others forCaller
            // leaves the place open, and the activation that called this one names it with its own
            // call.
            if (entered->caught)
                error.where = describeLocation(*source_, entered->catcher);
            else
                error.forCaller = true;
            throw;
        }
    }
}

// Pushes an activation for the text's statement and runs until that one returns. It can be entered
// again while an outer runActivations waits in callHost; the new activation then lies above the
// outer ones, and everything pushed here is popped before control goes back, by a return or by an
// exception.
Value Interpreter::runFrame(const Compiled& code, Frame& frame, int base) {
    // The index the new activation will have, taken before the push. With three in progress it is
    // 3, and runActivations knows it has finished when the one at index 3 ends, leaving the three
    // below alone.
    const std::size_t entry = running_;
    Activation& made = pushActivation();
    made.code = &code;
    made.frame = &frame;
    made.names = frame.variables;
    made.base = base;
    made.pc = 0;
    // Null marks a text's activation: popActivation then gives back no slots and lowers no call
    // count, since the frame belongs to the caller.
    made.defined = nullptr;
    made.outerSource = source_;
    made.registers =
        registerStack_.lend(static_cast<std::size_t>(code.temporaries), made.registersBefore);
    // resume() sets evaluationDepth_ to the level of whatever it enters. The destructor puts the
    // outer value back on a normal return and when an exception passes through.
    struct Restore {
        int& depth;
        int outer;
        ~Restore() { depth = outer; }
    } restore{evaluationDepth_, evaluationDepth_};
    return runActivations(entry);
}

// All checks, conversions and the Ctrl-C poll come before the push. If one of them throws, the
// calling activation is still the innermost, with its own source and pc, so the error is placed at
// the call. The caller must have stored its pc in its activation beforehand, for resume() to find
// when the procedure returns.
__attribute__((always_inline)) inline void Interpreter::pushCall(const Defined& defined,
                                                                 const CommandCall& command,
                                                                 Value* arguments,
                                                                 std::size_t given, int level) {
    const Procedure& procedure = *defined.procedure;
    const std::size_t taken = procedure.parameters.size();
    if (command.hasFlags) calls::refuseFlags(command);
    // The counts must match exactly, and this must come before the loop, which reads `taken`
    // arguments without looking at `given` again.
    if (given != taken) calls::refuseCount(procedure, given);
    // The procedure runs one level below its call. A call at level 3999 gives 4000, which is still
    // allowed; one at level 4000 gives 4001 and is refused.
    const int base = level + 1;
    if (base > kMaxDepth) refuseDepth();
    for (std::size_t n = 0; n < taken; ++n) {
        const Parameter& parameter = procedure.parameters[n];
        // A reference into the caller's temporaries, so a conversion happens in place and the
        // converted value is what gets handed over. An array given for a single value, or the
        // reverse, is refused before any conversion is tried.
        Value& passed = arguments[n];
        if (parameter.array != (passed.type() == Value::Type::array))
            calls::refuseArgument(procedure, parameter, passed);
        if (passed.type() != parameter.type) calls::convert(parameter, passed);
    }
    // Ctrl-C, asked at calls, names the procedure's first statement
    if (interruptAsked(kCallPoll))
        throw Interrupted(describeLocation(
            defined.source, procedure.body.empty() ? procedure.at : procedure.body.front().at));
    const Compiled& code = *defined.compiled;
    const auto size = static_cast<std::size_t>(code.temporaries);
    // The places in the blocks are used again and again, so a field not set here still holds an
    // earlier call's value. `own` and `slotsBefore` are set only when variables live in slots, and
    // popActivation reads them only then.
    Activation& made = pushActivation();
    made.code = &code;
    made.frame = nullptr;
    made.names = &procedure.variables;
    made.base = base;
    made.pc = 0;
    made.defined = &defined;
    made.outerSource = source_;
    // Variables come first among the registers, parameters before the rest, then the temporaries;
    // `size` covers them all. If the caller put two arguments at its r[5] and r[6], those same
    // places become this procedure's r[0] and r[1] and nothing is moved.
    if (code.variables > 0) {
        // its registers start at its arguments, where its caller put them, when they fit
        Value* const registers = registerStack_.from(arguments, size, made.registersBefore);
        if (registers != arguments) std::move(arguments, arguments + taken, registers);
        // These places may overlap the caller's temporaries and hold leftovers. An empty register
        // is what marks a variable as undeclared, so a leftover would pass for a declared one.
        for (std::size_t n = taken; n < static_cast<std::size_t>(code.variables); ++n)
            registers[n].reset();  // undeclared
        made.registers = registers;
    } else {
        // The variables need slots of their own. Without a scope, unbound() is always false for
        // this frame. Slots past the parameters arrive with a null home, which means undeclared.
        // The pointers to `own`, both the frame and the values, hold because neither the
        // activation blocks nor the stack's chunks move.
        made.own.scope = nullptr;
        made.own.variables = &procedure.variables;
        made.own.bound = 0;
        made.own.slots = slotStack_.lend(procedure.variables.size(), made.slotsBefore);
        made.frame = &made.own;
        for (std::size_t n = 0; n < taken; ++n) {
            made.own.slots[n].own = std::move(arguments[n]);
            made.own.slots[n].home = &made.own.slots[n].own;
        }
        made.registers = registerStack_.lend(size, made.registersBefore);
    }
    ++defined.calls;  // kept while it runs, even if it defines itself again (define() retires it)
    // Changed last, so that whatever was refused above was still described with the caller's
    // source.
    source_ = &defined.source;
}

// Must be called on activations strictly from the innermost outward, since each takeBack sets its
// stack back to the mark made at the push. Where a procedure's registers began at its arguments,
// those places of the caller are emptied too, so a result must be taken out before this and stored
// in the caller after it.
__attribute__((always_inline)) inline void Interpreter::popActivation() {
    const Activation& ended = activationAt(running_ - 1);
    registerStack_.takeBack(ended.registers, static_cast<std::size_t>(ended.code->temporaries),
                            ended.registersBefore);
    if (ended.defined != nullptr) {
        // The same test that pushCall used to choose between registers and slots, so only slots
        // that were lent are taken back.
        if (ended.code->variables == 0)
            slotStack_.takeBack(ended.own.slots, ended.own.size(), ended.slotsBefore);
        --ended.defined->calls;
    }
    source_ = ended.outerSource;
    --running_;
}

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"  // the jumps to each instruction's handler
#endif
// Runs the innermost activation's instructions until the one at index `entry` returns. A call to a
// procedure does not recurse in C++: it pushes an activation, and resume() points the locals below
// at it; a return pops it and resumes the caller. These locals are copies of the activation's
// fields, so they are stale after any push or pop until resume() has run. On an exception, the
// activations down to and including `entry` are popped before it goes on.
Value Interpreter::runActivations(std::size_t entry) {
    // the innermost activation, and what the loop reads of it
    Activation* activation = nullptr;
    const Compiled* code = nullptr;
    const Instruction* program = nullptr;
    Value* r = nullptr;      // its registers: variables kept there, then temporaries
    Frame* frame = nullptr;  // where its variables live otherwise
    Slot* slots = nullptr;   // (the homes of a text's slots may move; the slots not)
    const std::vector<std::string>* names = nullptr;
    // Tells where variables live. In registers, an empty value means undeclared and a procedure's
    // `frame` is null; in slots, a null home means undeclared.
    bool inRegisters = false;
    Value* constants = nullptr;  // (read only: what is moved or written is a register)
    int base = 0, room = 0;
    std::size_t pc = 0;
    // the statements the limit leaves, kept here while the loop runs and in statementsRun_
    // while anything else may count
    long long statementsLeft = statementLimit_ - statementsRun_;
    // Writes the loop's count back. With a limit of 100 and 50 left it stores 70 - 20 = 50 run. It
    // must come before anything that reads or adds to statementsRun_, and before the loop is left.
    const auto counted = [&]() __attribute__((always_inline)) {
        statementsRun_ = statementLimit_ - statementsLeft;
    };
    // Goes on with the innermost activation: at instruction 0 when it was just pushed, at its call
    // when the procedure it called has returned.
    const auto resume = [&]() __attribute__((always_inline)) {
        activation = &activationAt(running_ - 1);
        code = activation->code;
        program = code->code.data();
        r = activation->registers;
        inRegisters = code->variables > 0;
        frame = activation->frame;
        slots = inRegisters ? nullptr : frame->slots;
        names = activation->names;
        base = activation->base;
        // The levels still free below this activation. At base 3990 it is 10, and an instruction
        // whose `deepest` is 11 is sent through enterOneByOne.
        room = kMaxDepth - base;
        constants = const_cast<Value*>(code->constants.data());
        pc = activation->pc;
        evaluationDepth_ = base;
        // What ran since this text last did may have moved a name of its scope, and the homes in
        // its slots would then point at the wrong values.
        if (!inRegisters && frame->unbound()) bindSlots(*frame);
    };
    const auto nameOf = [&](int slot) __attribute__((always_inline))->const std::string& {
        return (*names)[static_cast<std::size_t>(slot)];
    };
    // an operand: a register, a variable where it lives (`second`: the instruction's c names
    // it), or a constant
    const auto read = [&](int operand, bool second) __attribute__((always_inline))->Value& {
        if (operand >= 0) return r[operand];
        // How operands are numbered: 0 and up are registers, -1 is slot 0, -2 is slot 1, and so on
        // down to -kVariables; -kVariables - 1 is constant 0 and the next one down is constant 1.
        // Slot operands need `slots`, so code that keeps its variables in registers must not use
        // them. Registers are handed out without a test for undeclared variables.
        if (operand < -kVariables) return constants[-kVariables - 1 - operand];
        const int slot = -operand - 1;
        Value* home = slots[slot].home;
        if (home == nullptr)
            undeclared(nameOf(slot), second ? code->places[pc].c : code->places[pc].b);
        return *home;
    };
    // variable s, null while it is undeclared
    const auto variableAt = [&](int slot) __attribute__((always_inline))->Value* {
        if (inRegisters) return r[slot].isNone() ? nullptr : &r[slot];
        return slots[slot].home;
    };
    // a variable's value, which must be declared (named by the instruction's b)
    const auto variable = [&](int slot) __attribute__((always_inline))->Value& {
        Value* value = variableAt(slot);
        if (value == nullptr) undeclared(nameOf(slot), code->places[pc].b);
        return *value;
    };
    // An assignment's value given to a variable, a temporary's moved (`copy` false), any
    // other's copied: it declares a variable that was not, with the value's type.
    const auto storeIn = [&](int slot, Value& value, bool copy) __attribute__((always_inline)) {
        Value* target = variableAt(slot);
        // Both have the same type and it is ordered before string, so there is nothing to convert
        // and no text or array to copy. This is the path of a loop counter or a running sum.
        if (target != nullptr && target->type() == value.type() &&
            value.type() < Value::Type::string) {
            *target = value;
            return;
        }
        if (target == nullptr) {
            // An empty value becomes an empty string. Stored as it is in a register, it would
            // leave the variable looking undeclared.
            Value made = value.isNone() ? Value::ofString("")
                         : copy         ? Value(value)
                                        : std::move(value);
            (inRegisters ? r[slot] : declareLocal(slot, *frame)) = std::move(made);
            return;
        }
        assign(*target, value, copy, nameOf(slot));
    };
    // what a store takes: a temporary's value moved, a variable's or a constant's copied
    const auto copied = [&](int operand) __attribute__((always_inline)) {
        // True for variables kept in registers, and for slot variables and constants, whose
        // operands are negative. With three variables in registers, operands 2 and -1 are copied
        // and 3 is moved. Moving a constant would empty it for every later run of the instruction.
        return operand < code->variables;
    };
    resume();
    for (;;) {
        try {
            // Before each instruction, what it enters: the statements it starts against what
            // the limit leaves, and, near a limit, each level and statement one by one.
#define MEL_ENTER                                                       \
    in = program + pc;                                                  \
    if ((statementsLeft -= in->statements) < 0 || in->deepest > room) { \
        statementsLeft += in->statements;                               \
        statementsRun_ = statementLimit_ - statementsLeft;              \
        enterOneByOne(*code, pc, base);                                 \
        statementsLeft = statementLimit_ - statementsRun_;              \
    }
#if defined(__GNUC__)
            // each instruction goes on to the next from its own jump, which the processor
            // learns apart from every other's
            static const void* const kHandlers[] = {
#define MEL_HANDLER(name) &&handle_##name,
                MEL_OPCODES(MEL_HANDLER)
#undef MEL_HANDLER
            };
// (a handler goes on only from outside the scope of whatever it made: a jump from inside
// would not destroy it)
#define MEL_CASE(name) handle_##name:
// Enters the instruction at `pc` and jumps to its handler by opcode. A handler that jumps sets
// `pc` and uses this, so the statements started at the target are counted as well.
#define MEL_AGAIN                                              \
    {                                                          \
        MEL_ENTER                                              \
        goto* kHandlers[static_cast<unsigned char>(in->code)]; \
    }
#define MEL_NEXT  \
    {             \
        ++pc;     \
        MEL_AGAIN \
    }
            const Instruction* in = nullptr;
            // Dispatches the first instruction. The handlers in the block after it are reached by
            // their labels only, never by running into them.
            MEL_AGAIN {
#else
#define MEL_CASE(name) case Opcode::name:
#define MEL_AGAIN continue
#define MEL_NEXT  \
    {             \
        ++pc;     \
        continue; \
    }
            for (;;) {
                // Without computed jumps, MEL_AGAIN and MEL_NEXT continue this inner loop, so the
                // entry check below still runs once before each instruction.
                const Instruction* in = nullptr;
                MEL_ENTER
                switch (in->code) {
#endif
                // Has no effect of its own, but the statements and levels attached to it were
                // still checked on entry.
                MEL_CASE(nop)
                MEL_NEXT;
                // The test that read() leaves out for variables kept in registers: it must come
                // before an instruction that takes such a variable as an operand.
                MEL_CASE(declared)
                if (r[in->s].isNone()) undeclared(nameOf(in->s), code->places[pc].b);
                MEL_NEXT;
                MEL_CASE(load)
                r[in->a] = read(in->b, false);
                MEL_NEXT;
                // Leaves the source register's value moved from, so it suits a temporary that is
                // not read again.
                MEL_CASE(move)
                r[in->a] = std::move(r[in->b]);
                MEL_NEXT;
// The left operand is read first, so when both are undeclared the left one is reported. `out` may
// be the register of either operand; when it is the left one's and holds a text, operateSlowly
// lengthens that text without copying it.
#define MEL_ARITHMETIC_CASE(name)                                                            \
    MEL_CASE(name) {                                                                         \
        const Value& left = read(in->b, false);                                              \
        const Value& right = read(in->c, true);                                              \
        Value& out = r[in->a];                                                               \
        if (!numeric<Op::name>(left, right, out)) operateSlowly(Op::name, left, right, out); \
        MEL_NEXT;                                                                            \
    }
                MEL_ARITHMETIC(MEL_ARITHMETIC_CASE)
#undef MEL_ARITHMETIC_CASE
#define MEL_COMPARISON_JUMP(opcode, name)                            \
    MEL_CASE(opcode) {                                               \
        const Value& left = read(in->b, false);                      \
        const Value& right = read(in->c, true);                      \
        bool holds = false;                                          \
        if (!comparedNumbers<Op::name>(left, right, holds))          \
            holds = operate(Op::name, left, right).intNumber() != 0; \
        if (!holds) {                                                \
            pc = static_cast<std::size_t>(in->target);               \
            MEL_AGAIN;                                               \
        }                                                            \
        MEL_NEXT;                                                    \
    }
                MEL_COMPARISON_JUMP(unlessLess, less)
                MEL_COMPARISON_JUMP(unlessLessOrEqual, lessOrEqual)
                MEL_COMPARISON_JUMP(unlessGreater, greater)
                MEL_COMPARISON_JUMP(unlessGreaterOrEqual, greaterOrEqual)
                MEL_COMPARISON_JUMP(unlessEqual, equal)
                MEL_COMPARISON_JUMP(unlessNotEqual, notEqual)
#undef MEL_COMPARISON_JUMP
                MEL_CASE(negate) {
                    const Value& operand = read(in->b, false);
                    // Widened before the sign changes, since -(-2147483648) does not fit an int;
                    // wrapInt then brings it back.
                    if (operand.type() == Value::Type::integer)
                        r[in->a].setInt(wrapInt(-static_cast<long long>(operand.intNumber())));
                    else if (operand.isNumber())
                        r[in->a].setReal(-operand.asReal());
                    else
                        throw RunError("only numbers can be negated");
                    MEL_NEXT;
                }
                MEL_CASE(logicalNot)
                r[in->a].setInt(truthOfValue(read(in->b, false)) ? 0 : 1);
                MEL_NEXT;
                MEL_CASE(truthOf)
                r[in->a].setInt(truthOfValue(read(in->b, false)) ? 1 : 0);
                MEL_NEXT;
                // Only a jump with `a` set to 1 polls for Ctrl-C. At one question to the host in
                // 64 such jumps, a tight loop stays cheap and can still be stopped.
                MEL_CASE(jump)
                if (in->a == 1 && interruptAsked())
                    throw Interrupted(describeLocation(*source_, code->places[pc].statement));
                pc = static_cast<std::size_t>(in->target);
                MEL_AGAIN;
                MEL_CASE(jumpIfNot)
                if (!truthOfValue(read(in->b, false))) {
                    pc = static_cast<std::size_t>(in->target);
                    MEL_AGAIN;
                }
                MEL_NEXT;
                MEL_CASE(jumpIf)
                if (truthOfValue(read(in->b, false))) {
                    pc = static_cast<std::size_t>(in->target);
                    MEL_AGAIN;
                }
                MEL_NEXT;
                MEL_CASE(declare)
                MEL_CASE(declareArray) {
                    {
                        // The operands shift with the form: an array has its size in `b` and its
                        // value in `c`, while a plain variable has its value in `b`. The second
                        // argument to read() follows that, so an undeclared variable is reported
                        // at the right place.
                        const bool array = in->code == Opcode::declareArray;
                        const Value* size = array && in->b != kNone ? &read(in->b, false) : nullptr;
                        const int given = array ? in->c : in->b;
                        const Value* value = given != kNone ? &read(given, array) : nullptr;
                        // Worked out in full before the variable is given a home, so a refused
                        // value declares nothing.
                        Value initial = declaredValue(*in, nameOf(in->s), size, value);
                        // Op::assign marks a global here. It is declared through `frame`, so code
                        // that does this must keep its variables in slots. A size counts as
                        // something given, just as a value does.
                        if (in->op == Op::assign)  // global
                            declareGlobalAs(in->s, *frame, std::move(initial),
                                            value != nullptr || size != nullptr);
                        else
                            (inRegisters ? r[in->s] : declareLocal(in->s, *frame)) =
                                std::move(initial);
                    }
                    MEL_NEXT;
                }
                MEL_CASE(store) {
                    storeIn(in->s, read(in->b, true), copied(in->b));
                    // The assignment's own result is what the variable holds now, after any
                    // conversion to its type, not the value that was offered.
                    if (in->a != kNone) r[in->a] = *variableAt(in->s);
                    MEL_NEXT;
                }
                MEL_CASE(update) {
                    Value& target = variable(in->s);
                    const Value& value = read(in->b, true);
                    if (in->op == Op::add && target.type() == Value::Type::string &&
                        value.type() != Value::Type::array) {
                        // The text grows where it is, after the check, so a refused length leaves
                        // the variable unchanged.
                        checkTextSize(target.textSize() + value.textSize());
                        target.appendText(value);
                    } else if (!(target.type() == Value::Type::integer &&
                                 value.type() == Value::Type::integer &&
                                 numeric(in->op, target, value, target))) {
                        // Reached by a mix of int and real, by an int division by zero, and by
                        // what only the general operator takes. The result is made apart, so a
                        // failure leaves the target as it was. For an int holding 2, += 1.5 gives
                        // 3.5 here, and storeIn then converts that to the variable's type.
                        Value result;
                        if (!numeric(in->op, target, value, result))
                            operateSlowly(in->op, target, value, result);
                        storeIn(in->s, result, false);
                    }
                    if (in->a != kNone) r[in->a] = *variableAt(in->s);
                    MEL_NEXT;
                }
                MEL_CASE(appendTo) {
                    // Not tested here: the variable must already be a declared string, which is
                    // exactly what ifString checks.
                    Value& target = *variableAt(in->s);
                    const int* const terms = code->terms.data() + in->b;
                    std::size_t size = target.textSize();
                    // Two passes, so that all terms are looked at before the target changes. An
                    // undeclared term, an array or too long a result leaves the text as it was.
                    // With 10 bytes held and terms of 3 and 4, the limit is checked once, against
                    // 17.
                    for (int n = 0; n < in->count; ++n) {
                        const int term = terms[n];
                        // Tested ahead of read(), which could only name the place of the
                        // instruction's operand `b`. `termsAt` and `sums` run parallel to `terms`,
                        // so an error points at the very term, or at the very '+'.
                        if (isVariableOperand(term) && slots[-term - 1].home == nullptr)
                            undeclared(nameOf(-term - 1),
                                       code->termsAt[static_cast<std::size_t>(in->b + n)]);
                        const Value& tail = read(term, false);
                        if (tail.type() == Value::Type::array) {
                            RunError refused("arrays cannot be used with '+'");
                            refused.where = describeLocation(
                                *source_, code->sums[static_cast<std::size_t>(in->b + n)]);
                            throw refused;
                        }
                        size += tail.textSize();
                    }
                    checkTextSize(size);
                    for (int n = 0; n < in->count; ++n) target.appendText(read(terms[n], false));
                    if (in->a != kNone) r[in->a] = target;
                    MEL_NEXT;
                }
                MEL_CASE(ifString) {
                    const Value* home = variableAt(in->s);
                    // Anything but a declared string jumps to `target`; only a string falls
                    // through to the next instruction.
                    if (home == nullptr || home->type() != Value::Type::string) {
                        pc = static_cast<std::size_t>(in->target);
                        MEL_AGAIN;
                    }
                    MEL_NEXT;
                }
                MEL_CASE(step) {
                    Value& target = variable(in->s);
                    if (target.type() == Value::Type::integer) {
                        // Kept because the old value is the result of the postfix form: with 5 in
                        // the variable, $i++ gives 5 and ++$i gives 6, and both leave 6 behind.
                        const int before = target.intNumber();
                        target.setInt(intStepped(in->op, before));
                        if (in->a != kNone)
                            r[in->a].setInt(in->prefix ? target.intNumber() : before);
                        MEL_NEXT;
                    }
                    {
                        if (!target.isNumber())
                            throw RunError(std::string("'") + spellingOf(in->op) +
                                           "' steps a number, not " + describeValue(target));
                        // A copy, since storeIn changes the target and the postfix form still
                        // needs the old value. A real takes this way: 1.5 becomes 2.5.
                        const Value before = target;
                        Value next = operate(arithmeticOf(in->op), before, Value::ofInt(1));
                        storeIn(in->s, next, false);
                        if (in->a != kNone) r[in->a] = in->prefix ? *variableAt(in->s) : before;
                    }
                    MEL_NEXT;
                }
                MEL_CASE(stepValue) {
                    // Steps a value held in a register and writes only register `a`; putting the
                    // result back where the value came from is left to other instructions.
                    const Value& current = r[in->b];
                    if (!current.isNumber())
                        throw RunError(std::string("'") + spellingOf(in->op) +
                                       "' steps a number, not " + describeValue(current));
                    r[in->a] = operate(arithmeticOf(in->op), current, Value::ofInt(1));
                    MEL_NEXT;
                }
                MEL_CASE(element) {
                    const int index = read(in->c, true).asInt();
                    const Value& list = read(in->b, false);
                    if (list.type() != Value::Type::array)
                        throw RunError("[" + std::to_string(index) + "] needs an array, not " +
                                       describeValue(list));
                    // Must come before the cast: as an unsigned size, -1 would be a huge index and
                    // would read as past the end, giving a zero instead of an error.
                    if (index < 0)
                        throw RunError("array index " + std::to_string(index) + " is out of range");
                    // MEL reads past the end as the element type's zero
                    const auto at = static_cast<std::size_t>(index);
                    r[in->a] = at >= list.size() ? zeroOf(list.elementType()) : list.at(at);
                    MEL_NEXT;
                }
                MEL_CASE(storeElement) {
                    const int index = read(in->b, false).asInt();
                    const Value& value = read(in->c, true);
                    const std::string& name = nameOf(in->s);
                    if (value.type() == Value::Type::array)
                        throw RunError("$" + name + "[" + std::to_string(index) +
                                       "] takes one value, not an array");
                    // Assigning to an element declares the variable, as an empty array of the
                    // value's type, or of strings for an empty value. An int stored in [2] of an
                    // undeclared variable makes it an int array first.
                    if (variableAt(in->s) == nullptr) {
                        Value made =
                            Value::emptyArray(value.isNone() ? Value::Type::string : value.type());
                        storeIn(in->s, made, false);
                    }
                    Value& list = *variableAt(in->s);
                    if (list.type() != Value::Type::array)
                        throw RunError("$" + name + " is not an array");
                    if (index < 0)
                        throw RunError("array index " + std::to_string(index) + " is out of range");
                    const auto at = static_cast<std::size_t>(index);
                    // The limit matters only when the array grows. Index 9 needs ten elements,
                    // hence the one added.
                    if (at >= list.size()) checkArraySize(at + 1);
                    list.set(at, value);
                    // Read back from the array, so the result is the element as stored.
                    if (in->a != kNone) r[in->a] = list.at(at);
                    MEL_NEXT;
                }
                MEL_CASE(array) {
                    {
                        std::vector<Value> elements;
                        elements.reserve(static_cast<std::size_t>(in->count));
                        for (int n = 0; n < in->count; ++n) {
                            // The elements lie in consecutive temporaries from `b`, in order, and
                            // are moved out because nothing reads them there again. A count of 0
                            // gives an empty array.
                            Value& element = r[in->b + n];
                            if (element.type() == Value::Type::array)
                                throw RunError("an array cannot hold another array");
                            elements.push_back(std::move(element));
                        }
                        checkArraySize(elements.size());
                        r[in->a] = Value::ofArray(std::move(elements));
                    }
                    MEL_NEXT;
                }
                MEL_CASE(call) {
                    const CallSite& site = code->calls[static_cast<std::size_t>(in->b)];
                    const CommandCall& command = *site.command;
                    Value* const values = r + in->c;
                    // Null when no procedure takes the call, and it then goes to callHost below.
                    if (const auto* procedure = procedureCalled(site)) {
                        // the procedure runs in this loop, from its first instruction
                        activation->pc = pc;
                        pushCall(**procedure, command, values,
                                 command.hasFlags ? command.arguments.size()
                                                  : static_cast<std::size_t>(in->count),
                                 base + in->level);
                        // From here the locals are the procedure's, so the next dispatch runs its
                        // first instruction. The step past this call is made later, by the
                        // procedure's returnValue.
                        resume();
                        MEL_AGAIN;
                    }
                    // The command may run a text of its own, which then finds the level it is
                    // nested at.
                    evaluationDepth_ = base + in->level;
                    // That text also counts its statements in statementsRun_, so the loop's count
                    // is handed over before the command and taken up again after it. `r` stays
                    // good meanwhile, because the stack's chunks do not move.
                    counted();
                    r[in->a] = callHost(command, values);
                    statementsLeft = statementLimit_ - statementsRun_;
                    evaluationDepth_ = base;
                    // A command can change which names the host knows. With the new version noted,
                    // procedureCalled looks a name up again instead of using an outdated answer.
                    commandsVersion_ = host_.commandsVersion();
                    pollsLeft_ = 1;  // a command may have asked for Ctrl-C: the next poll asks
                    // texts it ran came and went, and may have moved a name
                    if (!inRegisters && frame->unbound()) bindSlots(*frame);
                    MEL_NEXT;
                }
                MEL_CASE(size) {
                    const Value& value = read(in->b, false);
                    if (value.type() == Value::Type::array)
                        r[in->a].setInt(static_cast<int>(value.size()));
                    else if (value.type() == Value::Type::string)
                        r[in->a].setInt(static_cast<int>(value.string().size()));
                    else
                        throw RunError("size takes an array or a string, not " +
                                       describeValue(value));
                    MEL_NEXT;
                }
                MEL_CASE(clear) {
                    Value& value = variable(in->s);
                    if (value.type() != Value::Type::array)
                        throw RunError("clear takes an array variable.");
                    value.clear();
                    r[in->a] = Value();
                    MEL_NEXT;
                }
                MEL_CASE(exists) {
                    {
                        const std::string word = read(in->b, false).text();
                        const bool known = host_.isCommand(word) || isOwnCommand(word) ||
                                           procedures_.count(word) != 0;
                        r[in->a].setInt(known ? 1 : 0);
                    }
                    MEL_NEXT;
                }
                MEL_CASE(whatIs) {
                    {
                        const std::string word = read(in->b, false).text();
                        const Value* found = nullptr;
                        if (!word.empty() && word[0] == '$') {
                            const std::string name = word.substr(1);
                            // Register n holds variable n, so a name's position in `names` is its
                            // register. `found` stays null for a name that is not there or not yet
                            // declared.
                            if (inRegisters) {
                                const auto at = std::find(names->begin(), names->end(), name);
                                if (at != names->end())
                                    found = variableAt(static_cast<int>(at - names->begin()));
                            } else {
                                found = findVariable(name, *frame);
                            }
                        }
                        r[in->a] = whatIs(word, found);
                    }
                    MEL_NEXT;
                }
                // The message was prepared with the code, but the error is raised only if the
                // program gets here; its place is filled in by the handler below.
                MEL_CASE(refuse)
                throw RunError(code->messages[static_cast<std::size_t>(in->b)]);
                MEL_CASE(forIn) {
                    const Value& list = r[in->b];
                    // Two forms share this opcode. With `a` at 0 it runs once before the loop,
                    // checks the list and sets the counter in `c` to 0. Otherwise it begins a
                    // round. For three elements the counter runs 0, 1, 2, and at 3 it jumps to
                    // `target`.
                    if (in->a == 0) {
                        if (list.type() != Value::Type::array)
                            throw RunError("for ($" + nameOf(in->s) +
                                           " in ...) needs an array, not " + describeValue(list));
                        r[in->c].setInt(0);
                        MEL_NEXT;
                    }
                    const auto index = static_cast<std::size_t>(r[in->c].intNumber());
                    if (index >= list.size()) {
                        pc = static_cast<std::size_t>(in->target);
                        MEL_AGAIN;
                    }
                    {
                        // A copy, because storeIn moves from what it is given and the list must
                        // keep its element.
                        Value element = list.at(index);
                        storeIn(in->s, element, false);
                    }
                    r[in->c].setInt(static_cast<int>(index + 1));
                    MEL_NEXT;
                }
                MEL_CASE(returnValue) {
                    {
                        // Taken out before popActivation empties the registers. A temporary is
                        // moved; a variable or a constant is copied.
                        Value result = in->b == kNone  ? Value()
                                       : copied(in->b) ? Value(read(in->b, false))
                                                       : std::move(r[in->b]);
                        // Read before the pop, after which the activation's place may be used for
                        // another call.
                        const Defined* const defined = activation->defined;
                        // The activation that runFrame pushed has ended: the count is written back
                        // and the value goes to runFrame, with no return type to convert to.
                        if (running_ - 1 == entry) {
                            popActivation();
                            counted();
                            return result;
                        }
                        popActivation();
                        resume();  // the caller, at its call
                        const Procedure& procedure = *defined->procedure;
                        // Done once the caller has been resumed, so a result that cannot be
                        // converted is reported at the call. An array result goes through the
                        // conversion even when the types compare equal.
                        if (result.type() != procedure.returnType || procedure.returnsArray)
                            result = calls::converted(procedure, result);
                        // `program` and `pc` are the caller's again, at its call instruction,
                        // whose `a` names the register for the result. MEL_NEXT then steps past
                        // the call.
                        r[program[pc].a] = std::move(result);
                    }
                    MEL_NEXT;
                }
#if defined(__GNUC__)
            }
#else
                }
            }
#endif
#undef MEL_CASE
#undef MEL_AGAIN
#undef MEL_NEXT
#undef MEL_ENTER
        } catch (RunError& error) {
            counted();
            // each activation names the error as it leaves, as its caller's call then does
            for (;;) {
                const Location at = code->places[pc].at;
                // The flag is cleared for one activation only, so the next one out fills in the
                // place from its call. If this is the last activation, the error leaves with
                // `where` still empty.
                if (error.forCaller)
                    error.forCaller = false;  // the caller's call names it
                else if (error.where.empty() && at.line != 0)
                    error.where = describeLocation(*source_, at);
                // Worked out before the pop, which changes running_. After the last one there is
                // nothing of this run to resume, and the same error object goes on with its place
                // filled in.
                const bool last = running_ - 1 == entry;
                popActivation();
                if (last) throw;
                resume();
            }
        } catch (Interrupted& interrupted) {
            counted();
            // a long command that stopped between slices of its work
            for (;;) {
                // An interruption is placed at the statement that was running, not at the part of
                // it that an error would name.
                const Location at = code->places[pc].statement;
                if (interrupted.where.empty() && at.line != 0)
                    interrupted.where = describeLocation(*source_, at);
                const bool last = running_ - 1 == entry;
                popActivation();
                if (last) throw;
                resume();
            }
        } catch (...) {
            // Other exceptions, such as ReportedFailure, carry no place to fill in, so the
            // activations are simply popped until running_ is back to what it was before runFrame
            // pushed its own.
            counted();
            while (running_ > entry) popActivation();
            throw;
        }
    }
}
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

}  // namespace hostsim::mel
