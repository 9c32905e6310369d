// Procedures on ints, run with no Value or Frame made: a procedure that takes ints, returns an
// int and does nothing but keep ints in its variables, test and work them out, loop and call
// such procedures (fib, factorial, Ackermann's, a sum over a range) costs a few of its own
// instructions a step, not a walk of the general tree.
//
// The general walk stays the one that decides: whatever it would report or stop at (an
// undeclared variable, the depth or statement limit, Ctrl-C) makes this run give up, having
// changed nothing, and the walk runs the call again itself.
#include "mel/interpreter.h"

#include <algorithm>

#include "mel/operators.h"

namespace hostsim::mel {
namespace {

// Thrown to give a run on ints up; caught where it began, and never seen elsewhere.
struct GiveUp {};

// The longest chain of procedures calling one another followed to see whether they all run on
// ints: beyond it they are left to the general walk.
constexpr int kChainFollowed = 64;

// An int-lane operator: one that cannot fail.
int worked(Op op, int a, int b) {
    int value = 0;
    intOperation(op, a, b, value);
    return value;
}

// Whether a procedure's body is one a procedure on ints may hold, and the most levels (the
// statements and expressions in progress at once) it takes.
class Analysis {
  public:
    Analysis(std::size_t variables, std::vector<const CommandCall*>& calls)
        : variables_(variables), calls_(calls) {}

    bool refused() const { return refused_; }
    int levels(const Statement& s) {
        int inner = 0;
        switch (s.kind) {
            case Statement::Kind::block:
                for (const Statement& each : s.body) inner = std::max(inner, levels(each));
                break;
            case Statement::Kind::ifElse:
                inner = std::max(levels(*s.value), levels(*s.then));
                if (s.otherwise) inner = std::max(inner, levels(*s.otherwise));
                break;
            case Statement::Kind::returnValue:
                if (s.value) inner = levels(*s.value);
                break;
            case Statement::Kind::declare:
                if (s.global || s.type != Value::Type::integer) refused_ = true;
                for (const Declaration& d : s.declarations) {
                    if (d.array || !holds(d.slot)) refused_ = true;
                    if (d.initialValue) inner = std::max(inner, levels(*d.initialValue));
                }
                break;
            case Statement::Kind::expression:
                inner = effect(*s.value);
                break;
            case Statement::Kind::forLoop:
            case Statement::Kind::whileLoop:
            case Statement::Kind::doWhile:
                for (const auto* list : {&s.init, &s.step})
                    for (const ExprPtr& e : *list) inner = std::max(inner, effect(*e));
                if (s.value) inner = std::max(inner, levels(*s.value));
                inner = std::max(inner, levels(*s.then));
                break;
            case Statement::Kind::breakLoop:
            case Statement::Kind::continueLoop:
                break;
            default:
                refused_ = true;
        }
        return 1 + inner;
    }

