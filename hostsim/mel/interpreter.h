// Runs parsed MEL statements: variables and their scopes, expressions, command calls.
#ifndef HOSTSIM_MEL_INTERPRETER_H
#define HOSTSIM_MEL_INTERPRETER_H

#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "mel/run_error.h"
#include "mel/syntax.h"
#include "mel/value.h"

namespace hostsim::mel {

// One evaluated word of a command call.
struct CallArgument {
    bool isFlag = false;
    std::string flag;  // without the dash
    Value value;
};

// A failure that has already been reported (a plug-in command that returned a failure).
class ReportedFailure : public std::exception {
  public:
    const char* what() const noexcept override { return "command failed"; }
};

// Ctrl-C: what runs stops before its next statement.
class Interrupted : public std::exception {
  public:
    explicit Interrupted(std::string at) : where(std::move(at)) {}
    const char* what() const noexcept override { return "interrupted"; }
    std::string where;
};

// What the interpreter needs from its host.
class CommandHost {
  public:
    virtual ~CommandHost() = default;
    // Runs a command; throws RunError or ReportedFailure when it fails.
    virtual Value callCommand(const std::string& name, std::vector<CallArgument>& arguments) = 0;
    virtual void reportError(const std::string& text) = 0;
    virtual void reportResult(const Value& result) = 0;
    virtual bool isCommand(const std::string& name) const = 0;
    // Changes whenever isCommand's answer may have changed for some name.
    virtual unsigned long long commandsVersion() const = 0;
    // Once true, no further statement runs, at any depth.
    virtual bool quitting() const { return false; }
    // Polled before every statement: true stops what runs (Interrupted).
    virtual bool interruptRequested() const { return false; }
};

// Variables declared in one scope, and the globals this scope has declared: the top level,
// which every text run there shares.
struct Scope {
    std::map<std::string, Value> locals;
    std::set<std::string> globals;
    unsigned long long version = 0;  // changes whenever a name of it gets a new home
};

struct RunOptions {
    std::string sourceName;      // shown in error lines, may be empty
    bool stopAtFailure = true;   // MEL semantics; the shell goes on to show every outcome
    bool reportResults = false;  // the shell shows each top-level command's result
};

struct RunOutcome {
    bool ok = true;            // every statement that ran succeeded
    Value last;                // the result of the last statement
    bool interrupted = false;  // Ctrl-C stopped it
};

// Bounds on what a text may run and build (the fuzzer's are tighter); 0: none.
struct RunLimits {
    long long statements = 0;            // statements one top-level text may run
    std::size_t textBytes = kTextBytes;  // the longest text '+' may build
    // 256 MiB: far beyond what scripts build, and a runaway doubling stops long before it
    // exhausts memory
    static constexpr std::size_t kTextBytes = std::size_t(1) << 28;
    std::size_t arrayElements = std::size_t(1) << 24;  // the most elements an array may hold
};

class Interpreter {
  public:
    explicit Interpreter(CommandHost& host) : host_(host), source_(&noSource()) {}

    // Parses and runs `text` in `scope`. A syntax error runs nothing. The procedures the text
    // defines are defined before its first statement runs.
    RunOutcome run(const std::string& text, Scope& scope, const RunOptions& options);

    std::map<std::string, Value>& globals() { return globals_; }
    // How many statements and expressions are being run now, in this text and in every text
    // whose command is running it.
    int evaluationDepth() const { return evaluationDepth_; }
    // Beyond this depth a statement fails rather than exhaust the stack.
    static constexpr int kMaxDepth = 4000;

    void setLimits(const RunLimits& limits) { limits_ = limits; }
    const RunLimits& limits() const { return limits_; }
    std::vector<std::string> procedureNames() const;
    // The commands the interpreter answers itself, whatever the host has.
    static const std::vector<std::string>& ownCommands() { return ownCommandNames(); }
    static bool isOwnCommand(const std::string& name) {
        return ownCommandNamed(name) != OwnCommand::none;
    }

  private:
    enum class Flow { next, breakLoop, continueLoop, returned };
    // A text's or a procedure's variables while it runs: one slot a name, each pointing at
    // the value it names (null while undeclared).
    struct Slot {
        Value* home = nullptr;
        Value own;  // a procedure's local
    };
    struct Frame {
        // A text's slots are bound to the shared scope's values; a procedure's, lent by the
        // interpreter's stack, hold its locals (`shared` null).
        Frame(Scope* shared, const std::vector<std::string>& variables, Slot* held)
            : scope(shared), names(variables), slots(held) {}
        Frame(const Frame&) = delete;
        Frame& operator=(const Frame&) = delete;
        std::size_t size() const { return names.size(); }
        // A text's homes were found before a name of its scope moved (a procedure's never move).
        bool unbound() const { return scope != nullptr && bound != scope->version; }
        Scope* scope;  // the top level's; null in a procedure, whose locals are its own
        const std::vector<std::string>& names;
        Slot* slots;                   // one a name
        unsigned long long bound = 0;  // the scope's version the homes were found at
        Value returned;                // by return
    };
    // Counts one level of statements, expressions or calls for the life of its step; throws
    // RunError beyond kMaxDepth.
    class Depth {
      public:
        explicit Depth(Interpreter& interpreter) : depth_(interpreter.evaluationDepth_) {
            if (++depth_ > kMaxDepth) refuse();
        }
        ~Depth() { --depth_; }
        Depth(const Depth&) = delete;
        Depth& operator=(const Depth&) = delete;

