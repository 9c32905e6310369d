// Procedures on ints, run with no Value or Frame made: a procedure that takes ints, returns an
// int and does nothing but test and work out ints and call such procedures (fib, factorial,
// Ackermann's) costs a few of its own instructions a call, not a walk of the general tree.
//
// The general walk stays the one that decides: whatever it would report (the depth or
// statement limit, Ctrl-C) makes this run give up, having changed nothing, and the walk runs
// the call again itself.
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
    Analysis(std::size_t parameters, std::vector<const CommandCall*>& calls)
        : parameters_(parameters), calls_(calls) {}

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
    // (the calls in it are kept, whatever the answer)
    bool held(const Expr& e) {
        switch (e.kind) {
            case Expr::Kind::literal:
                return e.literal.type() == Value::Type::integer;
            case Expr::Kind::variable:
                return e.slot >= 0 && static_cast<std::size_t>(e.slot) < parameters_;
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
    std::size_t parameters_;
    std::vector<const CommandCall*>& calls_;
    bool refused_ = false;
};

}  // namespace

OnInts onIntsOf(const Procedure& procedure) {
    OnInts found;
    if (procedure.returnType != Value::Type::integer || procedure.returnsArray ||
        procedure.parameters.size() > kIntParameters)
        return found;
    for (const Parameter& parameter : procedure.parameters)
        if (parameter.type != Value::Type::integer || parameter.array) return found;
    Analysis analysis(procedure.parameters.size(), found.calls);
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

// A procedure on ints' parameters, its only variables.
struct Interpreter::CallInts {
    int read(const Expr& variable) const { return slots[variable.slot]; }
    const int* slots;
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
// Ctrl-C is polled once a call, which its body, without loops, soon ends.
template <class Ints>
int Interpreter::intProcedure(const CommandCall& call, const Ints& ints, int depth) {
    const auto* defined = call.procedure;
    if (defined == nullptr || !(*defined)->runnable || host_.interruptRequested()) throw GiveUp{};
    const Procedure& procedure = *(*defined)->procedure;
    const std::size_t count = call.arguments.size();
    const int inner = depth + 1 + (*defined)->onInts.levels;
    if (count != procedure.parameters.size() || inner > kMaxDepth) throw GiveUp{};
    int slots[kIntParameters];
    for (std::size_t n = 0; n < count; ++n) slots[n] = intOf(*call.arguments[n].value, ints, depth);
    const CallInts own{slots};
    int value = 0;  // a bare return, or none: the int zero
    for (const Statement& statement : procedure.body)
        if (intStatement(statement, own, inner, value)) break;
    return value;
}

bool Interpreter::intStatement(const Statement& statement, const CallInts& ints, int depth,
                               int& value) {
    if (limits_.statements != 0 && ++statementsRun_ > limits_.statements) throw GiveUp{};
    switch (statement.kind) {
        case Statement::Kind::block:
            for (const Statement& inner : statement.body)
                if (intStatement(inner, ints, depth, value)) return true;
            return false;
        case Statement::Kind::ifElse:
            if (intOf(*statement.value, ints, depth) != 0)
                return intStatement(*statement.then, ints, depth, value);
            return statement.otherwise && intStatement(*statement.otherwise, ints, depth, value);
        default:  // a return: a procedure on ints holds nothing else
            value = statement.value ? intOf(*statement.value, ints, depth) : 0;
            return true;
    }
}

}  // namespace hostsim::mel
