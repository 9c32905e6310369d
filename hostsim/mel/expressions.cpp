// Evaluating expressions: variables and array elements, operators, assignments, and calls of
// commands and procedures.
#include <algorithm>

#include "mel/interpreter.h"
#include "mel/operators.h"

namespace hostsim::mel {
Value Interpreter::evaluate(const Expr& expr, Scope& scope) {
    const Depth depth(*this);
    switch (expr.kind) {
        case Expr::Kind::literal:
            return expr.literal;
        case Expr::Kind::variable:
            return variable(expr.name, scope);
        case Expr::Kind::index:
            return element(expr, scope);
        case Expr::Kind::unary: {
            const Value operand = evaluate(*expr.left, scope);
            if (expr.op == "!") return Value::ofInt(truth(operand) ? 0 : 1);
            if (operand.type() == Value::Type::integer)
                return Value::ofInt(wrapInt(-static_cast<long long>(operand.asInt())));
            if (!operand.isNumber()) throw RunError("only numbers can be negated");
            return Value::ofReal(-operand.asReal());
        }
        case Expr::Kind::binary: {
            if (expr.op == "&&" || expr.op == "||") {
                const bool left = truth(evaluate(*expr.left, scope));
                if (left == (expr.op == "||")) return Value::ofInt(left ? 1 : 0);
                return Value::ofInt(truth(evaluate(*expr.right, scope)) ? 1 : 0);
            }
            const Value left = evaluate(*expr.left, scope);
            const Value right = evaluate(*expr.right, scope);
            if (expr.op == "+") return concatenated(left, right);
            return operate(expr.op, left, right);
        }
        case Expr::Kind::conditional:
            return truth(evaluate(*expr.left, scope)) ? evaluate(*expr.right, scope)
                                                      : evaluate(*expr.otherwise, scope);
        case Expr::Kind::assign: {
            Value value = evaluate(*expr.right, scope);
            if (expr.op != "=") {
                const Value current = evaluate(*expr.left, scope);
                const std::string op(1, expr.op[0]);
                value = op == "+" ? concatenated(current, value) : operate(op, current, value);
            }
            return store(*expr.left, std::move(value), scope);
        }
        case Expr::Kind::step:
            return step(expr, scope);
        case Expr::Kind::command:
            return call(*expr.command, scope);
        case Expr::Kind::array: {
            std::vector<Value> elements;
            for (const ExprPtr& each : expr.elements) {
                Value value = evaluate(*each, scope);
                if (value.type() == Value::Type::array)
                    throw RunError("an array cannot hold another array");
                elements.push_back(std::move(value));
            }
            checkArraySize(elements.size());
            return Value::ofArray(std::move(elements));
        }
    }
    return Value();
}

Value Interpreter::concatenated(const Value& left, const Value& right) const {
    if (limits_.textBytes != 0 &&
        (left.type() == Value::Type::string || right.type() == Value::Type::string) &&
        left.text().size() + right.text().size() > limits_.textBytes)
        throw RunError("a text longer than " + std::to_string(limits_.textBytes) +
                       " bytes: the limit of this session");
    return operate("+", left, right);
}

Value Interpreter::element(const Expr& expr, Scope& scope) {
    const int index = evaluate(*expr.right, scope).asInt();
    // an array variable is read where it is, not copied for one element
    Value copy;
    const Value& list = expr.left->kind == Expr::Kind::variable
                            ? variable(expr.left->name, scope)
                            : (copy = evaluate(*expr.left, scope));
    if (list.type() != Value::Type::array)
        throw RunError("[" + std::to_string(index) + "] needs an array, not " +
                       describeValue(list));
    if (index < 0) throw RunError("array index " + std::to_string(index) + " is out of range");
    // MEL reads past the end as the element type's zero
    if (static_cast<std::size_t>(index) >= list.elements().size())
        return zeroOf(list.elementType());
    return list.elements()[static_cast<std::size_t>(index)];
}

Value Interpreter::store(const Expr& target, Value value, Scope& scope) {
    if (target.kind == Expr::Kind::variable) {
        assign(target.name, value, scope);
        return variable(target.name, scope);
    }
    if (target.left->kind != Expr::Kind::variable)
        throw RunError("only an element of an array variable takes a value");
    const std::string& name = target.left->name;
    const int index = evaluate(*target.right, scope).asInt();
    if (value.type() == Value::Type::array)
        throw RunError("$" + name + "[" + std::to_string(index) +
                       "] takes one value, not an array");
    if (findVariable(name, scope) == nullptr)
        assign(name, Value::ofArray({}, value.isNone() ? Value::Type::string : value.type()),
               scope);
    Value& list = variable(name, scope);
    if (list.type() != Value::Type::array) throw RunError("$" + name + " is not an array");
    if (index < 0) throw RunError("array index " + std::to_string(index) + " is out of range");
    const std::size_t at = static_cast<std::size_t>(index);
    std::vector<Value>& elements = list.elements();
    if (at >= elements.size()) {
        checkArraySize(at + 1);
        elements.resize(at + 1, zeroOf(list.elementType()));
    }
    elements[at] = value.convertedTo(list.elementType());
    return elements[at];
}

Value Interpreter::step(const Expr& expr, Scope& scope) {
    const Value current = evaluate(*expr.left, scope);
    if (!current.isNumber())
        throw RunError("'" + expr.op + "' steps a number, not " + describeValue(current));
    const Value next = operate(expr.op == "++" ? "+" : "-", current, Value::ofInt(1));
    const Value stored = store(*expr.left, next, scope);
    return expr.prefix ? stored : current;
}

void Interpreter::checkArraySize(std::size_t size) const {
    if (size > limits_.arrayElements)
        throw RunError("an array of more than " + std::to_string(limits_.arrayElements) +
                       " elements");
}

Value* Interpreter::findVariable(const std::string& name, Scope& scope) {
    if (scope.globals.count(name) != 0) return &globals_[name];
    auto local = scope.locals.find(name);
    return local == scope.locals.end() ? nullptr : &local->second;
}

Value& Interpreter::variable(const std::string& name, Scope& scope) {
    Value* found = findVariable(name, scope);
    if (found == nullptr) throw RunError("$" + name + " is an undeclared variable.");
    return *found;
}

void Interpreter::assign(const std::string& name, const Value& value, Scope& scope) {
    Value* target = findVariable(name, scope);
    if (target == nullptr) {
        // MEL declares a variable at its first assignment, with the value's type
        scope.locals[name] = value.isNone() ? Value::ofString("") : value.convertedTo(value.type());
        return;
    }
    if (target->type() == Value::Type::array || value.type() == Value::Type::array) {
        if (target->type() != value.type())
            throw RunError("cannot assign " + value.typeDescription() + " to $" + name +
                           " of type " + target->typeDescription());
        *target = Value::ofArray(value.elements(), target->elementType());
        return;
    }
    *target = value.convertedTo(target->type());
}

const std::vector<std::string>& Interpreter::ownCommands() {
    static const std::vector<std::string> names = {"clear", "exists", "size", "whatIs"};
    return names;
}

bool Interpreter::isOwnCommand(const std::string& name) {
    const auto& names = ownCommands();
    return std::find(names.begin(), names.end(), name) != names.end();
}

Value Interpreter::call(const CommandCall& command, Scope& scope) {
    Value result;
    if (callOwn(command, scope, result)) return result;
    std::vector<CallArgument> arguments;
    arguments.reserve(command.arguments.size());
    for (const Argument& argument : command.arguments) {
        CallArgument evaluated;
        evaluated.isFlag = argument.isFlag;
        evaluated.flag = argument.flag;
        if (argument.value) evaluated.value = evaluate(*argument.value, scope);
        arguments.push_back(std::move(evaluated));
    }
    const auto procedure = procedures_.find(command.name);
    if (procedure != procedures_.end() && !host_.isCommand(command.name)) {
        const Depth depth(*this);
        const Defined defined = procedure->second;  // the table may change while it runs
        return callProcedure(defined, arguments);
    }
    return host_.callCommand(command.name, arguments);
}

// size, clear, exists and whatIs: they look at variables and procedures, which only the
// interpreter knows.
bool Interpreter::callOwn(const CommandCall& command, Scope& scope, Value& result) {
    if (!isOwnCommand(command.name)) return false;
    const std::string& name = command.name;
    if (command.arguments.size() != 1 || command.arguments.front().isFlag)
        throw RunError(name + " takes one value.");
    const Expr& argument = *command.arguments.front().value;
    if (name == "size" || name == "clear") {
        // the variable itself: no copy of a large array for its size
        Value copy;
        Value& value = argument.kind == Expr::Kind::variable ? variable(argument.name, scope)
                                                             : (copy = evaluate(argument, scope));
        if (name == "clear") {
            if (argument.kind != Expr::Kind::variable || value.type() != Value::Type::array)
                throw RunError("clear takes an array variable.");
            value.elements().clear();
            result = Value();
        } else if (value.type() == Value::Type::array) {
            result = Value::ofInt(static_cast<int>(value.elements().size()));
        } else if (value.type() == Value::Type::string) {
            result = Value::ofInt(static_cast<int>(value.text().size()));
        } else {
            throw RunError("size takes an array or a string, not " + describeValue(value));
        }
        return true;
    }
    const std::string word = evaluate(argument, scope).text();
    const auto procedure = procedures_.find(word);
    const bool isCommand = host_.isCommand(word) || isOwnCommand(word);
    if (name == "exists") {
        result = Value::ofInt(isCommand || procedure != procedures_.end() ? 1 : 0);
        return true;
    }
    if (!word.empty() && word[0] == '$') {
        const Value* found = findVariable(word.substr(1), scope);
        result = Value::ofString(found ? found->typeDescription() + " variable" : "Unknown");
    } else if (isCommand) {
        result = Value::ofString("Command");
    } else if (procedure != procedures_.end()) {
        const std::string& source = procedure->second.source;
        result = Value::ofString(source.empty() ? "Mel procedure entered interactively."
                                                : "Mel procedure found in: " + source);
    } else {
        result = Value::ofString("Unknown");
    }
    return true;
}

}  // namespace hostsim::mel
