// Procedures on ints, run with no Value or Frame made: a procedure that takes ints, returns an
// int and does nothing but test and work out ints and call such procedures (fib, gcd, power)
// costs a few of its own instructions a call, not a walk of the general tree.
//
// The general walk stays the one that decides: whatever it would report (a division by zero,
// the depth or statement limit, Ctrl-C) makes this run give up, having changed nothing, and
// the walk runs the call again itself.
#include "mel/interpreter.h"
#include "mel/operators.h"
#include "mel/parser.h"

namespace hostsim::mel {
namespace {

bool intOnlyExpression(const Expr& e, std::size_t parameters) {
    switch (e.kind) {
        case Expr::Kind::literal:
            return e.literal.type() == Value::Type::integer;
        case Expr::Kind::variable:
            return e.slot >= 0 && static_cast<std::size_t>(e.slot) < parameters;
        case Expr::Kind::binary:
            return e.intLane && intOnlyExpression(*e.left, parameters) &&
                   intOnlyExpression(*e.right, parameters);
        case Expr::Kind::command:
            if (!e.intLane) return false;
            for (const Argument& argument : e.command->arguments)
                if (!intOnlyExpression(*argument.value, parameters)) return false;
            return true;
        default:
            return false;
    }
}

bool intOnlyStatement(const Statement& s, std::size_t parameters) {
    switch (s.kind) {
        case Statement::Kind::block:
            for (const Statement& inner : s.body)
                if (!intOnlyStatement(inner, parameters)) return false;
            return true;
        case Statement::Kind::ifElse:
            return intOnlyExpression(*s.value, parameters) &&
                   intOnlyStatement(*s.then, parameters) &&
                   (!s.otherwise || intOnlyStatement(*s.otherwise, parameters));
        case Statement::Kind::returnValue:
            return !s.value || intOnlyExpression(*s.value, parameters);
        default:
            return false;
    }
}

}  // namespace

bool runsOnInts(const Procedure& procedure) {
    if (procedure.returnType != Value::Type::integer || procedure.returnsArray ||
        procedure.parameters.size() > kIntParameters)
        return false;
    for (const Parameter& parameter : procedure.parameters)
        if (parameter.type != Value::Type::integer || parameter.array) return false;
    for (const Statement& statement : procedure.body)
        if (!intOnlyStatement(statement, procedure.parameters.size())) return false;
    return true;
}

// The variables of the frame the general walk runs in: an int one is read, any other gives up.
struct Interpreter::FrameInts {
    bool read(const Expr& variable, int& value) const {
        const Value* found = interpreter.findVariable(variable.slot, frame);
        if (found == nullptr || found->type() != Value::Type::integer) return false;
        value = found->asInt();
        return true;
    }
    Interpreter& interpreter;
    Frame& frame;
};

// A procedure on ints' parameters, its only variables.
struct Interpreter::CallInts {
    bool read(const Expr& variable, int& value) const {
        value = slots[variable.slot];
        return true;
    }
    const int* slots;
};

bool Interpreter::intOfCalls(const Expr& expr, Frame& frame, int& value) {
    const long long statementsBefore = statementsRun_;
    // more levels than the general walk would count: the expression this one sits in, however
    // deep, and then every statement, expression and call
    const int depth = evaluationDepth_ + Parser::kMaxExpressionHeight;
    if (intOf(expr, FrameInts{*this, frame}, depth, value)) return true;
    statementsRun_ = statementsBefore;  // the general walk counts them again
    return false;
}

template <class Ints>
bool Interpreter::intOf(const Expr& expr, const Ints& ints, int depth, int& value) {
    if (++depth > kMaxDepth) return false;
    switch (expr.kind) {
        case Expr::Kind::literal:
            value = expr.literal.asInt();  // an int: the int lane takes no other
            return true;
        case Expr::Kind::variable:
            return ints.read(expr, value);
        case Expr::Kind::binary: {
            int a = 0, b = 0;
            return expr.intLane && intOf(*expr.left, ints, depth, a) &&
                   intOf(*expr.right, ints, depth, b) && intOperation(expr.op, a, b, value);
        }
        case Expr::Kind::command:
            return expr.intLane && intProcedure(*expr.command, ints, depth, value);
        default:
            return false;
    }
}

template <class Ints>
bool Interpreter::intProcedure(const CommandCall& call, const Ints& ints, int depth, int& value) {
    const auto* defined = procedureCalled(call);
    if (defined == nullptr || !(*defined)->onInts) return false;
    const Procedure& procedure = *(*defined)->procedure;
    const std::size_t count = call.arguments.size();
    if (count != procedure.parameters.size()) return false;
    int slots[kIntParameters];
    for (std::size_t n = 0; n < count; ++n)
        if (!intOf(*call.arguments[n].value, ints, depth, slots[n])) return false;
    const CallInts own{slots};
    value = 0;  // a bare return, or none: the int zero
    for (const Statement& statement : procedure.body) {
        const IntFlow flow = intStatement(statement, own, depth + 1, value);
        if (flow == IntFlow::returned) return true;
        if (flow == IntFlow::givenUp) return false;
    }
    return true;
}

Interpreter::IntFlow Interpreter::intStatement(const Statement& statement, const CallInts& ints,
                                               int depth, int& value) {
    if (++depth > kMaxDepth || (limits_.statements != 0 && ++statementsRun_ > limits_.statements) ||
        host_.interruptRequested())
        return IntFlow::givenUp;
    switch (statement.kind) {
        case Statement::Kind::block:
            for (const Statement& inner : statement.body) {
                const IntFlow flow = intStatement(inner, ints, depth, value);
                if (flow != IntFlow::next) return flow;
            }
            return IntFlow::next;
        case Statement::Kind::ifElse: {
            int truth = 0;
            if (!intOf(*statement.value, ints, depth, truth)) return IntFlow::givenUp;
            if (truth != 0) return intStatement(*statement.then, ints, depth, value);
            return statement.otherwise ? intStatement(*statement.otherwise, ints, depth, value)
                                       : IntFlow::next;
        }
        case Statement::Kind::returnValue:
            value = 0;
            return !statement.value || intOf(*statement.value, ints, depth, value)
                       ? IntFlow::returned
                       : IntFlow::givenUp;
        default:
            return IntFlow::givenUp;
    }
}

}  // namespace hostsim::mel
