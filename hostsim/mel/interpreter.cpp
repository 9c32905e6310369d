// Running statements: texts, control flow, declarations and procedures. Expressions are in
// expressions.cpp.
#include "mel/interpreter.h"

#include <algorithm>
#include <new>

#include "mel/operators.h"

namespace hostsim::mel {
namespace {

// Ends without a full stop because run() finishes the sentence, with " (reading the text)." when
// the parse ran out and with "." for a statement.
const char* const kOutOfMemory = "out of memory: the statement is abandoned";

}  // namespace

// The level is taken back before the throw: an object whose constructor throws gets no destructor
// call, so nothing later would lower the count.
void Interpreter::Depth::refuse() {
    --depth_;
    throw RunError("the procedures, statements and expressions in progress are more than " +
                   std::to_string(kMaxDepth) + " levels deep");
}

std::string describeLocation(const std::string& sourceName, Location at) {
    std::string where = sourceName.empty() ? "" : sourceName + ", ";
    return where + "line " + std::to_string(at.line) + ", column " + std::to_string(at.column);
}

// The string is a function-local static, so a pointer to it stays good after the call, as source_
// needs.
const std::string& Interpreter::noSource() {
    static const std::string none;
    return none;
}

// Parses the whole text before it touches any state, so a syntax error leaves the scope, the
// procedures and the counters as they were. Then it defines the procedures, binds the text's
// variables to the scope and executes the other statements in order. It can be entered again while
// a text is running; runDepth_ tells the outermost text from those inside it. Once outcome.ok is
// false it stays false, even if later statements succeed.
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
    // Texts run from inside another one share its statement count, so nesting does not get round
    // the limit. The reported mark stays set while the host still has the interrupt pending, so
    // the same Ctrl-C is not reported twice.
    if (runDepth_ == 0) {
        statementsRun_ = 0;
        if (!host_.interruptRequested()) interruptReported_ = false;
    }
    // source_ points at the caller's string rather than a copy. The outer text's pointer is put
    // back at the end, so its later errors name the right text.
    const std::string* const outerSource = source_;
    source_ = &options.sourceName;
    ++runDepth_;
    auto fail = [&](const std::string& where, const std::string& message) {
        host_.reportError(where + ": " + message);
        outcome.ok = false;
        outcome.last = Value();
    };
    // a text may call a procedure it defines further down
    for (const Statement& statement : program.statements) {
        if (statement.kind != Statement::Kind::procedure) continue;
        try {
            define(statement.procedure);
        } catch (const RunError& error) {
            fail(describeLocation(*source_, statement.at), error.what());
        }
    }
    // The frame keeps a bare pointer into this vector, so the vector must outlive the frame and
    // must not be resized.
    std::vector<Slot> slots(program.variables.size());
    Frame frame(&scope, program.variables, slots.data());
    // Variables that earlier texts left in the scope get their homes here; names not seen before
    // stay without one until they are declared.
    bindSlots(frame);
    for (const Statement& statement : program.statements) {
        if (host_.quitting()) break;
        if (statement.kind == Statement::Kind::procedure) continue;
        if (runDepth_ == 1) intGivenUpAt_ = kNotGivenUp;  // one that gave up did so before
        try {
            Value value;
            execute(statement, frame, &value);
            // Control flow leaves no result: after an if or a loop outcome.last is an empty Value,
            // not the value of some statement inside it.
            const bool simple = statement.kind == Statement::Kind::command ||
                                statement.kind == Statement::Kind::expression ||
                                statement.kind == Statement::Kind::declare;
            outcome.last = simple ? std::move(value) : Value();
            // Narrower than `simple`: a declaration or an assignment sets outcome.last but is not
            // reported. An expression counts when the whole of it is a command call.
            const bool call = statement.kind == Statement::Kind::command ||
                              (statement.kind == Statement::Kind::expression &&
                               statement.value->kind == Expr::Kind::command);
            if (options.reportResults && call && !outcome.last.isNone())
                host_.reportResult(outcome.last);
        } catch (const RunError& error) {
            // execute() has normally filled in the innermost location. It is empty when the throw
            // came before the try of the top statement's execute(), for example from its depth
            // check, and then this statement's own place is used.
            fail(error.where.empty() ? describeLocation(*source_, statement.at) : error.where,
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
            // An interrupt ends the text whatever options.stopAtFailure says; the other failures
            // go on to the test below the handlers.
            break;
        } catch (const std::bad_alloc&) {
            // what the statement held is freed on the way here, so the session goes on
            fail(describeLocation(*source_, statement.at), std::string(kOutOfMemory) + ".");
        }
        if (!outcome.ok && options.stopAtFailure) break;
    }
    // Calls hold plain references to their Defined, so the replaced ones can be freed only when
    // the outermost text is done and no call is left.
    if (--runDepth_ == 0) retired_.clear();
    source_ = outerSource;
    return outcome;
}

// Throws in either case. A limit of 0 means no limit; with a limit of 100, a count of 101 is the
// first to give the RunError, and a count of 100 falls through to Interrupted. The limit is tested
// first, so it wins when both apply.
void Interpreter::stopAt(const Statement& statement) {
    if (limits_.statements != 0 && statementsRun_ > limits_.statements)
        throw RunError("more than " + std::to_string(limits_.statements) +
                       " statements ran: the limit of this session");
    throw Interrupted(describeLocation(*source_, statement.at));
}

// Runs one statement and tells the caller how to go on: next, or a break, continue or return that
// the enclosing loop, switch or procedure has to handle. `value` is filled for declarations,
// expressions and commands and left alone for the rest; inner statements are run without it, so
// their results are dropped.
Interpreter::Flow Interpreter::execute(const Statement& statement, Frame& frame, Value* value) {
    // The depth check and the checkpoint stand outside the try, so a RunError from them without a
    // place gets that of the enclosing statement.
    const Depth depth(*this);
    checkpoint(statement);
    try {
        switch (statement.kind) {
            case Statement::Kind::declare:
                if (value != nullptr)
                    *value = declare(statement, frame);
                else
                    declare(statement, frame);
                return Flow::next;
            case Statement::Kind::expression:
                if (value != nullptr)
                    *value = evaluate(*statement.value, frame);
                else
                    run(*statement.value, frame);
                return Flow::next;
            case Statement::Kind::command:
                if (value != nullptr)
                    *value = call(statement.command, frame);
                else
                    call(statement.command, frame);
                return Flow::next;
            case Statement::Kind::block:
                for (const Statement& inner : statement.body) {
                    const Flow flow = execute(inner, frame);
                    // A break inside nested blocks is handed up unchanged through each of them
                    // until loop() or switchOver() takes it.
                    if (flow != Flow::next) return flow;
                }
                return Flow::next;
            case Statement::Kind::ifElse:
                if (test(*statement.value, frame)) return execute(*statement.then, frame);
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
                // Kept as it was computed; callProcedure() converts it to the return type after
                // the body ends. A bare return leaves an empty Value, which becomes a zero or an
                // empty array there if the procedure has a return type.
                frame.returned = statement.value ? computed(*statement.value, frame) : Value();
                return Flow::returned;
            case Statement::Kind::procedure:
                return Flow::next;  // defined before the text ran
        }
    } catch (RunError& error) {
        // The innermost statement sets the place and the outer ones leave it. It has to happen
        // during unwinding, while source_ still names the procedure's text: once callProcedure()
        // is left, source_ is the caller's again. The catch is by non-const reference so that
        // `throw;` carries the change along.
        if (error.where.empty()) error.where = describeLocation(*source_, statement.at);
        throw;
    } catch (Interrupted& interrupted) {
        // a long command that stopped between slices of its work
        if (interrupted.where.empty()) interrupted.where = describeLocation(*source_, statement.at);
        throw;
    }
    // Each case above returns, so only a kind without a case gets here.
    return Flow::next;
}

// Handles all four loop kinds. A break ends the loop and is used up here, a return is passed on,
// and a continue needs no test: it has already cut the body short, so the loop simply goes on to
// its next pass.
Interpreter::Flow Interpreter::loop(const Statement& statement, Frame& frame) {
    if (statement.kind == Statement::Kind::forIn) {
        // Evaluated once, before the first pass; the size and the elements are then read from this
        // local.
        const Value list = evaluate(*statement.value, frame);
        if (list.type() != Value::Type::array)
            throw RunError("for ($" + statement.loopVariable + " in ...) needs an array, not " +
                           describeValue(list));
        for (std::size_t n = 0; n < list.size(); ++n) {
            // The variable keeps the last element after the loop. With an empty array it is not
            // assigned at all.
            assign(statement.loopSlot, list.at(n), frame);
            const Flow flow = execute(*statement.then, frame);
            if (flow == Flow::breakLoop) break;
            if (flow == Flow::returned) return flow;
        }
        return Flow::next;
    }
    for (const ExprPtr& init : statement.init) run(*init, frame);
    for (bool first = true;; first = false) {
        // A do-while skips the test on its first pass: with a condition that is false from the
        // start the body runs once, then `first` is false, the test fails and the loop ends.
        const bool tested = statement.kind != Statement::Kind::doWhile || !first;
        // A loop without a condition, as in for (;;), has a null value here and runs until a
        // break, a return or an exception.
        if (tested && statement.value && !test(*statement.value, frame)) break;
        const Flow flow = execute(*statement.then, frame);
        if (flow == Flow::breakLoop) break;
        if (flow == Flow::returned) return flow;
        // Also reached after a continue, so a counting loop still advances its counter.
        for (const ExprPtr& step : statement.step) run(*step, frame);
    }
    return Flow::next;
}

// Picks a starting point in the body and runs from there to the end, so cases fall through. Take
// the labels 1, default, 2 with no breaks: the subject 2 starts at the last label, while 5 starts
// at default and runs on into the statements of 2.
Interpreter::Flow Interpreter::switchOver(const Statement& statement, Frame& frame) {
    const Value subject = evaluate(*statement.value, frame);
    const SwitchCase* chosen = nullptr;
    // Labels are evaluated in order and the search stops at the first match, so the expressions of
    // later labels do not run.
    for (const SwitchCase& label : statement.cases)
        if (label.value &&
            operate(Op::equal, subject, evaluate(*label.value, frame)).asInt() != 0) {
            chosen = &label;
            break;
        }
    // The default is looked for after all the values have failed, so it may stand anywhere among
    // the cases.
    for (const SwitchCase& label : statement.cases)
        if (chosen == nullptr && !label.value) chosen = &label;
    if (chosen == nullptr) return Flow::next;
    for (std::size_t n = chosen->first; n < statement.body.size(); ++n) {
        const Flow flow = execute(statement.body[n], frame);
        // The break belongs to the switch and ends here; a continue or a return goes on to the
        // enclosing loop or procedure.
        if (flow == Flow::breakLoop) return Flow::next;
        if (flow != Flow::next) return flow;
    }
    return Flow::next;
}

// Works from left to right, each variable being stored before the next is evaluated: int $a = 2,
// $b = $a + 1 gives $b the value 3. If one fails, those before it stay declared. The result is the
// value of the last one.
Value Interpreter::declare(const Statement& statement, Frame& frame) {
    Value last;
    for (const Declaration& declaration : statement.declarations) {
        const std::string& name = declaration.name;
        Value initial;
        if (declaration.array) {
            initial = Value::emptyArray(statement.type);
            if (declaration.size) {
                const int size = evaluate(*declaration.size, frame).asInt();
                // Tested before the cast, since a negative int turned into std::size_t would be a
                // huge size.
                if (size < 0)
                    throw RunError("$" + name + " cannot hold " + std::to_string(size) +
                                   " elements");
                checkArraySize(static_cast<std::size_t>(size));
                initial.resize(static_cast<std::size_t>(size));
            }
            if (declaration.initialValue) {
                Value given = evaluate(*declaration.initialValue, frame);
                if (given.type() != Value::Type::array)
                    throw RunError("$" + name + " is an array: it takes an array, not " +
                                   describeValue(given));
                // The given array replaces the sized one, so its length wins: int $a[5] = {1, 2}
                // leaves two elements. One of another element type is rebuilt as the declared
                // type.
                initial = given.elementType() == statement.type
                              ? std::move(given)
                              : Value::ofArray(given.elements(), statement.type);
            }
        } else {
            initial = declaration.initialValue ? evaluate(*declaration.initialValue, frame)
                                               : zeroOf(statement.type);
            if (initial.type() == Value::Type::array)
                throw RunError("cannot assign " + initial.typeDescription() + " to $" + name +
                               " of type " + Value::typeName(statement.type));
            initial = std::move(initial).convertedTo(statement.type);
        }
        if (statement.global) {
            // A clash of types is refused before declareGlobal(), so the failed declaration does
            // not bind the name to the global.
            auto existing = globals_.find(name);
            if (existing != globals_.end() &&
                existing->second.typeDescription() != initial.typeDescription())
                throw RunError("$" + name + " is already declared as a global " +
                               existing->second.typeDescription());
            // Must be worked out before declareGlobal(), which creates the entry.
            const bool fresh = existing == globals_.end();
            Value& global = declareGlobal(declaration.slot, frame);
            // Declaring an existing global again without a value or a size just makes it visible
            // here: after global int $n = 5, a plain global int $n keeps 5, although `initial` is
            // 0.
            if (fresh || declaration.initialValue || declaration.size) global = std::move(initial);
            last = global;
        } else {
            // The initial value was computed before the name is bound anew, so int $x = $x + 1
            // reads the old $x. Declaring a local again replaces its value, and a new type is
            // allowed.
            Value& local = declareLocal(declaration.slot, frame);
            local = std::move(initial);
            last = local;
        }
    }
    return last;
}

// Gives the name a local home and returns it for the caller to fill. In a procedure, where the
// frame has no scope, that home is the slot itself, even if the name was bound to a global before.
// In a text it is an entry of scope.locals, which later texts on the same scope find again.
Value& Interpreter::declareLocal(int slot, Frame& frame) {
    if (frame.unbound()) bindSlots(frame);
    Slot& place = frame.slots[static_cast<std::size_t>(slot)];
    if (frame.scope == nullptr) return *(place.home = &place.own);
    const std::string& name = frame.names[static_cast<std::size_t>(slot)];
    Scope& scope = *frame.scope;
    // When home is null the erase is skipped, and nothing is missed: bindSlots() gives a home to
    // each name listed in scope.globals.
    const bool moves = place.home == nullptr || scope.globals.erase(name) != 0;
    place.home = &scope.locals[name];
    if (moves) {
        // the texts running around this one find the name's new home
        frame.bound = ++scope.version;
    }
    return *place.home;
}

// Points the slot at the shared entry in globals_, creating it if needed. The scope's version goes
// up only when the name is new to scope.globals, so repeating a declaration does not make other
// frames bind again.
Value& Interpreter::declareGlobal(int slot, Frame& frame) {
    if (frame.unbound()) bindSlots(frame);
    Slot& place = frame.slots[static_cast<std::size_t>(slot)];
    const std::string& name = frame.names[static_cast<std::size_t>(slot)];
    place.home = &globals_[name];
    if (frame.scope != nullptr && frame.scope->globals.insert(name).second)
        frame.bound = ++frame.scope->version;
    return *place.home;
}

// Looks up each name of the frame again and notes the version this was done for. It needs a frame
// with a scope. The slots point straight into globals_ and scope.locals, so those containers must
// keep their elements in place when others are added.
void Interpreter::bindSlots(Frame& frame) {
    Scope& scope = *frame.scope;
    for (std::size_t n = 0; n < frame.size(); ++n) {
        const std::string& name = frame.names[n];
        Value*& home = frame.slots[n].home;
        // Globals come first: a local of the same name may still be in scope.locals, hidden until
        // the name is declared local again.
        if (scope.globals.count(name) != 0) {
            home = &globals_[name];
        } else {
            const auto local = scope.locals.find(name);
            home = local == scope.locals.end() ? nullptr : &local->second;
        }
    }
    frame.bound = scope.version;
}

// Makes room for `count` slots in one piece, leaving the rest of the current chunk unused. Chunks
// already there are reused if big enough. Say the first is in use and the second holds kChunk
// slots: asking for kChunk + 50 puts a new chunk of that size at index 1 and moves the old second
// one to index 2. The slots themselves stay put, since a Chunk owns them through a pointer.
void Interpreter::SlotStack::moveOn(std::size_t count) {
    if (next_ != nullptr) ++chunk_;
    if (chunk_ == chunks_.size() || chunks_[chunk_].size < count) {
        const std::size_t size = std::max(kChunk, count);
        chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(chunk_),
                       Chunk{std::make_unique<Slot[]>(size), size});
    }
    next_ = chunks_[chunk_].slots.get();
    end_ = next_ + chunks_[chunk_].size;
}

