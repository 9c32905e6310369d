// Running statements: texts, control flow, declarations and procedures. Expressions are in
// expressions.cpp.
#include "mel/interpreter.h"

#include <new>

#include "mel/operators.h"

namespace hostsim::mel {
namespace {

const char* const kOutOfMemory = "out of memory: the statement is abandoned";

}  // namespace

Interpreter::Depth::Depth(Interpreter& interpreter) : depth_(interpreter.evaluationDepth_) {
    if (++depth_ > kMaxDepth) {
        --depth_;
        throw RunError("the procedures, statements and expressions in progress are more than " +
                       std::to_string(kMaxDepth) + " levels deep");
    }
}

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
    if (runDepth_ == 0) {
        statementsRun_ = 0;
        if (!host_.interruptRequested()) interruptReported_ = false;
    }
    const std::string outerSource = source_;
    source_ = options.sourceName;
    ++runDepth_;
    auto fail = [&](const std::string& where, const std::string& message) {
        host_.reportError(where + ": " + message);
        outcome.ok = false;
        outcome.last = Value();
    };
    // a text may call a procedure it defines further down
    for (const Statement& statement : statements) {
        if (statement.kind != Statement::Kind::procedure) continue;
        try {
            define(statement.procedure);
        } catch (const RunError& error) {
            fail(describeLocation(source_, statement.at), error.what());
        }
    }
    for (const Statement& statement : statements) {
        if (host_.quitting()) break;
        if (statement.kind == Statement::Kind::procedure) continue;
        try {
            Frame frame{scope, Value(), Value()};
            execute(statement, frame);
            const bool simple = statement.kind == Statement::Kind::command ||
                                statement.kind == Statement::Kind::expression ||
                                statement.kind == Statement::Kind::declare;
            outcome.last = simple ? std::move(frame.value) : Value();
            const bool call = statement.kind == Statement::Kind::command ||
                              (statement.kind == Statement::Kind::expression &&
                               statement.value->kind == Expr::Kind::command);
            if (options.reportResults && call && !outcome.last.isNone())
                host_.reportResult(outcome.last);
        } catch (const RunError& error) {
            fail(error.where.empty() ? describeLocation(source_, statement.at) : error.where,
                 error.what());
        } catch (const ReportedFailure&) {
            outcome.ok = false;
            outcome.last = Value();
        } catch (const Interrupted& interrupted) {
            // reported once, by the innermost text; the texts around it stop quietly
            if (!interruptReported_)
                host_.reportError(interrupted.where + ": interrupted by Ctrl-C.");
            interruptReported_ = true;
            outcome.ok = false;
            outcome.interrupted = true;
            outcome.last = Value();
            break;
        } catch (const std::bad_alloc&) {
            // what the statement held is freed on the way here, so the session goes on
            fail(describeLocation(source_, statement.at), std::string(kOutOfMemory) + ".");
        }
        if (!outcome.ok && options.stopAtFailure) break;
    }
    --runDepth_;
    source_ = outerSource;
    return outcome;
}

void Interpreter::checkpoint(const Statement& statement) {
    if (limits_.statements != 0 && ++statementsRun_ > limits_.statements)
        throw RunError("more than " + std::to_string(limits_.statements) +
                       " statements ran: the limit of this session");
    if (host_.interruptRequested()) throw Interrupted(describeLocation(source_, statement.at));
}

