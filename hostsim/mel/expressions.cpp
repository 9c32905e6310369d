// Evaluating expressions: variables and array elements, operators, assignments, and calls of
// commands and procedures.
#include "mel/interpreter.h"
#include "mel/operators.h"

namespace hostsim::mel {

// An error names the innermost expression that failed: the variable, the operator, the
// command's name, not the statement's first word.
Value Interpreter::evaluate(const Expr& expr, Frame& frame) {
    const Depth depth(*this);
    try {
        switch (expr.kind) {
            case Expr::Kind::literal:
                return expr.literal;
            case Expr::Kind::variable:
                return variable(expr, frame);
            case Expr::Kind::index:
                return element(expr, frame);
            case Expr::Kind::unary:
                return unary(expr, frame);
            case Expr::Kind::binary:
                return binary(expr, frame);
            case Expr::Kind::conditional:
                return test(*expr.left, frame) ? evaluate(*expr.right, frame)
                                               : evaluate(*expr.otherwise, frame);
            case Expr::Kind::assign:
                return assignment(expr, frame, true);
            case Expr::Kind::step:
                return step(expr, frame);
            case Expr::Kind::command:
                return call(*expr.command, frame);
            case Expr::Kind::array:
                return array(expr, frame);
        }
        return Value();
    } catch (RunError& error) {
        if (error.where.empty()) error.where = describeLocation(*source_, expr.at);
        throw;
    }
}

// (each kind with values of its own to hold has a function of its own, so that evaluate's
// frame, which each level of a deep recursion keeps, stays small)
Value Interpreter::unary(const Expr& expr, Frame& frame) {
    const Value operand = evaluate(*expr.left, frame);
    if (expr.op == Op::logicalNot) return Value::ofInt(truth(operand) ? 0 : 1);
    if (operand.type() == Value::Type::integer)
        return Value::ofInt(wrapInt(-static_cast<long long>(operand.asInt())));
    if (!operand.isNumber()) throw RunError("only numbers can be negated");
    return Value::ofReal(-operand.asReal());
}

Value Interpreter::array(const Expr& expr, Frame& frame) {
    std::vector<Value> elements;
    elements.reserve(expr.elements.size());
    for (const ExprPtr& each : expr.elements) {
        Value value = evaluate(*each, frame);
        if (value.type() == Value::Type::array)
            throw RunError("an array cannot hold another array");
        elements.push_back(std::move(value));
    }
    checkArraySize(elements.size());
    return Value::ofArray(std::move(elements));
}

// It calls nothing, so costs no more than its reads: a variable of a text whose slots are not
// bound to where its names now live is left to the walk, which binds them.
bool Interpreter::intOfLeaves(const Expr& expr, Frame& frame, int& value) {
    const auto leaf = [&](const Expr& operand, int& number) {
        const Value* found = &operand.literal;
        if (operand.kind == Expr::Kind::variable) {
            if (frame.unbound()) return false;
            found = frame.slots[static_cast<std::size_t>(operand.slot)].home;
        }
        if (found == nullptr || found->type() != Value::Type::integer) return false;
        number = found->asInt();
        return true;
    };
    int a = 0, b = 0;
    return leaf(*expr.left, a) && leaf(*expr.right, b) && intOperation(expr.op, a, b, value);
}

bool Interpreter::intBinary(const Expr& expr, Frame& frame, int& value) {
    if (!expr.changesNothing) return intOfCalls(expr, frame, value);  // (nothing else in the lane)
    int a = 0, b = 0;
    return intValue(*expr.left, frame, a) && intValue(*expr.right, frame, b) &&
           intOperation(expr.op, a, b, value);
}

bool Interpreter::truthOf(const Expr& expr, Frame& frame) {
    return truth(evaluate(expr, frame));
}

void Interpreter::run(const Expr& expr, Frame& frame) {
    int before = 0;
    if (expr.kind == Expr::Kind::step && stepsAnIntInPlace(expr, frame, before)) return;
    if (expr.kind != Expr::Kind::assign) {
        evaluate(expr, frame);
        return;
    }
    const Depth depth(*this);
    assignment(expr, frame, false);
}

Value Interpreter::binary(const Expr& expr, Frame& frame) {
    if (expr.op == Op::andAlso || expr.op == Op::orElse) {
        const bool left = test(*expr.left, frame);
        if (left == (expr.op == Op::orElse)) return Value::ofInt(left ? 1 : 0);
        return Value::ofInt(test(*expr.right, frame) ? 1 : 0);
    }
    int sum = 0;
    // the commonest case; one with calls is left to its calls, which take the int lane inside
    if (expr.changesNothing && intValue(expr, frame, sum)) return Value::ofInt(sum);
    // a variable or a literal is read where it stands, the left one unless the right side could
    // change it first; anything else is evaluated straight into its own value
    const bool leftInPlace = isLeaf(*expr.left) && expr.right->changesNothing;
    Value spareLeft = leftInPlace ? Value() : evaluate(*expr.left, frame);
    const Value& left = leftInPlace ? leaf(*expr.left, frame) : spareLeft;
    const bool rightInPlace = isLeaf(*expr.right);
    Value spareRight = rightInPlace ? Value() : evaluate(*expr.right, frame);
    const Value& right = rightInPlace ? leaf(*expr.right, frame) : spareRight;
    // ints from calls, which the int lane does not make
    if (left.type() == Value::Type::integer && right.type() == Value::Type::integer &&
        intOperation(expr.op, left.asInt(), right.asInt(), sum))
        return Value::ofInt(sum);
    if (!joinsTexts(expr.op, left, right)) return operate(expr.op, left, right);
    if (&left == &spareLeft && left.type() == Value::Type::string) {
        // the left side is a temporary: it grows in place
        spareLeft.appendText(right);
        return spareLeft;
    }
    return operate(expr.op, left, right);
}

// '+' that joins texts, checked against the session's bound before it is built.
bool Interpreter::joinsTexts(Op op, const Value& left, const Value& right) const {
    const bool joins =
        op == Op::add &&
        (left.type() == Value::Type::string || right.type() == Value::Type::string) &&
        left.type() != Value::Type::array && right.type() != Value::Type::array;
    if (joins) checkTextSize(left.textSize() + right.textSize());
    return joins;
}

void Interpreter::checkTextSize(std::size_t size) const {
    if (limits_.textBytes != 0 && size > limits_.textBytes)
        throw RunError("a text longer than " + std::to_string(limits_.textBytes) +
                       " bytes: the limit of this session");
}

Value Interpreter::assignment(const Expr& expr, Frame& frame, bool keepValue) {
    if (appendInPlace(expr, frame)) return keepValue ? variable(*expr.left, frame) : Value();
    if (expr.left->kind == Expr::Kind::variable) {
        // an int variable given an int: no Value made on the way
        Value* target = findVariable(expr.left->slot, frame);
        int right = 0;
        if (target != nullptr && target->type() == Value::Type::integer &&
            isIntAssignment(expr.op) && intValue(*expr.right, frame, right)) {
            *target = Value::ofInt(intAssigned(expr.op, target->asInt(), right));
            return keepValue ? *target : Value();
        }
    }
    Value value = evaluate(*expr.right, frame);
    if (expr.op != Op::assign) {
        const Op op = arithmeticOf(expr.op);
        Value* target = expr.left->kind == Expr::Kind::variable
                            ? findVariable(expr.left->slot, frame)
                            : nullptr;
        if (op == Op::add && target != nullptr && target->type() == Value::Type::string &&
            value.type() != Value::Type::array) {
            // $t += ...: the right side has been evaluated, as without the shortcut
            checkTextSize(target->textSize() + value.textSize());
            target->appendText(value);
            return keepValue ? *target : Value();
        }
        const Value current = evaluate(*expr.left, frame);
        joinsTexts(op, current, value);
        value = operate(op, current, value);
    }
    return store(*expr.left, std::move(value), frame, keepValue);
}

// "$t = $t + a + b" on a string $t: a and b are appended to $t where it is, so that a text
// built a piece at a time costs its length, not its length squared.
bool Interpreter::appendInPlace(const Expr& expr, Frame& frame) {
    if (!expr.appendsToItself) return false;
    Value* target = findVariable(expr.left->slot, frame);
    if (target == nullptr || target->type() != Value::Type::string) return false;
    const Expr* sum = expr.right.get();
    if (sum->left->kind == Expr::Kind::variable) {
        // one term: the common case, with no list of terms
        Value tail = evaluate(*sum->right, frame);
        if (tail.type() == Value::Type::array) return false;
        checkTextSize(target->textSize() + tail.textSize());
        target->appendText(tail);
        return true;
    }
    std::vector<const Expr*> terms;
    for (; sum->kind == Expr::Kind::binary && sum->op == Op::add; sum = sum->left.get())
        terms.push_back(sum->right.get());
    std::vector<Value> tails;
    std::size_t size = target->textSize();
    for (auto term = terms.rbegin(); term != terms.rend(); ++term) {
        tails.push_back(evaluate(**term, frame));
        if (tails.back().type() == Value::Type::array) return false;
        size += tails.back().textSize();
    }
    checkTextSize(size);
    for (const Value& tail : tails) target->appendText(tail);
    return true;
}

Value Interpreter::element(const Expr& expr, Frame& frame) {
    const int index = evaluate(*expr.right, frame).asInt();
    // an array variable is read where it is, not copied for one element
    Value copy;
    const Value& list = expr.left->kind == Expr::Kind::variable
                            ? variable(*expr.left, frame)
                            : (copy = evaluate(*expr.left, frame));
    if (list.type() != Value::Type::array)
        throw RunError("[" + std::to_string(index) + "] needs an array, not " +
                       describeValue(list));
    if (index < 0) throw RunError("array index " + std::to_string(index) + " is out of range");
    // MEL reads past the end as the element type's zero
    if (static_cast<std::size_t>(index) >= list.size()) return zeroOf(list.elementType());
    return list.at(static_cast<std::size_t>(index));
}

Value Interpreter::store(const Expr& target, Value value, Frame& frame, bool keepValue) {
    if (target.kind == Expr::Kind::variable) {
        assign(target.slot, std::move(value), frame);
        return keepValue ? variable(target, frame) : Value();
    }
    if (target.left->kind != Expr::Kind::variable)
        throw RunError("only an element of an array variable takes a value");
    const Expr& array = *target.left;
    const std::string& name = array.name;
    const int index = evaluate(*target.right, frame).asInt();
    if (value.type() == Value::Type::array)
        throw RunError("$" + name + "[" + std::to_string(index) +
                       "] takes one value, not an array");
    if (findVariable(array.slot, frame) == nullptr)
        assign(array.slot, Value::emptyArray(value.isNone() ? Value::Type::string : value.type()),
               frame);
    Value& list = variable(array, frame);
    if (list.type() != Value::Type::array) throw RunError("$" + name + " is not an array");
    if (index < 0) throw RunError("array index " + std::to_string(index) + " is out of range");
    const std::size_t at = static_cast<std::size_t>(index);
    if (at >= list.size()) checkArraySize(at + 1);
    list.set(at, value);
    return keepValue ? list.at(at) : Value();
}

bool Interpreter::stepsAnIntInPlace(const Expr& expr, Frame& frame, int& before) {
    if (expr.left->kind != Expr::Kind::variable) return false;
    Value* target = findVariable(expr.left->slot, frame);
    if (target == nullptr || target->type() != Value::Type::integer) return false;
    before = target->asInt();
    *target = Value::ofInt(intStepped(expr.op, before));
    return true;
}

Value Interpreter::step(const Expr& expr, Frame& frame) {
    int before = 0;
    if (stepsAnIntInPlace(expr, frame, before))
        return expr.prefix ? variable(*expr.left, frame) : Value::ofInt(before);
    const Value current = evaluate(*expr.left, frame);
    if (!current.isNumber())
        throw RunError(std::string("'") + spellingOf(expr.op) + "' steps a number, not " +
                       describeValue(current));
    const Value next = operate(arithmeticOf(expr.op), current, Value::ofInt(1));
    const Value stored = store(*expr.left, next, frame);
    return expr.prefix ? stored : current;
}

void Interpreter::checkArraySize(std::size_t size) const {
    if (size > limits_.arrayElements)
        throw RunError("an array of more than " + std::to_string(limits_.arrayElements) +
                       " elements");
}

// A name known only as the program runs (whatIs "$name").
Value* Interpreter::findVariable(const std::string& name, Frame& frame) {
    for (std::size_t n = 0; n < frame.names.size(); ++n)
        if (frame.names[n] == name) return findVariable(static_cast<int>(n), frame);
    if (frame.scope == nullptr) return nullptr;
    if (frame.scope->globals.count(name) != 0) return &globals_[name];
    const auto local = frame.scope->locals.find(name);
    return local == frame.scope->locals.end() ? nullptr : &local->second;
}

Value& Interpreter::variable(const Expr& expr, Frame& frame) {
    Value* found = findVariable(expr.slot, frame);
    if (found == nullptr) {
        // also where it is read without an evaluation of its own (an operand)
        RunError undeclared("$" + expr.name + " is an undeclared variable.");
        undeclared.where = describeLocation(*source_, expr.at);
        throw undeclared;
    }
    return *found;
}

void Interpreter::assign(int slot, Value value, Frame& frame) {
    Value* target = findVariable(slot, frame);
    if (target != nullptr && target->type() == value.type() && value.type() != Value::Type::array) {
        *target = std::move(value);
        return;
    }
    if (target == nullptr) {
        // MEL declares a variable at its first assignment, with the value's type
        declareLocal(slot, frame) = value.isNone() ? Value::ofString("") : std::move(value);
        return;
    }
    if (target->type() == Value::Type::array || value.type() == Value::Type::array) {
        if (target->type() != value.type())
            throw RunError("cannot assign " + value.typeDescription() + " to $" +
                           frame.names[static_cast<std::size_t>(slot)] + " of type " +
                           target->typeDescription());
        *target = value.elementType() == target->elementType()
                      ? std::move(value)
                      : Value::ofArray(value.elements(), target->elementType());
        return;
    }
    *target = std::move(value).convertedTo(target->type());
}

void Interpreter::lookUpProcedure(const CommandCall& command) {
    const auto found = procedures_.find(command.name);
    command.procedure =
        found != procedures_.end() && !host_.isCommand(command.name) ? &found->second : nullptr;
    command.onInts = CommandCall::OnInts::unknown;
    command.proceduresSeen = proceduresVersion_;
    command.commandsSeen = host_.commandsVersion();
}

Value Interpreter::callHost(const CommandCall& command, Frame& frame) {
    std::vector<CallArgument> arguments;
    arguments.reserve(command.arguments.size());
    for (const Argument& argument : command.arguments) {
        CallArgument evaluated;
        evaluated.isFlag = argument.isFlag;
        evaluated.flag = argument.flag;
        if (argument.value) evaluated.value = evaluate(*argument.value, frame);
        arguments.push_back(std::move(evaluated));
    }
    return host_.callCommand(command.name, arguments);
}

// size, clear, exists and whatIs: they look at variables and procedures, which only the
// interpreter knows.
Value Interpreter::callOwn(const CommandCall& command, Frame& frame) {
    const std::string& name = command.name;
    if (command.arguments.size() != 1 || command.arguments.front().isFlag)
        throw RunError(name + " takes one value.");
    const Expr& argument = *command.arguments.front().value;
    if (command.own == OwnCommand::size || command.own == OwnCommand::clear) {
        // the variable itself: no copy of a large array for its size
        Value copy;
        Value& value = argument.kind == Expr::Kind::variable ? variable(argument, frame)
                                                             : (copy = evaluate(argument, frame));
        if (command.own == OwnCommand::clear) {
            if (argument.kind != Expr::Kind::variable || value.type() != Value::Type::array)
                throw RunError("clear takes an array variable.");
            value.clear();
            return Value();
        }
        if (value.type() == Value::Type::array) return Value::ofInt(static_cast<int>(value.size()));
        if (value.type() == Value::Type::string)
            return Value::ofInt(static_cast<int>(value.string().size()));
        throw RunError("size takes an array or a string, not " + describeValue(value));
    }
    const std::string word = evaluate(argument, frame).text();
    const auto procedure = procedures_.find(word);
    const bool isCommand = host_.isCommand(word) || isOwnCommand(word);
    if (command.own == OwnCommand::exists)
        return Value::ofInt(isCommand || procedure != procedures_.end() ? 1 : 0);
    if (!word.empty() && word[0] == '$') {
        const Value* found = findVariable(word.substr(1), frame);
        return Value::ofString(found ? found->typeDescription() + " variable" : "Unknown");
    }
    if (isCommand) return Value::ofString("Command");
    if (procedure != procedures_.end()) {
        const std::string& source = procedure->second->source;
        return Value::ofString(source.empty() ? "Mel procedure entered interactively."
                                              : "Mel procedure found in: " + source);
    }
    return Value::ofString("Unknown");
}

}  // namespace hostsim::mel
