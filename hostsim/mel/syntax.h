// The syntax tree of the MEL subset the stand-in host runs, and its parser.
#ifndef HOSTSIM_MEL_SYNTAX_H
#define HOSTSIM_MEL_SYNTAX_H

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "mel/op.h"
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

// The commands the interpreter answers itself: they look at variables and procedures.
enum class OwnCommand : unsigned char { none, clear, exists, size, whatIs };
OwnCommand ownCommandNamed(const std::string& name);
const std::vector<std::string>& ownCommandNames();
// What one of them does and takes, for help; null for any other name.
const char* ownCommandUse(const std::string& name);

struct CommandCall {
    std::string name;
    std::vector<Argument> arguments;
    Location at;
    OwnCommand own = OwnCommand::none;
    bool hasFlags = false;
};

struct Expr {
    enum class Kind {
        literal,
        variable,     // $name
        index,        // left[right]
        unary,        // op left: "-" or "!"
        binary,       // left op right: arithmetic, comparison, "&&", "||"
        conditional,  // left ? right : otherwise
        assign,       // left (a variable or an element) op right: "=", "+=", "-=", "*=", "/="
        step,         // "++" or "--" on left, before it (prefix) or after it
        command,      // command substitution or call
        array         // { elements }
    } kind;
    Location at;
    Value literal;                         // literal
    std::string name;                      // variable, without '$'
    int slot = -1;                         // variable: its place among the text's or proc's
    Op op = Op::none;                      // unary, binary, assign, step
    bool prefix = false;                   // step
    ExprPtr left, right, otherwise;        // as the kind says
    std::unique_ptr<CommandCall> command;  // command
    std::vector<ExprPtr> elements;         // array literal
    int height = 1;                        // of the tree below this node, itself included
};

// A variable or a literal: an operand read where it stands, with nothing below it to walk.
inline bool isLeaf(const Expr& e) {
    return e.kind == Expr::Kind::variable || e.kind == Expr::Kind::literal;
}

struct Declaration {
    std::string name;
    int slot = -1;
    bool array = false;
    ExprPtr size;          // int $a[4]: may be null
    ExprPtr initialValue;  // may be null
};

struct Statement;

struct Parameter {
    std::string name;  // its slot is its place among the parameters
    Value::Type type = Value::Type::string;
    bool array = false;
};

struct Procedure {
    std::string name;
    bool global = false;
    Value::Type returnType = Value::Type::none;  // none: returns nothing
    bool returnsArray = false;
    std::vector<Parameter> parameters;
    std::vector<Statement> body;
    std::vector<std::string> variables;  // each slot's name, the parameters first
    Location at;
};

// One "case VALUE:" or "default:" of a switch: where its statements start in the body.
struct SwitchCase {
    ExprPtr value;  // null for default
    std::size_t first = 0;
};

struct Statement {
    enum class Kind {
        declare,
        expression,  // an assignment, a step or a call in function form
        command,     // a call in command syntax
        block,
        ifElse,
        forLoop,
        forIn,
        whileLoop,
        doWhile,
        switchCase,
        breakLoop,
        continueLoop,
        returnValue,
        procedure
    } kind;
    Location at;
    bool global = false;                    // declare
    Value::Type type = Value::Type::none;   // declare
    std::vector<Declaration> declarations;  // declare
    ExprPtr value;        // expression; condition of if and the loops; subject of switch; return
    CommandCall command;  // command
    std::vector<Statement> body;      // block; switch (every case's statements in order)
    std::vector<SwitchCase> cases;    // switch
    std::vector<ExprPtr> init, step;  // for (init; value; step)
    std::string loopVariable;         // for ($loopVariable in value)
    int loopSlot = -1;
    std::unique_ptr<Statement> then;             // if; the body of each loop
    std::unique_ptr<Statement> otherwise;        // else
    std::shared_ptr<const Procedure> procedure;  // procedure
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

// A parsed text: its statements and the names of the variables its top level uses, one slot
// each (a procedure's are its own).
struct Program {
    std::vector<Statement> statements;
    std::vector<std::string> variables;
};

// Parses a whole text; throws SyntaxError at the first fault.
Program parse(const std::string& text);

}  // namespace hostsim::mel

#endif
