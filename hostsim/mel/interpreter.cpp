// The interpreter around the machine: a text parsed, its procedures defined and compiled, its
// statements compiled and run one by one; where variables live, and what declaring, assigning
// and refusing a call take.
#include "mel/interpreter.h"

#include <algorithm>
#include <limits>
#include <new>

#include "mel/call_checks.h"
#include "mel/operators.h"

namespace hostsim::mel {
namespace {

// Ends without a full stop: run() adds either the place where memory ran out or just the stop.
const char* const kOutOfMemory = "out of memory: the statement is abandoned";

}  // namespace

void Interpreter::refuseDepth() const {
    throw RunError("the procedures, statements and expressions in progress are more than " +
                   std::to_string(kMaxDepth) + " levels deep");
}

// The message names limits_.statements, not statementLimit_: run() turns a configured 0, meaning
// no limit, into the largest long long, a number of no use to a reader.
void Interpreter::refuseStatement() const {
    throw RunError("more than " + std::to_string(limits_.statements) +
                   " statements ran: the limit of this session");
}

std::string describeLocation(const std::string& sourceName, Location at) {
    std::string where = sourceName.empty() ? "" : sourceName + ", ";
    return where + "line " + std::to_string(at.line) + ", column " + std::to_string(at.column);
}

const std::string& Interpreter::noSource() {
    static const std::string none;
    return none;
}

// Parses the whole text before anything runs, so a syntax error on the last line keeps the first
// from running. Then it defines every procedure, and only after that compiles and runs the other
// statements in order. Runs nest: a statement may lead to another text being run, and runDepth_
// tells the outermost from those inside it.
RunOutcome Interpreter::run(const std::string& text, Scope& scope, const RunOptions& options) {
    RunOutcome outcome;
    Program program;
    try {
        program = parse(text);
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
    // Only the outermost text starts the count afresh; a text run from inside it spends the same
    // allowance, so nesting gives no way round the limit.
    if (runDepth_ == 0) {
        statementsRun_ = 0;
        // With no limit set this holds the largest long long, so one comparison serves both cases.
        statementLimit_ =
            limits_.statements != 0 ? limits_.statements : std::numeric_limits<long long>::max();
        // While an interrupt is still pending the flag stays as it was, so an interruption already
        // reported is not reported a second time.
        if (!host_.interruptRequested()) interruptReported_ = false;
    }
    // source_ points into the options of the text now running, so the outer text's pointer is kept
    // here and put back at the end.
    const std::string* const outerSource = source_;
    source_ = &options.sourceName;
    commandsVersion_ = host_.commandsVersion();
    pollsLeft_ = 1;
    ++runDepth_;
    // Clears the last value too, so that a failed statement never leaves the result of an earlier
    // one standing as its own.
    auto fail = [&](const std::string& where, const std::string& message) {
        host_.reportError(where + ": " + message);
        outcome.ok = false;
        outcome.last = Value();
    };
    // a text may call a procedure it defines further down
    for (const Statement& statement : program.statements) {
        // A refused definition is reported and the pass goes on, so the remaining procedures still
        // get defined.
        if (statement.kind != Statement::Kind::procedure) continue;
        try {
            define(statement.procedure);
        } catch (const RunError& error) {
            fail(describeLocation(*source_, statement.at), error.what());
        }
    }
    // The frame keeps a bare pointer to these slots: the vector must not be resized while the
    // frame is in use.
    std::vector<Slot> slots(program.variables.size());
    Frame frame{&scope, &program.variables, slots.data()};
    bindSlots(frame);
    const IsCommand isCommand = [this](const std::string& name) { return host_.isCommand(name); };
    for (const Statement& statement : program.statements) {
        if (host_.quitting()) break;
        if (statement.kind == Statement::Kind::procedure) continue;
        try {
            if (host_.interruptRequested())
                throw Interrupted(describeLocation(*source_, statement.at));
            // compiled as it comes, for the types its variables hold by then
            const auto code = compileStatement(statement, knownTypes(frame), isCommand);
            Value value = runFrame(*code, frame, evaluationDepth_);
            // Only these kinds leave a value as the text's result; an if or a loop that ran last
            // leaves none.
            const bool simple = statement.kind == Statement::Kind::command ||
                                statement.kind == Statement::Kind::expression ||
                                statement.kind == Statement::Kind::declare;
            outcome.last = simple ? std::move(value) : Value();
            // Narrower than the test above: an assignment standing as a statement sets
            // outcome.last but is not reported, while a call that gave a value is.
            const bool call = statement.kind == Statement::Kind::command ||
                              (statement.kind == Statement::Kind::expression &&
                               statement.value->kind == Expr::Kind::command);
            if (options.reportResults && call && !outcome.last.isNone())
                host_.reportResult(outcome.last);
        } catch (const RunError& error) {
            // An error that carries its own place is reported there; otherwise the start of the
            // whole statement has to do.
            fail(error.where.empty() ? describeLocation(*source_, statement.at) : error.where,
                 error.what());
        } catch (const ReportedFailure&) {
            // Nothing is reported here: only the outcome is marked as failed.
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
            // An interruption ends the text whatever stopAtFailure says, unlike the failures
            // handled around it.
            break;
        } catch (const std::bad_alloc&) {
            // what the statement held is freed on the way here, so the session goes on
            fail(describeLocation(*source_, statement.at), std::string(kOutOfMemory) + ".");
        }
        // outcome.ok is never set back to true, so without stopAtFailure a text that failed once
        // ends as failed even if its later statements succeed.
        if (!outcome.ok && options.stopAtFailure) break;
    }
    // Procedures replaced while a call of them was in progress are kept until here, where the
    // outermost text has ended and no such call is left.
    if (--runDepth_ == 0) retired_.clear();
    source_ = outerSource;
    return outcome;
}

// Gives a variable its home and returns it for the caller to fill. A frame with no scope keeps the
// value in the slot itself; a frame with one keeps it in the scope's locals, where later texts
// find it. bindSlots needs a scope, so a frame without one must never count as unbound.
Value& Interpreter::declareLocal(int slot, Frame& frame) {
    if (frame.unbound()) bindSlots(frame);
    Slot& place = frame.slots[static_cast<std::size_t>(slot)];
    if (frame.scope == nullptr) return *(place.home = &place.own);
    const std::string& name = frame.name(static_cast<std::size_t>(slot));
    Scope& scope = *frame.scope;
    // A bound slot with no home cannot name a global of this scope, so there is nothing to erase
    // in that case. Otherwise the erase tells whether the name was global until now. A local
    // declared again has not moved, and the version stays.
    const bool moves = place.home == nullptr || scope.globals.erase(name) != 0;
    place.home = &scope.locals[name];
    if (moves) {
        // the texts running around this one find the name's new home
        frame.bound = ++scope.version;
    }
    return *place.home;
}

// Makes the global if there is none yet, and points the slot at it. The scope's version goes up
// only the first time the name is declared global there; a local of the same name stays in
// scope.locals, hidden, since bindSlots looks at the globals first.
Value& Interpreter::declareGlobal(int slot, Frame& frame) {
    if (frame.unbound()) bindSlots(frame);
    Slot& place = frame.slots[static_cast<std::size_t>(slot)];
    const std::string& name = frame.name(static_cast<std::size_t>(slot));
    place.home = &globals_[name];
    if (frame.scope != nullptr && frame.scope->globals.insert(name).second)
        frame.bound = ++frame.scope->version;
    return *place.home;
}

// Finds each variable's home again after the scope has changed. Slots hold addresses of values
// inside globals_ and scope.locals, so those containers must not move their elements when others
// are added.
void Interpreter::bindSlots(Frame& frame) {
    Scope& scope = *frame.scope;
    for (std::size_t n = 0; n < frame.size(); ++n) {
        const std::string& name = frame.name(n);
        Value*& home = frame.slots[n].home;
        if (scope.globals.count(name) != 0) {
            home = &globals_[name];
        } else {
            const auto local = scope.locals.find(name);
            // A null home means the name is not declared; knownTypes then gives it the type none.
            home = local == scope.locals.end() ? nullptr : &local->second;
        }
    }
    // The version these homes were found at: when a text sharing the scope raises it, the frame
    // can tell that its homes are out of date.
    frame.bound = scope.version;
}

// Adds or replaces a procedure. Command names are refused, since a command wins over a procedure
// wherever a name is looked up.
void Interpreter::define(const std::shared_ptr<const Procedure>& procedure) {
    if (host_.isCommand(procedure->name) || isOwnCommand(procedure->name))
        throw RunError(procedure->name + " is a command: a procedure cannot take its name.");
    std::shared_ptr<const Defined>& defined = procedures_[procedure->name];
    // A procedure can be redefined while it runs, for instance by a text run from inside it. The
    // old definition is then kept in retired_, so that the code being run is not freed under the
    // call.
    if (defined && defined->calls > 0) retired_.push_back(std::move(defined));
    auto made = std::make_shared<Defined>();
    made->procedure = procedure;
    // Copied, because source_ points to a string that belongs to the current run, while the
    // procedure outlives it.
    made->source = *source_;
    made->compiled = compileProcedure(
        *procedure, [this](const std::string& name) { return host_.isCommand(name); });
    defined = std::move(made);
    // Makes answers kept under the old number stale, both the procedure a call site found and
    // whether a procedure runs on ints.
    ++proceduresVersion_;
}

std::vector<std::string> Interpreter::procedureNames() const {
    std::vector<std::string> names;
    for (const auto& entry : procedures_) names.push_back(entry.first);
    return names;
}

// The types held at this moment, one for each slot. run() asks again before compiling each
// statement, since the one before may have declared or moved variables.
KnownTypes Interpreter::knownTypes(Frame& frame) {
    if (frame.unbound()) bindSlots(frame);
    KnownTypes known(frame.size(), Value::Type::none);
    for (std::size_t n = 0; n < frame.size(); ++n)
        if (const Value* value = frame.slots[n].home) known[n] = value->type();
    return known;
}

// What refuses a call or converts its values, kept out of the call itself: a deep recursion
// keeps one frame of each call on the stack, and the smaller it is the faster it runs.
namespace calls {

// Call only when some argument is a flag: the search result is used without a check. The first
// flag is the one named.
[[noreturn, gnu::noinline]] void refuseFlags(const CommandCall& command) {
    const auto flag = std::find_if(command.arguments.begin(), command.arguments.end(),
                                   [](const Argument& argument) { return argument.isFlag; });
    throw RunError("proc " + command.name + " takes no flags, and -" + flag->flag + " is one.");
}

[[noreturn, gnu::noinline]] void refuseCount(const Procedure& procedure, std::size_t given) {
    throw RunError("Wrong number of arguments on call to " + procedure.name + ": it takes " +
                   std::to_string(procedure.parameters.size()) + ", " + std::to_string(given) +
                   " given.");
}

[[noreturn, gnu::noinline]] void refuseArgument(const Procedure& procedure,
                                                const Parameter& parameter, const Value& passed) {
    throw RunError("$" + parameter.name + " of " + procedure.name + " takes " +
                   (parameter.array ? "an array" : "one value") + ", not " + describeValue(passed));
}

// Brings a value to its parameter's type in place. An array that already has the right element
// type is left alone, which spares rebuilding its elements.
[[gnu::noinline]] void convert(const Parameter& parameter, Value& passed) {
    if (!parameter.array)
        passed = std::move(passed).convertedTo(parameter.type);
    else if (passed.elementType() != parameter.type)
        passed = Value::ofArray(passed.elements(), parameter.type);
}

// Fits a result to the declared return type and may move out of `result`. A procedure that returns
// nothing drops its value; one that should return something but gave none yields an empty array or
// the zero of its type.
[[gnu::noinline]] Value converted(const Procedure& procedure, Value& result) {
    if (procedure.returnType == Value::Type::none) return Value();
    if (procedure.returnsArray) {
        if (result.isNone()) return Value::emptyArray(procedure.returnType);
        if (result.type() != Value::Type::array)
            throw RunError("proc " + procedure.name + " returns an array, not a " +
                           result.typeDescription());
        if (result.elementType() == procedure.returnType) return std::move(result);
        return Value::ofArray(result.elements(), procedure.returnType);
    }
    if (result.type() == Value::Type::array)
        throw RunError("proc " + procedure.name + " returns one " +
                       Value::typeName(procedure.returnType) + ", not an array");
    return result.isNone() ? zeroOf(procedure.returnType)
                           : std::move(result).convertedTo(procedure.returnType);
}

}  // namespace calls

// Keeps on the call site the address of the map's entry, or null if the name is no procedure or a
// host command has it. The two version numbers stored with it show later whether the answer still
// holds.
void Interpreter::lookUpProcedure(const CallSite& call) {
    const std::string& name = call.command->name;
    const auto found = procedures_.find(name);
    call.procedure =
        found != procedures_.end() && !host_.isCommand(name) ? &found->second : nullptr;
    call.proceduresSeen = proceduresVersion_;
    call.commandsSeen = commandsVersion_;
}

// `values` holds one value for each argument that has an expression, in order, and they are moved
// from. With three arguments of which the second is a bare flag, values[0] goes to the first and
// values[1] to the third.
Value Interpreter::callHost(const CommandCall& command, Value* values) {
    std::vector<CallArgument> arguments;
    arguments.reserve(command.arguments.size());
    for (const Argument& argument : command.arguments) {
        CallArgument evaluated;
        evaluated.isFlag = argument.isFlag;
        evaluated.flag = argument.flag;
        if (argument.value) evaluated.value = std::move(*values++);
        arguments.push_back(std::move(evaluated));
    }
    return host_.callCommand(command.name, arguments);
}

// whatIs: what a word names, which only the interpreter knows of variables and procedures.
Value Interpreter::whatIs(const std::string& word, const Value* variable) {
    const auto procedure = procedures_.find(word);
    // A word starting with $ is answered from `variable` alone, which the caller has looked up;
    // null gives "Unknown".
    if (!word.empty() && word[0] == '$')
        return Value::ofString(variable ? variable->typeDescription() + " variable" : "Unknown");
    // Commands come before procedures, the same order in which lookUpProcedure settles a call.
    if (host_.isCommand(word) || isOwnCommand(word)) return Value::ofString("Command");
    if (procedure != procedures_.end()) {
        const std::string& source = procedure->second->source;
        return Value::ofString(source.empty() ? "Mel procedure entered interactively."
                                              : "Mel procedure found in: " + source);
    }
    return Value::ofString("Unknown");
}

// A name known only as the program runs (whatIs "$name").
Value* Interpreter::findVariable(const std::string& name, Frame& frame) {
    if (frame.unbound()) bindSlots(frame);
    // The slots cover only names the running code mentions; others may still live in the scope,
    // which is searched next. A frame with no scope has no others to offer.
    for (std::size_t n = 0; n < frame.size(); ++n)
        if (frame.name(n) == name) return frame.slots[n].home;
    if (frame.scope == nullptr) return nullptr;
    if (frame.scope->globals.count(name) != 0) return &globals_[name];
    const auto local = frame.scope->locals.find(name);
    return local == frame.scope->locals.end() ? nullptr : &local->second;
}

void Interpreter::checkTextSize(std::size_t size) const {
    if (limits_.textBytes != 0 && size > limits_.textBytes)
        throw RunError("a text longer than " + std::to_string(limits_.textBytes) +
                       " bytes: the limit of this session");
}

// Unlike the text limit, 0 here does not mean unlimited: it would refuse every array that is not
// empty.
void Interpreter::checkArraySize(std::size_t size) const {
    if (size > limits_.arrayElements)
        throw RunError("an array of more than " + std::to_string(limits_.arrayElements) +
                       " elements");
}

// What `int $a[4] = {...}` and the rest give their variable.
Value Interpreter::declaredValue(const Instruction& in, const std::string& name, const Value* size,
                                 const Value* given) {
    // A single variable: it takes the given value converted to its type, or that type's zero, and
    // refuses an array.
    if (in.code != Opcode::declareArray) {
        Value initial = given != nullptr ? *given : zeroOf(in.type);
        if (initial.type() == Value::Type::array)
            throw RunError("cannot assign " + initial.typeDescription() + " to $" + name +
                           " of type " + Value::typeName(in.type));
        return std::move(initial).convertedTo(in.type);
    }
    Value initial = Value::emptyArray(in.type);
    if (size != nullptr) {
        const int count = size->asInt();
        // Tested before the cast to size_t, which would turn -1 into an enormous size.
        if (count < 0)
            throw RunError("$" + name + " cannot hold " + std::to_string(count) + " elements");
        checkArraySize(static_cast<std::size_t>(count));
        initial.resize(static_cast<std::size_t>(count));
    }
    // A given array replaces the sized one whole: `int $a[4] = {1, 2}` is first resized to 4
    // elements, then ends with 2.
    if (given != nullptr) {
        if (given->type() != Value::Type::array)
            throw RunError("$" + name + " is an array: it takes an array, not " +
                           describeValue(*given));
        initial =
            given->elementType() == in.type ? *given : Value::ofArray(given->elements(), in.type);
    }
    return initial;
}

// Declares a global that may exist already. The type is compared before declareGlobal is called,
// so a refused declaration leaves the scope as it was.
void Interpreter::declareGlobalAs(int slot, Frame& frame, Value initial, bool given) {
    const std::string& name = frame.name(static_cast<std::size_t>(slot));
    auto existing = globals_.find(name);
    if (existing != globals_.end() &&
        existing->second.typeDescription() != initial.typeDescription())
        throw RunError("$" + name + " is already declared as a global " +
                       existing->second.typeDescription());
    // Has to be worked out before declareGlobal, which creates a missing entry.
    const bool fresh = existing == globals_.end();
    Value& global = declareGlobal(slot, frame);
    // Declaring an existing global again without a value keeps what it holds: `global int $n;`
    // leaves 5 at 5, while `global int $n = 7;` makes it 7.
    if (fresh || given) global = std::move(initial);
}

// Gives a variable a new value while keeping the type it was declared with. Unless `copy` is set
// the value is moved from, and the caller must not count on its content afterwards.
void Interpreter::assign(Value& target, Value& value, bool copy, const std::string& name) {
    const auto take = [&]() { return copy ? Value(value) : std::move(value); };
    // Also keeps the move below from moving a value onto itself.
    if (&target == &value) return;  // $a = $a
    // The common case, settled first: one value of the same type needs no conversion.
    if (target.type() == value.type() && value.type() != Value::Type::array) {
        target = take();
        return;
    }
    // An array goes only to an array and a single value only to a single one. Between arrays the
    // target's element type stays, and the elements are rebuilt if theirs differs.
    if (target.type() == Value::Type::array || value.type() == Value::Type::array) {
        if (target.type() != value.type())
            throw RunError("cannot assign " + value.typeDescription() + " to $" + name +
                           " of type " + target.typeDescription());
        target = value.elementType() == target.elementType()
                     ? take()
                     : Value::ofArray(value.elements(), target.elementType());
        return;
    }
    // Two single values of different types: a float given to an int variable is converted, and the
    // variable remains an int.
    target = take().convertedTo(target.type());
}

}  // namespace hostsim::mel
