// The machine: one loop that runs compiled MEL over a frame's variables and temporaries.
#include <cmath>

#include "mel/call_checks.h"
#include "mel/compiled.h"
#include "mel/interpreter.h"
#include "mel/operators.h"

namespace hostsim::mel {
namespace {

// Two numbers' arithmetic or comparison, worked out in `out`: false for what the general
// operator takes (strings, arrays, an int division by zero, which fails there).
inline bool numeric(Op op, const Value& left, const Value& right, Value& out) {
    const Value::Type a = left.type(), b = right.type();
    if (a == Value::Type::integer && b == Value::Type::integer) {
        const long long x = left.intNumber(), y = right.intNumber();
        switch (op) {
            case Op::add:
                out.setInt(wrapInt(x + y));
                return true;
            case Op::subtract:
                out.setInt(wrapInt(x - y));
                return true;
            case Op::multiply:
                out.setInt(wrapInt(x * y));
                return true;
            case Op::divide:
                if (y == 0) return false;
                out.setInt(wrapInt(x / y));
                return true;
            case Op::modulo:
                if (y == 0) return false;
                out.setInt(wrapInt(x % y));
                return true;
            default:
                out.setInt(compare(op, x, y) ? 1 : 0);
                return true;
        }
    }
    double x = 0.0, y = 0.0;
    if (a == Value::Type::real)
        x = left.realNumber();
    else if (a == Value::Type::integer)
        x = left.intNumber();
    else
        return false;
    if (b == Value::Type::real)
        y = right.realNumber();
    else if (b == Value::Type::integer)
        y = right.intNumber();
    else
        return false;
    switch (op) {
        case Op::add:
            out.setReal(x + y);
            return true;
        case Op::subtract:
            out.setReal(x - y);
            return true;
        case Op::multiply:
            out.setReal(x * y);
            return true;
        case Op::divide:
            out.setReal(x / y);
            return true;
        case Op::modulo:
            out.setReal(std::fmod(x, y));
            return true;
        default:
            out.setInt(compare(op, x, y) ? 1 : 0);
            return true;
    }
}

// A condition's truth, a number's without a call.
inline bool truthOfValue(const Value& value) {
    if (value.type() == Value::Type::integer) return value.intNumber() != 0;
    if (value.type() == Value::Type::real) return value.realNumber() != 0.0;
    return truth(value);  // refuses it
}

}  // namespace

void Interpreter::operateSlowly(Op op, const Value& left, const Value& right, Value& out) {
    const bool joins =
        op == Op::add &&
        (left.type() == Value::Type::string || right.type() == Value::Type::string) &&
        left.type() != Value::Type::array && right.type() != Value::Type::array;
    if (joins) {
        checkTextSize(left.textSize() + right.textSize());
        if (&out == &left && left.type() == Value::Type::string) {
            out.appendText(right);  // a temporary grows where it is
            return;
        }
    }
    out = operate(op, left, right);
}

void Interpreter::undeclared(const Frame& frame, int slot, Location at) const {
    RunError error("$" + frame.names[static_cast<std::size_t>(slot)] +
                   " is an undeclared variable.");
    error.where = describeLocation(*source_, at);
    throw error;
}

void Interpreter::enterOneByOne(const Compiled& code, std::size_t pc, int base) {
    const auto first = code.entered.begin() + code.enteredFrom[pc];
    const auto last = code.entered.begin() + code.enteredFrom[pc + 1];
    for (auto entered = first; entered != last; ++entered) {
        try {
            if (base + entered->level > kMaxDepth) refuseDepth();
            if (entered->statement && ++statementsRun_ > statementLimit_) refuseStatement();
        } catch (RunError& error) {
            if (entered->caught)
                error.where = describeLocation(*source_, entered->catcher);
            else
                error.forCaller = true;
            throw;
        }
    }
}

Value Interpreter::runFrame(const Compiled& code, Frame& frame, int base) {
    Lent<Value> temporaries(temporaryStack_, static_cast<std::size_t>(code.temporaries));
    Value* const t = temporaries.places;
    std::copy(code.constants.begin(), code.constants.end(), t);
    struct Restore {
        int& depth;
        int outer;
        ~Restore() { depth = outer; }
    } restore{evaluationDepth_, evaluationDepth_};
    evaluationDepth_ = base;
    if (frame.unbound()) bindSlots(frame);
    return base + code.deepest > kMaxDepth ? runInstructions<true>(code, frame, t, base)
                                           : runInstructions<false>(code, frame, t, base);
}

template <bool nearTheLimit>
Value Interpreter::runInstructions(const Compiled& code, Frame& frame, Value* t, int base) {
    const Instruction* const program = code.code.data();
    const int constants = static_cast<int>(code.constants.size());
    const int room = kMaxDepth - base;
    std::size_t pc = 0;
    // an operand: a temporary, or a variable where it lives (`second`: the instruction's c)
    const auto read = [&](int operand, bool second) -> Value& {
        if (operand >= 0) return t[operand];
        const int slot = -operand - 1;
        Value* home = frame.slots[slot].home;
        if (home == nullptr)
            undeclared(frame, slot, second ? code.places[pc].c : code.places[pc].b);
        return *home;
    };
    // a variable's value, which must be declared (named by the instruction's b)
    const auto variable = [&](int slot) -> Value& {
        Value* home = frame.slots[slot].home;
        if (home == nullptr) undeclared(frame, slot, code.places[pc].b);
        return *home;
    };
    // what a store takes: a temporary's value moved, a variable's or a constant's copied
    const auto copied = [&](int operand) { return operand < constants; };
    try {
        for (;;) {
            const Instruction& in = program[pc];
            if ((nearTheLimit && in.deepest > room) ||
                (in.statements != 0 && statementsRun_ + in.statements > statementLimit_))
                enterOneByOne(code, pc, base);
            else
                statementsRun_ += in.statements;
            switch (in.code) {
                case Opcode::nop:
                    break;
                case Opcode::load:
                    t[in.a] = read(in.b, false);
                    break;
                case Opcode::move:
                    t[in.a] = std::move(t[in.b]);
                    break;
                case Opcode::arith: {
                    const Value& left = read(in.b, false);
                    const Value& right = read(in.c, true);
                    Value& out = t[in.a];
                    if (!numeric(in.op, left, right, out)) operateSlowly(in.op, left, right, out);
                    break;
                }
                case Opcode::negate: {
                    const Value& operand = read(in.b, false);
                    if (operand.type() == Value::Type::integer)
                        t[in.a].setInt(wrapInt(-static_cast<long long>(operand.intNumber())));
                    else if (operand.isNumber())
                        t[in.a].setReal(-operand.asReal());
                    else
                        throw RunError("only numbers can be negated");
                    break;
                }
                case Opcode::logicalNot:
                    t[in.a].setInt(truthOfValue(read(in.b, false)) ? 0 : 1);
                    break;
                case Opcode::truthOf:
                    t[in.a].setInt(truthOfValue(read(in.b, false)) ? 1 : 0);
                    break;
                case Opcode::jump:
                    if (in.a == 1 && host_.interruptRequested())
                        throw Interrupted(describeLocation(*source_, code.places[pc].statement));
                    pc = static_cast<std::size_t>(in.target);
                    continue;
                case Opcode::jumpIfNot:
                    if (!truthOfValue(read(in.b, false))) {
                        pc = static_cast<std::size_t>(in.target);
                        continue;
                    }
                    break;
                case Opcode::jumpIf:
                    if (truthOfValue(read(in.b, false))) {
                        pc = static_cast<std::size_t>(in.target);
                        continue;
                    }
                    break;
                case Opcode::declare:
                    declare(in, frame, nullptr, in.b != kNone ? &read(in.b, false) : nullptr);
                    break;
                case Opcode::declareArray:
                    declare(in, frame, in.b != kNone ? &read(in.b, false) : nullptr,
                            in.c != kNone ? &read(in.c, true) : nullptr);
                    break;
                case Opcode::store: {
                    Value& value = read(in.b, true);
                    Value* home = frame.slots[in.s].home;
                    if (home != nullptr && home->type() == value.type() &&
                        value.type() < Value::Type::string)
                        *home = value;
                    else
                        store(in.s, value, copied(in.b), frame);
                    if (in.a != kNone) t[in.a] = *frame.slots[in.s].home;
                    break;
                }
                case Opcode::update: {
                    Value& target = variable(in.s);
                    const Value& value = read(in.b, true);
                    if (in.op == Op::add && target.type() == Value::Type::string &&
                        value.type() != Value::Type::array) {
                        checkTextSize(target.textSize() + value.textSize());
                        target.appendText(value);
                    } else if (!(target.type() == Value::Type::integer &&
                                 value.type() == Value::Type::integer &&
                                 numeric(in.op, target, value, target))) {
                        Value result;
                        if (!numeric(in.op, target, value, result))
                            operateSlowly(in.op, target, value, result);
                        store(in.s, result, false, frame);
                    }
                    if (in.a != kNone) t[in.a] = *frame.slots[in.s].home;
                    break;
                }
                case Opcode::appendTo: {
                    Value& target = *frame.slots[in.s].home;
                    std::size_t size = target.textSize();
                    for (int n = 0; n < in.count; ++n) {
                        const Value& tail = t[in.b + n];
                        if (tail.type() == Value::Type::array) {
                            RunError refused("arrays cannot be used with '+'");
                            refused.where = describeLocation(
                                *source_, code.sums[static_cast<std::size_t>(in.c + n)]);
                            throw refused;
                        }
                        size += tail.textSize();
                    }
                    checkTextSize(size);
                    for (int n = 0; n < in.count; ++n) target.appendText(t[in.b + n]);
                    if (in.a != kNone) t[in.a] = target;
                    break;
                }
                case Opcode::ifString: {
                    const Value* home = frame.slots[in.s].home;
                    if (home == nullptr || home->type() != Value::Type::string) {
                        pc = static_cast<std::size_t>(in.target);
                        continue;
                    }
                    break;
                }
                case Opcode::step: {
                    Value& target = variable(in.s);
                    if (target.type() == Value::Type::integer) {
                        const int before = target.intNumber();
                        target.setInt(intStepped(in.op, before));
                        if (in.a != kNone) t[in.a].setInt(in.prefix ? target.intNumber() : before);
                        break;
                    }
                    if (!target.isNumber())
                        throw RunError(std::string("'") + spellingOf(in.op) +
                                       "' steps a number, not " + describeValue(target));
                    const Value before = target;
                    Value next = operate(arithmeticOf(in.op), before, Value::ofInt(1));
                    store(in.s, next, false, frame);
                    if (in.a != kNone) t[in.a] = in.prefix ? *frame.slots[in.s].home : before;
                    break;
                }
                case Opcode::stepValue: {
                    const Value& current = t[in.b];
                    if (!current.isNumber())
                        throw RunError(std::string("'") + spellingOf(in.op) +
                                       "' steps a number, not " + describeValue(current));
                    t[in.a] = operate(arithmeticOf(in.op), current, Value::ofInt(1));
                    break;
                }
                case Opcode::element: {
                    const int index = read(in.c, true).asInt();
                    const Value& list = read(in.b, false);
                    if (list.type() != Value::Type::array)
                        throw RunError("[" + std::to_string(index) + "] needs an array, not " +
                                       describeValue(list));
                    if (index < 0)
                        throw RunError("array index " + std::to_string(index) +
                                       " is out of range");
                    // MEL reads past the end as the element type's zero
                    const auto at = static_cast<std::size_t>(index);
                    t[in.a] = at >= list.size() ? zeroOf(list.elementType()) : list.at(at);
                    break;
                }
                case Opcode::storeElement: {
                    const int index = read(in.b, false).asInt();
                    const Value& value = read(in.c, true);
                    const std::string& name = frame.names[static_cast<std::size_t>(in.s)];
                    if (value.type() == Value::Type::array)
                        throw RunError("$" + name + "[" + std::to_string(index) +
                                       "] takes one value, not an array");
                    if (frame.slots[in.s].home == nullptr) {
                        Value made = Value::emptyArray(value.isNone() ? Value::Type::string
                                                                      : value.type());
                        store(in.s, made, false, frame);
                    }
                    Value& list = *frame.slots[in.s].home;
                    if (list.type() != Value::Type::array)
                        throw RunError("$" + name + " is not an array");
                    if (index < 0)
                        throw RunError("array index " + std::to_string(index) +
                                       " is out of range");
                    const auto at = static_cast<std::size_t>(index);
                    if (at >= list.size()) checkArraySize(at + 1);
                    list.set(at, value);
                    if (in.a != kNone) t[in.a] = list.at(at);
                    break;
                }
                case Opcode::array: {
                    std::vector<Value> elements;
                    elements.reserve(static_cast<std::size_t>(in.count));
                    for (int n = 0; n < in.count; ++n) {
                        Value& element = t[in.b + n];
                        if (element.type() == Value::Type::array)
                            throw RunError("an array cannot hold another array");
                        elements.push_back(std::move(element));
                    }
                    checkArraySize(elements.size());
                    t[in.a] = Value::ofArray(std::move(elements));
                    break;
                }
                case Opcode::call: {
                    const CallSite& site = code.calls[static_cast<std::size_t>(in.b)];
                    const CommandCall& command = *site.command;
                    Value* const values = t + in.c;
                    Value result;
                    if (const auto* procedure = procedureCalled(site)) {
                        result = callProcedure(**procedure, command, values,
                                               command.hasFlags ? command.arguments.size()
                                                                : static_cast<std::size_t>(in.count),
                                               base + in.level);
                    } else {
                        evaluationDepth_ = base + in.level;
                        result = callHost(command, values);
                        evaluationDepth_ = base;
                        if (frame.unbound()) bindSlots(frame);  // a text it ran moved a name
                    }
                    t[in.a] = std::move(result);
                    break;
                }
                case Opcode::size: {
                    const Value& value = read(in.b, false);
                    if (value.type() == Value::Type::array)
                        t[in.a].setInt(static_cast<int>(value.size()));
                    else if (value.type() == Value::Type::string)
                        t[in.a].setInt(static_cast<int>(value.string().size()));
                    else
                        throw RunError("size takes an array or a string, not " +
                                       describeValue(value));
                    break;
                }
                case Opcode::clear: {
                    Value& value = variable(in.s);
                    if (value.type() != Value::Type::array)
                        throw RunError("clear takes an array variable.");
                    value.clear();
                    t[in.a] = Value();
                    break;
                }
                case Opcode::exists: {
                    const std::string word = read(in.b, false).text();
                    const bool known = host_.isCommand(word) || isOwnCommand(word) ||
                                       procedures_.count(word) != 0;
                    t[in.a].setInt(known ? 1 : 0);
                    break;
                }
                case Opcode::whatIs:
                    t[in.a] = whatIs(read(in.b, false).text(), frame);
                    break;
                case Opcode::refuse:
                    throw RunError(code.messages[static_cast<std::size_t>(in.b)]);
                case Opcode::forIn: {
                    const Value& list = t[in.b];
                    if (in.a == 0) {
                        if (list.type() != Value::Type::array)
                            throw RunError("for ($" +
                                           frame.names[static_cast<std::size_t>(in.s)] +
                                           " in ...) needs an array, not " + describeValue(list));
                        t[in.c].setInt(0);
                        break;
                    }
                    const auto index = static_cast<std::size_t>(t[in.c].intNumber());
                    if (index >= list.size()) {
                        pc = static_cast<std::size_t>(in.target);
                        continue;
                    }
                    Value element = list.at(index);
                    store(in.s, element, false, frame);
                    t[in.c].setInt(static_cast<int>(index + 1));
                    break;
                }
                case Opcode::returnValue:
                    if (in.b == kNone) return Value();
                    return copied(in.b) ? Value(read(in.b, false)) : std::move(t[in.b]);
            }
            ++pc;
        }
    } catch (RunError& error) {
        const Location at = code.places[pc].at;
        if (error.forCaller)
            error.forCaller = false;  // the caller's call names it
        else if (error.where.empty() && at.line != 0)
            error.where = describeLocation(*source_, at);
        throw;
    } catch (Interrupted& interrupted) {
        // a long command that stopped between slices of its work
        const Location at = code.places[pc].statement;
        if (interrupted.where.empty() && at.line != 0)
            interrupted.where = describeLocation(*source_, at);
        throw;
    }
}

Value Interpreter::callProcedure(const Defined& defined, const CommandCall& command,
                                 Value* arguments, std::size_t given, int level) {
    // kept while it runs, even if it defines itself again (define() retires it)
    struct Running {
        explicit Running(const Defined& running) : defined(running) { ++defined.calls; }
        ~Running() { --defined.calls; }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
        const Defined& defined;
    } running(defined);
    const Procedure& procedure = *defined.procedure;
    const std::size_t taken = procedure.parameters.size();
    if (command.hasFlags) calls::refuseFlags(command);
    if (given != taken) calls::refuseCount(procedure, given);
    const int base = level + 1;
    if (base > kMaxDepth) refuseDepth();
    Lent<Slot> slots(slotStack_, procedure.variables.size());
    Frame frame(nullptr, procedure.variables, slots.places);
    for (std::size_t n = 0; n < taken; ++n) {
        const Parameter& parameter = procedure.parameters[n];
        Slot& slot = frame.slots[n];
        slot.own = std::move(arguments[n]);
        if (parameter.array != (slot.own.type() == Value::Type::array))
            calls::refuseArgument(procedure, parameter, slot.own);
        slot.home = &slot.own;
        if (slot.own.type() != parameter.type) calls::convert(parameter, slot.own);
    }
    struct Source {
        Source(const std::string*& current, const std::string& now)
            : current_(current), outer_(current) {
            current_ = &now;
        }
        ~Source() { current_ = outer_; }
        const std::string*& current_;
        const std::string* outer_;
    } source(source_, defined.source);
    // Ctrl-C is asked at each call, naming the procedure's first statement
    if (host_.interruptRequested())
        throw Interrupted(describeLocation(
            *source_, procedure.body.empty() ? procedure.at : procedure.body.front().at));
    Value result = runFrame(*defined.compiled, frame, base);
    if (result.type() == procedure.returnType && !procedure.returnsArray) return result;
    return calls::converted(procedure, result);
}

}  // namespace hostsim::mel
