// Runs parsed MEL statements: variables and their scopes, expressions, command calls.
#ifndef HOSTSIM_MEL_INTERPRETER_H
#define HOSTSIM_MEL_INTERPRETER_H

#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "mel/syntax.h"
#include "mel/value.h"

namespace hostsim::mel {

// One evaluated word of a command call.
struct CallArgument {
    bool isFlag = false;
    std::string flag;  // without the dash
    Value value;
};

// A failure while running: the message is shown as an error line with where it happened.
class RunError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    // "FILE, line N, column M" of the innermost statement, set as the error leaves it
    std::string where;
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
    // Once true, no further statement runs, at any depth.
    virtual bool quitting() const { return false; }
    // Polled before every statement: true stops what runs (Interrupted).
    virtual bool interruptRequested() const { return false; }
};

// Variables declared in one scope, and the globals this scope has declared.
struct Scope {
    std::map<std::string, Value> locals;
    std::set<std::string> globals;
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

// Bounds for a session that runs untrusted text (the fuzzer); 0: none.
struct RunLimits {
    long long statements = 0;                          // statements one top-level text may run
    std::size_t textBytes = 0;                         // the longest text '+' may build
    std::size_t arrayElements = std::size_t(1) << 24;  // the most elements an array may hold
};

class Interpreter {
  public:
    explicit Interpreter(CommandHost& host) : host_(host) {}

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
    std::vector<std::string> procedureNames() const;
    // The commands the interpreter answers itself, whatever the host has.
    static const std::vector<std::string>& ownCommands();
    static bool isOwnCommand(const std::string& name);

  private:
    enum class Flow { next, breakLoop, continueLoop, returned };
    struct Frame {
        Scope& scope;
        Value value;     // of the last simple statement
        Value returned;  // by return
    };
    struct Defined {
        std::shared_ptr<const Procedure> procedure;
        std::string source;  // where it was defined; empty when typed
    };
    // Counts one level of statements, expressions or calls for the life of its step; throws
    // RunError beyond kMaxDepth.
    class Depth {
      public:
        explicit Depth(Interpreter& interpreter);
        ~Depth() { --depth_; }
        Depth(const Depth&) = delete;
        Depth& operator=(const Depth&) = delete;

      private:
        int& depth_;
    };

    void checkpoint(const Statement& statement);
    Flow execute(const Statement& statement, Frame& frame);
    Flow loop(const Statement& statement, Frame& frame);
    Flow switchOver(const Statement& statement, Frame& frame);
    Value declare(const Statement& statement, Scope& scope);
    void define(const std::shared_ptr<const Procedure>& procedure);
    Value callProcedure(const Defined& defined, std::vector<CallArgument>& arguments);

    Value evaluate(const Expr& expr, Scope& scope);
    Value element(const Expr& expr, Scope& scope);
    Value store(const Expr& target, Value value, Scope& scope);
    Value step(const Expr& expr, Scope& scope);
    Value concatenated(const Value& left, const Value& right) const;
    Value call(const CommandCall& call, Scope& scope);
    bool callOwn(const CommandCall& call, Scope& scope, Value& result);
    Value& variable(const std::string& name, Scope& scope);
    Value* findVariable(const std::string& name, Scope& scope);
    void assign(const std::string& name, const Value& value, Scope& scope);
    void checkArraySize(std::size_t size) const;

    CommandHost& host_;
    std::map<std::string, Value> globals_;
    std::map<std::string, Defined> procedures_;
    std::string source_;  // of the code running now
    RunLimits limits_;
    long long statementsRun_ = 0;
    int runDepth_ = 0;
    int evaluationDepth_ = 0;
    bool interruptReported_ = false;
};

std::string describeLocation(const std::string& sourceName, Location at);

}  // namespace hostsim::mel

#endif