      private:
        [[noreturn]] void refuse();
        int& depth_;
    };

    static const std::string& noSource();
    // Before each statement: the session's statement limit and Ctrl-C.
    void checkpoint(const Statement& statement) {
        if ((limits_.statements != 0 && ++statementsRun_ > limits_.statements) ||
            host_.interruptRequested())
            stopAt(statement);
    }
    [[noreturn]] void stopAt(const Statement& statement);
    // `value`, when not null, takes the statement's value (a top-level one's is the text's
    // result).
    Flow execute(const Statement& statement, Frame& frame, Value* value = nullptr);
    Flow loop(const Statement& statement, Frame& frame);
    Flow switchOver(const Statement& statement, Frame& frame);
    Value declare(const Statement& statement, Frame& frame);
    void define(const std::shared_ptr<const Procedure>& procedure);
    // Runs a procedure called from `caller`'s frame: its arguments evaluated there into its own
    // frame, checked, and its body run.
    Value callProcedure(const Defined& defined, const CommandCall& command, Frame& caller);
    // The procedure a call names, if a procedure takes the call: looked up again only after
    // the procedures or the host's commands changed.
    const std::shared_ptr<const Defined>* procedureCalled(const CommandCall& call) {
        if (call.proceduresSeen != proceduresVersion_ ||
            call.commandsSeen != host_.commandsVersion())
            lookUpProcedure(call);
        return call.procedure;
    }
    void lookUpProcedure(const CommandCall& call);

    Value evaluate(const Expr& expr, Frame& frame);
    Value unary(const Expr& expr, Frame& frame);
    Value array(const Expr& expr, Frame& frame);  // { elements }
    // The int lane: an expression of int literals, int variables, int arithmetic or comparison
    // and calls of procedures on ints, worked out with no Value made. False, having changed
    // nothing and thrown nothing, for anything else (evaluate then works it out, errors
    // included).
    bool intValue(const Expr& expr, Frame& frame, int& value) {
        switch (expr.kind) {
            case Expr::Kind::literal:
                if (expr.literal.type() != Value::Type::integer) return false;
                value = expr.literal.asInt();
                return true;
            case Expr::Kind::variable: {
                const Value* found = findVariable(expr.slot, frame);
                if (found == nullptr || found->type() != Value::Type::integer) return false;
                value = found->asInt();
                return true;
            }
            case Expr::Kind::binary:
                if (!expr.intLane) return false;
                return expr.intLeaves ? intOfLeaves(expr, frame, value)
                                      : intBinary(expr, frame, value);
            case Expr::Kind::command:
                return expr.intLane && intOfCalls(expr, frame, value);
            default:
                return false;
        }
    }
    bool intBinary(const Expr& expr, Frame& frame, int& value);
    // $i < 10, $n - 1: the commonest int binaries, with no deeper operand to walk
    bool intOfLeaves(const Expr& expr, Frame& frame, int& value);
    // An int-lane expression with calls in it, worked out where every procedure it calls, and
    // every one those call, runs on ints (int_procedures.cpp).
    bool intOfCalls(const Expr& expr, Frame& frame, int& value);
    // The call is of a procedure that runs on ints now, with as many arguments as it takes.
    bool callableOnInts(const CommandCall& call, int depth = 0) {
        const auto* defined = procedureCalled(call);
        if (defined == nullptr) return false;
        if (call.onInts == CommandCall::OnInts::unknown) decideOnInts(call, **defined, depth);
        return call.onInts == CommandCall::OnInts::yes;
    }
    void decideOnInts(const CommandCall& call, const Defined& defined, int depth);
    bool runnableOnInts(const Defined& defined, int depth);
    bool readyOnInts(const Expr& expr, Frame& frame);
    struct FrameInts;
    struct CallInts;
    template <class Ints>
    int intOf(const Expr& expr, const Ints& ints, int depth);
    template <class Ints>
    int intProcedure(const CommandCall& call, const Ints& ints, int depth);
    enum class IntFlow { next, breakLoop, continueLoop, returned };
    // `value` takes what a return gives.
    IntFlow intStatement(const Statement& statement, CallInts& ints, int depth, int& value);
    IntFlow intLoop(const Statement& statement, CallInts& ints, int depth, int& value);
    void intEffect(const Expr& expr, CallInts& ints, int depth);
    // The expression's value, through the int lane where it can (arguments, return values).
    Value computed(const Expr& expr, Frame& frame) {
        int number = 0;
        return intValue(expr, frame, number) ? Value::ofInt(number) : evaluate(expr, frame);
    }
    // A condition's truth, through the int lane where it can.
    bool test(const Expr& expr, Frame& frame) {
        int value = 0;
        return intValue(expr, frame, value) ? value != 0 : truthOf(expr, frame);
    }
    bool truthOf(const Expr& expr, Frame& frame);
    // For what it does: an assignment's value is not built.
    void run(const Expr& expr, Frame& frame);
    Value element(const Expr& expr, Frame& frame);
    Value store(const Expr& target, Value value, Frame& frame, bool keepValue = true);
    Value assignment(const Expr& expr, Frame& frame, bool keepValue);
    bool appendInPlace(const Expr& expr, Frame& frame);
    Value step(const Expr& expr, Frame& frame);
    // $i++ on an int variable, the commonest step, in place (`before`: its value before);
    // false, having changed nothing, for any other.
    bool stepsAnIntInPlace(const Expr& expr, Frame& frame, int& before);
    Value binary(const Expr& expr, Frame& frame);
    // A variable's or a literal's value where it is.
    const Value& leaf(const Expr& expr, Frame& frame) {
        return expr.kind == Expr::Kind::variable ? variable(expr, frame) : expr.literal;
    }
    void checkTextSize(std::size_t size) const;
    bool joinsTexts(Op op, const Value& left, const Value& right) const;
    Value call(const CommandCall& command, Frame& frame) {
        if (command.own != OwnCommand::none) return callOwn(command, frame);
        if (const auto* procedure = procedureCalled(command))
            return callProcedure(**procedure, command, frame);
        return callHost(command, frame);
    }
    Value callOwn(const CommandCall& call, Frame& frame);
    Value callHost(const CommandCall& call, Frame& frame);

