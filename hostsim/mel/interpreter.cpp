#include "mel/interpreter.h"

#include <cstdint>
#include <new>

namespace hostsim::mel {
namespace {

const char* const kOutOfMemory = "out of memory: the statement is abandoned";

Value::Type declaredType(const Value& value) {
    return value.type() == Value::Type::none ? Value::Type::string : value.type();
}

Value zeroOf(Value::Type type) {
    switch (type) {
        case Value::Type::integer:
            return Value::ofInt(0);
        case Value::Type::real:
            return Value::ofReal(0.0);
        default:
            return Value::ofString("");
    }
}

int wrapInt(std::int64_t value) {
    // MEL ints are 32-bit and wrap
    return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

Value arithmetic(char op, const Value& left, const Value& right) {
    if (left.type() == Value::Type::array || right.type() == Value::Type::array)
        throw RunError("arrays cannot be used with '" + std::string(1, op) + "'");
    if (op == '+' && (left.type() == Value::Type::string || right.type() == Value::Type::string))
        return Value::ofString(left.text() + right.text());
    if (left.type() == Value::Type::integer && right.type() == Value::Type::integer) {
        const std::int64_t a = left.asInt(), b = right.asInt();
        switch (op) {
            case '+':
                return Value::ofInt(wrapInt(a + b));
            case '-':
                return Value::ofInt(wrapInt(a - b));
            case '*':
                return Value::ofInt(wrapInt(a * b));
            default:
                if (b == 0) throw RunError("integer division by zero");
                return Value::ofInt(wrapInt(a / b));
        }
    }
    const double a = left.asReal(), b = right.asReal();
    switch (op) {
        case '+':
            return Value::ofReal(a + b);
        case '-':
            return Value::ofReal(a - b);
        case '*':
            return Value::ofReal(a * b);
        default:
            return Value::ofReal(a / b);
    }
}

}  // namespace

std::string describeLocation(const std::string& sourceName, Location at) {
    std::string where = sourceName.empty() ? "" : sourceName + ", ";
    return where + "line " + std::to_string(at.line) + ", column " + std::to_string(at.column);
}

RunOutcome Interpreter::run(const std::string& text, Scope& scope, const RunOptions& options) {
    RunOutcome outcome;
    std::vector<Statement> statements;
    try {
        statements = parse(text);
    } catch (const SyntaxError& error) {
        host_.reportError("Syntax error: " + describeLocation(options.sourceName, error.at()) +
                          ": " + error.what() + ".");
        outcome.ok = false;
        return outcome;
    } catch (const std::bad_alloc&) {
        host_.reportError(std::string(kOutOfMemory) + " (reading the text).");
        outcome.ok = false;
        return outcome;
    }
    for (const Statement& statement : statements) {
        if (host_.quitting()) break;
        try {
            outcome.last = execute(statement, scope);
            if (options.reportResults && statement.kind == Statement::Kind::command &&
                !outcome.last.isNone())
                host_.reportResult(outcome.last);
        } catch (const RunError& error) {
            host_.reportError(describeLocation(options.sourceName, statement.at) + ": " +
                              error.what());
            outcome.ok = false;
            outcome.last = Value();
        } catch (const ReportedFailure&) {
            outcome.ok = false;
            outcome.last = Value();
        } catch (const std::bad_alloc&) {
            // what the statement held is freed on the way here, so the session goes on
            host_.reportError(describeLocation(options.sourceName, statement.at) + ": " +
                              kOutOfMemory + ".");
            outcome.ok = false;
            outcome.last = Value();
        }
        if (!outcome.ok && options.stopAtFailure) break;
    }
    return outcome;
}

Value Interpreter::execute(const Statement& statement, Scope& scope) {
    switch (statement.kind) {
        case Statement::Kind::command:
            return call(statement.command, scope);
        case Statement::Kind::assign: {
            const Value value = evaluate(*statement.value, scope);
            assign(statement.target, value, scope);
            return variable(statement.target, scope);
        }
        case Statement::Kind::declare:
            break;
    }
    Value last;
    for (const Declaration& declaration : statement.declarations) {
        const std::string& name = declaration.name;
        Value initial = declaration.initialValue ? evaluate(*declaration.initialValue, scope)
                                                 : zeroOf(statement.type);
        if (statement.global) {
            auto existing = globals_.find(name);
            if (existing != globals_.end() && existing->second.type() != statement.type)
                throw RunError("$" + name + " is already declared as a global " +
                               Value::typeName(existing->second.type()));
            if (existing == globals_.end() || declaration.initialValue)
                globals_[name] = initial.convertedTo(statement.type);
            scope.globals.insert(name);
            last = globals_[name];
        } else {
            scope.globals.erase(name);
            scope.locals[name] = initial.convertedTo(statement.type);
            last = scope.locals[name];
        }
    }
    return last;
}

Value& Interpreter::variable(const std::string& name, Scope& scope) {
    if (scope.globals.count(name) != 0) return globals_[name];
    auto local = scope.locals.find(name);
    if (local == scope.locals.end()) throw RunError("$" + name + " is an undeclared variable.");
    return local->second;
}

void Interpreter::assign(const std::string& name, const Value& value, Scope& scope) {
    if (scope.globals.count(name) == 0 && scope.locals.count(name) == 0) {
        // MEL declares a variable at its first assignment, with the value's type
        scope.locals[name] = value.convertedTo(declaredType(value));
        return;
    }
    Value& target = variable(name, scope);
    if (target.type() == Value::Type::array || value.type() == Value::Type::array) {
        if (target.type() != value.type())
            throw RunError("cannot assign " + std::string(Value::typeName(value.type())) + " to $" +
                           name + " of type " + Value::typeName(target.type()));
        target = value;
        return;
    }
    target = value.convertedTo(target.type());
}

Value Interpreter::evaluate(const Expr& expr, Scope& scope) {
    // counted across texts run inside commands, whose evaluations stack on this one
    struct Depth {
        explicit Depth(int& depth) : depth_(++depth) {}
        ~Depth() { --depth_; }
        int& depth_;
    } depth(evaluationDepth_);
    switch (expr.kind) {
        case Expr::Kind::literal:
            return expr.literal;
        case Expr::Kind::variable:
            return variable(expr.name, scope);
        case Expr::Kind::negate: {
            const Value operand = evaluate(*expr.left, scope);
            if (operand.type() == Value::Type::integer)
                return Value::ofInt(wrapInt(-static_cast<std::int64_t>(operand.asInt())));
            if (!operand.isNumber()) throw RunError("only numbers can be negated");
            return Value::ofReal(-operand.asReal());
        }
        case Expr::Kind::binary: {
            const Value left = evaluate(*expr.left, scope);
            const Value right = evaluate(*expr.right, scope);
            return arithmetic(expr.op, left, right);
        }
        case Expr::Kind::command:
            return call(*expr.command, scope);
        case Expr::Kind::array: {
            std::vector<Value> elements;
            for (const ExprPtr& element : expr.elements) {
                Value value = evaluate(*element, scope);
                if (value.type() == Value::Type::array)
                    throw RunError("an array cannot hold another array");
                elements.push_back(std::move(value));
            }
            return Value::ofArray(std::move(elements));
        }
    }
    return Value();
}

Value Interpreter::call(const CommandCall& command, Scope& scope) {
    std::vector<CallArgument> arguments;
    arguments.reserve(command.arguments.size());
    for (const Argument& argument : command.arguments) {
        CallArgument evaluated;
        evaluated.isFlag = argument.isFlag;
        evaluated.flag = argument.flag;
        if (argument.value) evaluated.value = evaluate(*argument.value, scope);
        arguments.push_back(std::move(evaluated));
    }
    return host_.callCommand(command.name, arguments);
}

}  // namespace hostsim::mel
