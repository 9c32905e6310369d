// The syntax tree of the MEL subset the stand-in host runs, and its parser.
#ifndef HOSTSIM_MEL_SYNTAX_H
#define HOSTSIM_MEL_SYNTAX_H

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "mel/value.h"

namespace hostsim::mel {

struct Location {
    int line = 1;
    int column = 1;
};

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

// One word after a command name: a flag ("-name", written unquoted) or a value.
struct Argument {
    bool isFlag = false;
    std::string flag;  // without the dash
    ExprPtr value;
};

struct CommandCall {
    std::string name;
    std::vector<Argument> arguments;
    Location at;
};

struct Expr {
    enum class Kind { literal, variable, negate, binary, command, array } kind;
    Location at;
    Value literal;                         // literal
    std::string name;                      // variable, without '$'
    char op = 0;                           // binary: + - * /
    ExprPtr left, right;                   // binary; negate uses left
    std::unique_ptr<CommandCall> command;  // command substitution or call
    std::vector<ExprPtr> elements;         // array literal
    int height = 1;                        // of the tree below this node, itself included
};

struct Declaration {
    std::string name;
    ExprPtr initialValue;  // may be null
};

struct Statement {
    enum class Kind { declare, assign, command } kind;
    Location at;
    bool global = false;                    // declare
    Value::Type type = Value::Type::none;   // declare
    std::vector<Declaration> declarations;  // declare
    std::string target;                     // assign
    ExprPtr value;                          // assign
    CommandCall command;                    // command
};

class SyntaxError : public std::runtime_error {
  public:
    SyntaxError(Location at, const std::string& message, bool atEnd)
        : std::runtime_error(message), at_(at), atEnd_(atEnd) {}
    Location at() const { return at_; }
    // The text ended inside a construct: more input could complete it.
    bool atEnd() const { return atEnd_; }

  private:
    Location at_;
    bool atEnd_;
};

// Parses a whole text; throws SyntaxError at the first fault.
std::vector<Statement> parse(const std::string& text);

}  // namespace hostsim::mel

#endif