Interpreter::Flow Interpreter::execute(const Statement& statement, Frame& frame) {
    const Depth depth(*this);
    checkpoint(statement);
    try {
        switch (statement.kind) {
            case Statement::Kind::declare:
                frame.value = declare(statement, frame.scope);
                return Flow::next;
            case Statement::Kind::expression:
                frame.value = evaluate(*statement.value, frame.scope);
                return Flow::next;
            case Statement::Kind::command:
                frame.value = call(statement.command, frame.scope);
                return Flow::next;
            case Statement::Kind::block:
                for (const Statement& inner : statement.body) {
                    const Flow flow = execute(inner, frame);
                    if (flow != Flow::next) return flow;
                }
                return Flow::next;
            case Statement::Kind::ifElse:
                if (truth(evaluate(*statement.value, frame.scope)))
                    return execute(*statement.then, frame);
                return statement.otherwise ? execute(*statement.otherwise, frame) : Flow::next;
            case Statement::Kind::forLoop:
            case Statement::Kind::forIn:
            case Statement::Kind::whileLoop:
            case Statement::Kind::doWhile:
                return loop(statement, frame);
            case Statement::Kind::switchCase:
                return switchOver(statement, frame);
            case Statement::Kind::breakLoop:
                return Flow::breakLoop;
            case Statement::Kind::continueLoop:
                return Flow::continueLoop;
            case Statement::Kind::returnValue:
                frame.returned =
                    statement.value ? evaluate(*statement.value, frame.scope) : Value();
                return Flow::returned;
            case Statement::Kind::procedure:
                return Flow::next;  // defined before the text ran
        }
    } catch (RunError& error) {
        if (error.where.empty()) error.where = describeLocation(source_, statement.at);
        throw;
    } catch (Interrupted& interrupted) {
        // a long command that stopped between slices of its work
        if (interrupted.where.empty()) interrupted.where = describeLocation(source_, statement.at);
        throw;
    }
    return Flow::next;
}

Interpreter::Flow Interpreter::loop(const Statement& statement, Frame& frame) {
    Scope& scope = frame.scope;
    if (statement.kind == Statement::Kind::forIn) {
        const Value list = evaluate(*statement.value, scope);
        if (list.type() != Value::Type::array)
            throw RunError("for ($" + statement.loopVariable + " in ...) needs an array, not " +
                           describeValue(list));
        for (const Value& each : list.elements()) {
            assign(statement.loopVariable, each, scope);
            const Flow flow = execute(*statement.then, frame);
            if (flow == Flow::breakLoop) break;
            if (flow == Flow::returned) return flow;
        }
        return Flow::next;
    }
    for (const ExprPtr& init : statement.init) evaluate(*init, scope);
    for (bool first = true;; first = false) {
        const bool tested = statement.kind != Statement::Kind::doWhile || !first;
        if (tested && statement.value && !truth(evaluate(*statement.value, scope))) break;
        const Flow flow = execute(*statement.then, frame);
        if (flow == Flow::breakLoop) break;
        if (flow == Flow::returned) return flow;
        for (const ExprPtr& step : statement.step) evaluate(*step, scope);
    }
    return Flow::next;
}

Interpreter::Flow Interpreter::switchOver(const Statement& statement, Frame& frame) {
    const Value subject = evaluate(*statement.value, frame.scope);
    const SwitchCase* chosen = nullptr;
    for (const SwitchCase& label : statement.cases)
        if (label.value &&
            operate("==", subject, evaluate(*label.value, frame.scope)).asInt() != 0) {
            chosen = &label;
            break;
        }
    for (const SwitchCase& label : statement.cases)
        if (chosen == nullptr && !label.value) chosen = &label;
    if (chosen == nullptr) return Flow::next;
    for (std::size_t n = chosen->first; n < statement.body.size(); ++n) {
        const Flow flow = execute(statement.body[n], frame);
        if (flow == Flow::breakLoop) return Flow::next;
        if (flow != Flow::next) return flow;
    }
    return Flow::next;
}