  private:
    int levels(const Expr& e) {
        if (!held(e)) refused_ = true;
        return e.height;
    }
    // An expression run for what it does: an int given to a variable, a variable stepped, or a
    // call.
    int effect(const Expr& e) {
        if (e.kind != Expr::Kind::assign && e.kind != Expr::Kind::step) return levels(e);
        const bool ofInts = e.kind == Expr::Kind::step || isIntAssignment(e.op);
        if (!ofInts || e.left->kind != Expr::Kind::variable || !holds(e.left->slot))
            refused_ = true;
        if (e.kind == Expr::Kind::assign) levels(*e.right);
        return e.height;
    }
    // (the calls in it are kept, whatever the answer)
    bool held(const Expr& e) {
        switch (e.kind) {
            case Expr::Kind::literal:
                return e.literal.type() == Value::Type::integer;
            case Expr::Kind::variable:
                return holds(e.slot);
            case Expr::Kind::binary:
                return e.intLane && held(*e.left) && held(*e.right);
            case Expr::Kind::command:
                if (!e.intLane) return false;
                calls_.push_back(e.command.get());
                for (const Argument& argument : e.command->arguments)
                    if (!held(*argument.value)) return false;
                return true;
            default:
                return false;
        }
    }
    bool holds(int slot) const { return slot >= 0 && static_cast<std::size_t>(slot) < variables_; }
    std::size_t variables_;
    std::vector<const CommandCall*>& calls_;
    bool refused_ = false;
};

}  // namespace

OnInts onIntsOf(const Procedure& procedure) {
    OnInts found;
    if (procedure.returnType != Value::Type::integer || procedure.returnsArray ||
        procedure.variables.size() > kIntVariables)
        return found;
    for (const Parameter& parameter : procedure.parameters)
        if (parameter.type != Value::Type::integer || parameter.array) return found;
    Analysis analysis(procedure.variables.size(), found.calls);
    for (const Statement& statement : procedure.body)
        found.levels = std::max(found.levels, analysis.levels(statement));
    if (analysis.refused()) return OnInts();
    found.runs = true;
    return found;
}

void Interpreter::decideOnInts(const CommandCall& call, const Defined& defined, int depth) {
    call.onInts = call.arguments.size() == defined.procedure->parameters.size() &&
                          runnableOnInts(defined, depth)
                      ? CommandCall::OnInts::yes
                      : CommandCall::OnInts::no;
}

// The answer holds until a procedure or a command changes. While it is being found, a call
// back to the procedure counts as one that runs: should that prove wrong, the run gives up
// at that call.
bool Interpreter::runnableOnInts(const Defined& defined, int depth) {
    const unsigned long long commands = host_.commandsVersion();
    if (defined.checkedProcedures == proceduresVersion_ && defined.checkedCommands == commands)
        return defined.runnable;
    defined.checkedProcedures = proceduresVersion_;
    defined.checkedCommands = commands;
    defined.runnable = defined.onInts.runs && depth < kChainFollowed;
    for (const CommandCall* call : defined.onInts.calls)
        if (defined.runnable) defined.runnable = callableOnInts(*call, depth + 1);
    return defined.runnable;
}

// What a run on ints from the general walk's frame needs: its variables ints, its calls of
// procedures that run on ints.
bool Interpreter::readyOnInts(const Expr& expr, Frame& frame) {
    switch (expr.kind) {
        case Expr::Kind::variable: {
            const Value* found = findVariable(expr.slot, frame);
            return found != nullptr && found->type() == Value::Type::integer;
        }
        case Expr::Kind::binary:
            return readyOnInts(*expr.left, frame) && readyOnInts(*expr.right, frame);
        case Expr::Kind::command:
            if (!callableOnInts(*expr.command)) return false;
            for (const Argument& argument : expr.command->arguments)
                if (!readyOnInts(*argument.value, frame)) return false;
            return true;
        default:
            return true;  // an int literal: the int lane takes no other
    }
}

// The variables of the frame the general walk runs in, ints (readyOnInts).
struct Interpreter::FrameInts {
    int read(const Expr& variable) const {
        const Value* found = interpreter.findVariable(variable.slot, frame);
        if (found == nullptr || found->type() != Value::Type::integer) throw GiveUp{};
        return found->asInt();
    }
    Interpreter& interpreter;
    Frame& frame;
};

// A procedure on ints' variables, its parameters declared from the start.
struct Interpreter::CallInts {
    int read(const Expr& variable) const {
        if ((declared >> variable.slot & 1u) == 0) throw GiveUp{};  // the walk says what it is
        return slots[variable.slot];
    }
    void write(int slot, int value) {
        slots[slot] = value;
        declared |= 1u << slot;
    }
    int* slots;
    unsigned declared;  // a bit a slot
};

// `depth` is, here and below, a bound on the levels the general walk would count at any call in
// the expression or statement: it counts one for each statement and expression in progress
// and one for each call, and so never more than the call it sits in, plus one, plus the most
// its callee's body takes. Beyond kMaxDepth the run gives up and the walk finds the level
// that fails.
//
// Once a run gives up, the general walk runs what it held: a run inside that, deeper, would
// give up again, so none is tried there until one nearer the top succeeds.
bool Interpreter::intOfCalls(const Expr& expr, Frame& frame, int& value) {
    // (the first call says no at once for most expressions whose calls do not run on ints)
    if (evaluationDepth_ > intGivenUpAt_ || !callableOnInts(*expr.firstCall) ||
        !readyOnInts(expr, frame))
        return false;
    const long long statementsBefore = statementsRun_;
    try {
        value = intOf(expr, FrameInts{*this, frame}, evaluationDepth_ + expr.height);
        intGivenUpAt_ = kNotGivenUp;
        return true;
    } catch (const GiveUp&) {
        statementsRun_ = statementsBefore;  // the general walk counts them again
        intGivenUpAt_ = evaluationDepth_;
        return false;
    }
}

template <class Ints>
int Interpreter::intOf(const Expr& expr, const Ints& ints, int depth) {
    switch (expr.kind) {
        case Expr::Kind::literal:
            return expr.literal.asInt();
        case Expr::Kind::variable:
            return ints.read(expr);
        case Expr::Kind::binary: {
            if (expr.intLeaves) {
                const auto leaf = [&](const Expr& e) {
                    return e.kind == Expr::Kind::variable ? ints.read(e) : e.literal.asInt();
                };
                const int a = leaf(*expr.left);
                return worked(expr.op, a, leaf(*expr.right));
            }
            const int a = intOf(*expr.left, ints, depth);
            return worked(expr.op, a, intOf(*expr.right, ints, depth));
        }
        default:  // a call: the int lane holds nothing else
            return intProcedure(*expr.command, ints, depth);
    }
}

// Nothing the answers depend on changes while a run lasts, and readyOnInts found them at its
// start for every procedure the run may reach: what each call calls, and whether that runs.
// Ctrl-C is polled once a call and once a loop's round.
template <class Ints>
int Interpreter::intProcedure(const CommandCall& call, const Ints& ints, int depth) {
    const auto* defined = call.procedure;
    if (defined == nullptr || !(*defined)->runnable || host_.interruptRequested()) throw GiveUp{};
    const Procedure& procedure = *(*defined)->procedure;
    const std::size_t count = call.arguments.size();
    const int inner = depth + 1 + (*defined)->onInts.levels;
    if (count != procedure.parameters.size() || inner > kMaxDepth) throw GiveUp{};
    int slots[kIntVariables];
    for (std::size_t n = 0; n < count; ++n) slots[n] = intOf(*call.arguments[n].value, ints, depth);
    CallInts own{slots, (1u << count) - 1};
    int value = 0;  // a bare return, or none: the int zero
    for (const Statement& statement : procedure.body)
        if (intStatement(statement, own, inner, value) == IntFlow::returned) break;
    return value;
}

Interpreter::IntFlow Interpreter::intStatement(const Statement& statement, CallInts& ints,
                                               int depth, int& value) {
    if (limits_.statements != 0 && ++statementsRun_ > limits_.statements) throw GiveUp{};
    switch (statement.kind) {
        case Statement::Kind::block:
            for (const Statement& inner : statement.body) {
                const IntFlow flow = intStatement(inner, ints, depth, value);
                if (flow != IntFlow::next) return flow;
            }
            return IntFlow::next;
        case Statement::Kind::ifElse:
            if (intOf(*statement.value, ints, depth) != 0)
                return intStatement(*statement.then, ints, depth, value);
            return statement.otherwise ? intStatement(*statement.otherwise, ints, depth, value)
                                       : IntFlow::next;
        case Statement::Kind::returnValue:
            value = statement.value ? intOf(*statement.value, ints, depth) : 0;
            return IntFlow::returned;
        case Statement::Kind::declare:
            for (const Declaration& d : statement.declarations)
                ints.write(d.slot, d.initialValue ? intOf(*d.initialValue, ints, depth) : 0);
            return IntFlow::next;
        case Statement::Kind::expression:
            intEffect(*statement.value, ints, depth);
            return IntFlow::next;
        case Statement::Kind::breakLoop:
            return IntFlow::breakLoop;
        case Statement::Kind::continueLoop:
            return IntFlow::continueLoop;
        default:  // a loop: a procedure on ints holds nothing else
            return intLoop(statement, ints, depth, value);
    }
}

// As the general walk's loop runs for, while and do.
Interpreter::IntFlow Interpreter::intLoop(const Statement& statement, CallInts& ints, int depth,
                                          int& value) {
    for (const ExprPtr& init : statement.init) intEffect(*init, ints, depth);
    for (bool first = true;; first = false) {
        if (host_.interruptRequested()) throw GiveUp{};  // Ctrl-C, once a round
        const bool tested = statement.kind != Statement::Kind::doWhile || !first;
        if (tested && statement.value && intOf(*statement.value, ints, depth) == 0) break;
        const IntFlow flow = intStatement(*statement.then, ints, depth, value);
        if (flow == IntFlow::breakLoop) break;
        if (flow == IntFlow::returned) return flow;
        for (const ExprPtr& step : statement.step) intEffect(*step, ints, depth);
    }
    return IntFlow::next;
}

void Interpreter::intEffect(const Expr& expr, CallInts& ints, int depth) {
    if (expr.kind != Expr::Kind::assign && expr.kind != Expr::Kind::step) {
        intOf(expr, ints, depth);  // a call, for what it does
        return;
    }
    const int slot = expr.left->slot;
    if (expr.kind == Expr::Kind::step) {
        ints.write(slot, intStepped(expr.op, ints.read(*expr.left)));
        return;
    }
    const int right = intOf(*expr.right, ints, depth);
    // "=" declares it, as the first assignment does; the others read it first
    const int now = expr.op == Op::assign ? 0 : ints.read(*expr.left);
    ints.write(slot, intAssigned(expr.op, now, right));
}

}  // namespace hostsim::mel
