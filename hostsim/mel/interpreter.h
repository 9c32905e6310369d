// Runs parsed MEL statements: variables and their scopes, expressions, command calls.
#ifndef HOSTSIM_MEL_INTERPRETER_H
#define HOSTSIM_MEL_INTERPRETER_H

#include <map>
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
};

// A failure that has already been reported (a plug-in command that returned a failure).
class ReportedFailure : public std::exception {
  public:
    const char* what() const noexcept override { return "command failed"; }
};

// What the interpreter needs from its host.
class CommandHost {
  public:
    virtual ~CommandHost() = default;
    // Runs a command; throws RunError or ReportedFailure when it fails.
    virtual Value callCommand(const std::string& name, std::vector<CallArgument>& arguments) = 0;
    virtual void reportError(const std::string& text) = 0;
    virtual void reportResult(const Value& result) = 0;
    // Once true, no further statement runs, at any depth.
    virtual bool quitting() const { return false; }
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
    bool ok = true;  // every statement that ran succeeded
    Value last;      // the result of the last statement
};

class Interpreter {
  public:
    explicit Interpreter(CommandHost& host) : host_(host) {}

    // Parses and runs `text` in `scope`. A syntax error runs nothing.
    RunOutcome run(const std::string& text, Scope& scope, const RunOptions& options);

    std::map<std::string, Value>& globals() { return globals_; }
    // How many expression levels are being evaluated now, in this text and in every text
    // whose command is running it.
    int evaluationDepth() const { return evaluationDepth_; }

  private:
    Value execute(const Statement& statement, Scope& scope);
    Value evaluate(const Expr& expr, Scope& scope);
    Value call(const CommandCall& call, Scope& scope);
    Value& variable(const std::string& name, Scope& scope);
    void assign(const std::string& name, const Value& value, Scope& scope);

    CommandHost& host_;
    std::map<std::string, Value> globals_;
    int evaluationDepth_ = 0;
};

std::string describeLocation(const std::string& sourceName, Location at);

}  // namespace hostsim::mel

#endif