    // The value a slot names; throws RunError while it is undeclared.
    Value& variable(const Expr& expr, Frame& frame);
    Value* findVariable(int slot, Frame& frame) {
        if (frame.unbound()) bindSlots(frame);
        return frame.slots[static_cast<std::size_t>(slot)].home;
    }
    Value* findVariable(const std::string& name, Frame& frame);
    // Gives the slot a home: a global's value, or a new local (the top level's by name).
    Value& declareLocal(int slot, Frame& frame);
    Value& declareGlobal(int slot, Frame& frame);
    void bindSlots(Frame& frame);
    void assign(int slot, Value value, Frame& frame);
    void checkArraySize(std::size_t size) const;

    // The slots of the procedure calls in progress: a stack in chunks that never move (a
    // slot's home may be its own value), so that a call allocates nothing once the stack has
    // grown as deep as calls go. Slots are empty while not lent.
    class SlotStack {
      public:
        struct Mark {
            std::size_t chunk;
            Slot *next, *end;
        };
        Slot* lend(std::size_t count, Mark& before) {
            before = {chunk_, next_, end_};
            if (static_cast<std::size_t>(end_ - next_) < count) moveOn(count);
            Slot* const first = next_;
            next_ += count;
            return first;
        }
        // Empties the slots lent since `before` and takes them back.
        void takeBack(Slot* first, std::size_t count, const Mark& before) {
            for (Slot* slot = first; slot != first + count; ++slot) {
                slot->own.reset();  // a local's text or array freed as its call ends
                slot->home = nullptr;
            }
            chunk_ = before.chunk;
            next_ = before.next;
            end_ = before.end;
        }

      private:
        // To the next chunk, or a new one large enough: the current one lacks `count` slots.
        void moveOn(std::size_t count);
        static constexpr std::size_t kChunk = 4096;
        struct Chunk {
            std::unique_ptr<Slot[]> slots;
            std::size_t size;
        };
        std::vector<Chunk> chunks_;
        std::size_t chunk_ = 0;  // in use, when there is one
        Slot* next_ = nullptr;   // its first slot not lent; null before the first is
        Slot* end_ = nullptr;
    };
    // A procedure's frame, its slots lent for the life of the call, however it ends.
    class CallFrame {
        SlotStack& stack_;  // (before the frame, which is made from it)
        SlotStack::Mark before_{};

      public:
        CallFrame(Interpreter& interpreter, const std::vector<std::string>& variables)
            : stack_(interpreter.slotStack_),
              frame(nullptr, variables, stack_.lend(variables.size(), before_)) {}
        ~CallFrame() { stack_.takeBack(frame.slots, frame.size(), before_); }
        CallFrame(const CallFrame&) = delete;
        CallFrame& operator=(const CallFrame&) = delete;
        Frame frame;
    };
    SlotStack slotStack_;

    CommandHost& host_;
    std::map<std::string, Value> globals_;
    std::map<std::string, std::shared_ptr<const Defined>> procedures_;
    // Procedures defined again while a call of them ran, kept until the outermost text ends.
    std::vector<std::shared_ptr<const Defined>> retired_;
    unsigned long long proceduresVersion_ = 1;
    const std::string* source_;  // of the code running now
    RunLimits limits_;
    long long statementsRun_ = 0;
    int runDepth_ = 0;
    int evaluationDepth_ = 0;
    // the evaluation depth a run on ints last gave up at in this top-level statement
    // (intOfCalls)
    static constexpr int kNotGivenUp = kMaxDepth + 1;
    int intGivenUpAt_ = kNotGivenUp;
    bool interruptReported_ = false;
};

std::string describeLocation(const std::string& sourceName, Location at);

}  // namespace hostsim::mel

#endif