Value Interpreter::declare(const Statement& statement, Scope& scope) {
    Value last;
    for (const Declaration& declaration : statement.declarations) {
        const std::string& name = declaration.name;
        Value initial;
        if (declaration.array) {
            std::vector<Value> elements;
            if (declaration.size) {
                const int size = evaluate(*declaration.size, scope).asInt();
                if (size < 0)
                    throw RunError("$" + name + " cannot hold " + std::to_string(size) +
                                   " elements");
                checkArraySize(static_cast<std::size_t>(size));
                elements.assign(static_cast<std::size_t>(size), zeroOf(statement.type));
            }
            if (declaration.initialValue) {
                Value given = evaluate(*declaration.initialValue, scope);
                if (given.type() != Value::Type::array)
                    throw RunError("$" + name + " is an array: it takes an array, not " +
                                   describeValue(given));
                elements = std::move(given.elements());
            }
            initial = Value::ofArray(std::move(elements), statement.type);
        } else {
            initial = declaration.initialValue ? evaluate(*declaration.initialValue, scope)
                                               : zeroOf(statement.type);
            if (initial.type() == Value::Type::array)
                throw RunError("cannot assign " + initial.typeDescription() + " to $" + name +
                               " of type " + Value::typeName(statement.type));
            initial = initial.convertedTo(statement.type);
        }
        if (statement.global) {
            auto existing = globals_.find(name);
            if (existing != globals_.end() &&
                existing->second.typeDescription() != initial.typeDescription())
                throw RunError("$" + name + " is already declared as a global " +
                               existing->second.typeDescription());
            if (existing == globals_.end() || declaration.initialValue || declaration.size)
                globals_[name] = std::move(initial);
            scope.globals.insert(name);
            last = globals_[name];
        } else {
            scope.globals.erase(name);
            last = scope.locals[name] = std::move(initial);
        }
    }
    return last;
}

void Interpreter::define(const std::shared_ptr<const Procedure>& procedure) {
    if (host_.isCommand(procedure->name) || isOwnCommand(procedure->name))
        throw RunError(procedure->name + " is a command: a procedure cannot take its name.");
    procedures_[procedure->name] = Defined{procedure, source_};
}

std::vector<std::string> Interpreter::procedureNames() const {
    std::vector<std::string> names;
    for (const auto& entry : procedures_) names.push_back(entry.first);
    return names;
}

Value Interpreter::callProcedure(const Defined& defined, std::vector<CallArgument>& arguments) {
    const Procedure& procedure = *defined.procedure;
    for (const CallArgument& argument : arguments)
        if (argument.isFlag)
            throw RunError("proc " + procedure.name + " takes no flags, and -" + argument.flag +
                           " is one.");
    if (arguments.size() != procedure.parameters.size())
        throw RunError("Wrong number of arguments on call to " + procedure.name + ": it takes " +
                       std::to_string(procedure.parameters.size()) + ", " +
                       std::to_string(arguments.size()) + " given.");
    Scope local;
    for (std::size_t n = 0; n < arguments.size(); ++n) {
        const Parameter& parameter = procedure.parameters[n];
        Value& given = arguments[n].value;
        if (parameter.array != (given.type() == Value::Type::array))
            throw RunError("$" + parameter.name + " of " + procedure.name + " takes " +
                           (parameter.array ? "an array" : "one value") + ", not " +
                           describeValue(given));
        local.locals[parameter.name] =
            parameter.array ? Value::ofArray(std::move(given.elements()), parameter.type)
                            : given.convertedTo(parameter.type);
    }
    // kept alive while it runs, even if it defines itself again
    const std::shared_ptr<const Procedure> running = defined.procedure;
    struct Source {
        Source(std::string& current, const std::string& now) : current_(current), outer_(current) {
            current_ = now;
        }
        ~Source() { current_ = outer_; }
        std::string& current_;
        std::string outer_;
    } source(source_, defined.source);
    Frame frame{local, Value(), Value()};
    for (const Statement& statement : procedure.body)
        if (execute(statement, frame) == Flow::returned) break;
    if (procedure.returnType == Value::Type::none) return Value();
    Value& result = frame.returned;
    if (procedure.returnsArray) {
        if (result.isNone()) return Value::ofArray({}, procedure.returnType);
        if (result.type() != Value::Type::array)
            throw RunError("proc " + procedure.name + " returns an array, not a " +
                           result.typeDescription());
        return Value::ofArray(std::move(result.elements()), procedure.returnType);
    }
    if (result.type() == Value::Type::array)
        throw RunError("proc " + procedure.name + " returns one " +
                       Value::typeName(procedure.returnType) + ", not an array");
    return result.isNone() ? zeroOf(procedure.returnType)
                           : result.convertedTo(procedure.returnType);
}

}  // namespace hostsim::mel
