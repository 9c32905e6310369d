// Runs MEL: texts and their scopes, procedures, the compiled code's machine and its limits.
#ifndef HOSTSIM_MEL_INTERPRETER_H
#define HOSTSIM_MEL_INTERPRETER_H

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "mel/compiled.h"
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
    // A text's or a procedure's variables while it runs: one slot a name, each pointing at
    // the value it names (null while undeclared).
    struct Slot {
        Value* home = nullptr;
        Value own;  // a procedure's local
    };
    struct Frame {
        Scope* scope = nullptr;  // the top level's; null in a procedure, whose locals are its own
        const std::vector<std::string>* variables = nullptr;  // each slot's name
        Slot* slots = nullptr;                                // one a name
        unsigned long long bound = 0;  // the scope's version the homes were found at
        const std::string& name(std::size_t slot) const { return (*variables)[slot]; }
        std::size_t size() const { return variables->size(); }
        // A text's homes were found before a name of its scope moved (a procedure's never move).
        bool unbound() const { return scope != nullptr && bound != scope->version; }
    };

    static const std::string& noSource();
    void define(const std::shared_ptr<const Procedure>& procedure);
    // The types a text's variables hold now, for the compiler.
    KnownTypes knownTypes(Frame& frame);

    // The machine (machine.cpp): runs a text's compiled statement in its frame, whose level is
    // `base`, and gives its value. The procedures it calls run in the same loop, each an
    // activation of its own.
    Value runFrame(const Compiled& code, Frame& frame, int base);
    struct Activation;
    Value runActivations(std::size_t entry);
    // A procedure's activation pushed, its arguments checked and handed over; `level` is the
    // call's.
    void pushCall(const Defined& defined, const CommandCall& command, Value* arguments,
                  std::size_t given, int level);
    // The innermost activation ended: its slots and temporaries back, the source before it.
    void popActivation();
    // What an instruction enters, counted one by one: the first level past kMaxDepth, or the
    // first statement past the session's limit, fails there.
    void enterOneByOne(const Compiled& code, std::size_t pc, int base);
    // an arithmetic or comparison the instruction's own fast paths leave
    void operateSlowly(Op op, const Value& left, const Value& right, Value& out);
    [[noreturn]] void undeclared(const std::string& name, Location at) const;
    Value callHost(const CommandCall& command, Value* values);
    // The procedure a call names, if a procedure takes the call: looked up again only after
    // the procedures or the host's commands changed.
    const std::shared_ptr<const Defined>* procedureCalled(const CallSite& call) {
        if (call.proceduresSeen != proceduresVersion_ || call.commandsSeen != commandsVersion_)
            lookUpProcedure(call);
        return call.procedure;
    }
    void lookUpProcedure(const CallSite& call);
    // What a word names; `variable` is the one it names when it is "$name".
    Value whatIs(const std::string& word, const Value* variable);
    // What a declaration gives its variable, from its size (an array's) and value when given.
    Value declaredValue(const Instruction& in, const std::string& name, const Value* size,
                        const Value* given);
    // A global declared by a text or a procedure, taking `initial` when it is new or was given
    // a value.
    void declareGlobalAs(int slot, Frame& frame, Value initial, bool given);
    // A value given to a declared variable, converted to its type; a temporary's moved
    // (`copy` false).
    void assign(Value& target, Value& value, bool copy, const std::string& name);
    void checkTextSize(std::size_t size) const;
    void checkArraySize(std::size_t size) const;
    [[noreturn]] void refuseDepth() const;
    [[noreturn]] void refuseStatement() const;

    Value* findVariable(const std::string& name, Frame& frame);
    // Gives the slot a home: a global's value, or a new local (the top level's by name).
    Value& declareLocal(int slot, Frame& frame);
    Value& declareGlobal(int slot, Frame& frame);
    void bindSlots(Frame& frame);

    // The slots and temporaries of the frames in progress: a stack in chunks that never move
    // (a slot's home may be its own value), so that a call allocates nothing once the stack
    // has grown as deep as calls go. What it holds is empty while not lent.
    template <class T>
    class Stack {
      public:
        struct Mark {
            std::size_t chunk;
            T *next, *end;
        };
        // `count` places from `start`, which is inside what was lent last, when they fit in
        // its chunk; else lent anew.
        T* from(T* start, std::size_t count, Mark& before) {
            if (static_cast<std::size_t>(end_ - start) < count) return lend(count, before);
            before = {chunk_, next_, end_};
            if (start + count > next_) next_ = start + count;
            return start;
        }
        T* lend(std::size_t count, Mark& before) {
            before = {chunk_, next_, end_};
            if (static_cast<std::size_t>(end_ - next_) < count) moveOn(count);
            T* const first = next_;
            next_ += count;
            return first;
        }
        // Empties what was lent since `before` and takes it back.
        void takeBack(T* first, std::size_t count, const Mark& before) {
            for (T* each = first; each != first + count; ++each) {
                // a text or an array freed as its frame ends; a number left as it is
                if constexpr (std::is_same_v<T, Value>) {
                    each->reset();
                } else {
                    each->own.reset();
                    each->home = nullptr;
                }
            }
            chunk_ = before.chunk;
            next_ = before.next;
            end_ = before.end;
        }

      private:
        // To the next chunk, or a new one large enough: the current one lacks `count` places.
        void moveOn(std::size_t count) {
            if (next_ != nullptr) ++chunk_;
            if (chunk_ == chunks_.size() || chunks_[chunk_].size < count) {
                const std::size_t size = std::max(kChunk, count);
                chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(chunk_),
                               Chunk{std::make_unique<T[]>(size), size});
            }
            next_ = chunks_[chunk_].places.get();
            end_ = next_ + chunks_[chunk_].size;
        }
        static constexpr std::size_t kChunk = 4096;
        struct Chunk {
            std::unique_ptr<T[]> places;
            std::size_t size;
        };
        std::vector<Chunk> chunks_;
        std::size_t chunk_ = 0;  // in use, when there is one
        T* next_ = nullptr;      // its first place not lent; null before the first is
        T* end_ = nullptr;
    };
    Stack<Slot> slotStack_;
    Stack<Value> registerStack_;
    // The compiled frames in progress, innermost last, and the procedures' own frames.
    // (in blocks that never move: an activation stays where it is while it runs)
    struct Activation {
        const Compiled* code;
        Value* registers;
        Frame* frame;  // where its variables live, when they are not in registers
        Frame own;     // a procedure's, when they are not
        const std::vector<std::string>* names;  // its variables'
        int base;                               // its level
        std::size_t pc;          // where it goes on once the procedure it calls returns
        const Defined* defined;  // the procedure, null for a text's statement
        const std::string* outerSource;
        Stack<Slot>::Mark slotsBefore;
        Stack<Value>::Mark registersBefore;
    };
    static constexpr std::size_t kActivationBlock = 64;
    std::vector<std::unique_ptr<Activation[]>> activationBlocks_;
    std::size_t running_ = 0;  // the activations in progress
    Activation& activationAt(std::size_t n) {
        return activationBlocks_[n / kActivationBlock][n % kActivationBlock];
    }
    Activation& pushActivation() {
        if (running_ == activationsHeld_) {
            activationBlocks_.push_back(std::make_unique<Activation[]>(kActivationBlock));
            activationsHeld_ += kActivationBlock;
        }
        return activationAt(running_++);
    }
    std::size_t activationsHeld_ = 0;
    // Ctrl-C at a loop's back-jump and a call: the host is asked at one of kPolls back-jumps
    // (a call counts as kCallPoll of them), and at the first poll after a command ran.
    bool interruptAsked(int weight = 1) {
        if ((pollsLeft_ -= weight) > 0) return false;
        pollsLeft_ = kPolls;
        return host_.interruptRequested();
    }
    static constexpr int kPolls = 64;
    static constexpr int kCallPoll = kPolls / 4;  // a call counts as four back-jumps
    int pollsLeft_ = 1;
    unsigned long long commandsVersion_ = 0;  // the host's, as last asked

    CommandHost& host_;
    std::map<std::string, Value> globals_;
    std::map<std::string, std::shared_ptr<const Defined>> procedures_;
    // Procedures defined again while a call of them ran, kept until the outermost text ends.
    std::vector<std::shared_ptr<const Defined>> retired_;
    unsigned long long proceduresVersion_ = 1;
    const std::string* source_;  // of the code running now
    RunLimits limits_;
    long long statementsRun_ = 0;
    long long statementLimit_ = 0;  // the limit, or the most a count can reach
    int runDepth_ = 0;
    int evaluationDepth_ = 0;
    bool interruptReported_ = false;
};

std::string describeLocation(const std::string& sourceName, Location at);

}  // namespace hostsim::mel

#endif