void Interpreter::define(const std::shared_ptr<const Procedure>& procedure) {
    if (host_.isCommand(procedure->name) || isOwnCommand(procedure->name))
        throw RunError(procedure->name + " is a command: a procedure cannot take its name.");
    // This refers to the map entry itself, which is null for a new name, so assigning to it below
    // installs the definition.
    std::shared_ptr<const Defined>& defined = procedures_[procedure->name];
    // A call in progress still refers to the old definition, so that is parked in retired_; one
    // that is not running is simply released below.
    if (defined && defined->calls > 0) retired_.push_back(std::move(defined));
    auto made = std::make_shared<Defined>();
    made->procedure = procedure;
    // A copy, because source_ points at the name held by the running text's caller, which may be
    // gone when the procedure is called later.
    made->source = *source_;
    made->onInts = onIntsOf(*procedure);
    defined = std::move(made);
    ++proceduresVersion_;
}

std::vector<std::string> Interpreter::procedureNames() const {
    std::vector<std::string> names;
    for (const auto& entry : procedures_) names.push_back(entry.first);
    return names;
}

// What refuses a call or converts its values, kept out of the call itself: a deep recursion
// keeps one frame of each call on the stack, and the smaller it is the faster it runs.
namespace {

// `command` has a flag (hasFlags)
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

// An argument of another type than its parameter's, converted to it.
[[gnu::noinline]] void convert(const Parameter& parameter, Value& passed) {
    // parameter.type names the element type of an array parameter, while type() of an array is
    // `array`. So arrays are sent here even when their elements already match, and the second test
    // leaves those alone.
    if (!parameter.array)
        passed = std::move(passed).convertedTo(parameter.type);
    else if (passed.elementType() != parameter.type)
        passed = Value::ofArray(passed.elements(), parameter.type);
}

// What a procedure returns for the value its return left, when that is not already of its
// type.
[[gnu::noinline]] Value converted(const Procedure& procedure, Value& result) {
    // A procedure without a return type drops whatever its return computed.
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

}  // namespace

// Fills a new frame from the caller's, checks the arguments, runs the body under the definition's
// own source name and converts what it returned. The counters and source_ are restored by
// destructors, so a call that ends in an exception leaves them right too.
Value Interpreter::callProcedure(const Defined& defined, const CommandCall& command,
                                 Frame& caller) {
    // kept while it runs, even if it defines itself again (define() retires it)
    struct Running {
        explicit Running(const Defined& running) : defined(running) { ++defined.calls; }
        ~Running() { --defined.calls; }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
        const Defined& defined;
    } running(defined);
    const Procedure& procedure = *defined.procedure;
    const std::size_t given = command.arguments.size();
    const std::size_t taken = procedure.parameters.size();
    // the arguments are evaluated into the frame the procedure runs in; any beyond its
    // parameters are evaluated too, before the call is refused
    CallFrame call(*this, procedure.variables);
    Frame& frame = call.frame;
    for (std::size_t n = 0; n < given; ++n) {
        const ExprPtr& argument = command.arguments[n].value;
        // Argument n goes into slot n, so procedure.variables must list the parameters first and
        // in order.
        if (n < taken)
            frame.slots[n].own = argument ? computed(*argument, caller) : Value();
        else if (argument)
            computed(*argument, caller);
    }
    if (command.hasFlags) refuseFlags(command);
    if (given != taken) refuseCount(procedure, given);
    // Counted from here on, so evaluating the arguments above does not take up this call's level.
    const Depth depth(*this);
    for (std::size_t n = 0; n < taken; ++n) {
        const Parameter& parameter = procedure.parameters[n];
        Slot& slot = frame.slots[n];
        if (parameter.array != (slot.own.type() == Value::Type::array))
            refuseArgument(procedure, parameter, slot.own);
        // From here the parameter counts as declared; the procedure's other variables get their
        // homes as their declarations run.
        slot.home = &slot.own;
        if (slot.own.type() != parameter.type) convert(parameter, slot.own);
    }
    // Set up after the arguments are evaluated and checked, so errors in those name the caller's
    // text and errors in the body name the text that defined the procedure.
    struct Source {
        Source(const std::string*& current, const std::string& now)
            : current_(current), outer_(current) {
            current_ = &now;
        }
        ~Source() { current_ = outer_; }
        const std::string*& current_;
        const std::string* outer_;
    } source(source_, defined.source);
    for (const Statement& statement : procedure.body)
        if (execute(statement, frame) == Flow::returned) break;
    Value& result = frame.returned;
    // The quick way out for a single value of the right type, and for a procedure that returns
    // nothing. Arrays are left to converted(), as returnType holds just their element type.
    // `result` is a reference, so without std::move the value would be copied out of a frame that
    // is about to end.
    if (result.type() == procedure.returnType && !procedure.returnsArray) return std::move(result);
    return converted(procedure, result);
}

}  // namespace hostsim::mel
