// The parser behind mel::parse, in three parts: characters and literals (parse_text.cpp),
// statements (parse_statements.cpp) and expressions (parse_expressions.cpp).
//
// Statements end at ';' or at a line break outside brackets. After a command name the words
// are read in command syntax: "-name" is a flag, bare words are strings, "(...)" and "`...`"
// are evaluated.
#ifndef HOSTSIM_MEL_PARSER_H
#define HOSTSIM_MEL_PARSER_H

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "mel/syntax.h"

namespace hostsim::mel {

class Parser {
  public:
    explicit Parser(const std::string& text) : text_(text) {}

    // script := { statement | ';' }
    Program script();

    // Parsing and running recurse once per level: beyond these a text is refused rather than
    // allowed to exhaust the stack.
    static constexpr int kMaxNesting = 200;  // brackets, blocks and signs inside one another
    static constexpr int kMaxExpressionHeight = 1000;  // also the length of 1 + 1 + ...

  private:
    // --- characters (parse_text.cpp) ---------------------------------------------------
    bool atEnd() const { return pos_ >= text_.size(); }
    char peek(std::size_t ahead = 0) const {
        return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
    }
    char advance();
    Location here() const { return {line_, column_}; }
    struct Mark {
        std::size_t pos;
        int line, column, depth;
    };
    Mark mark() const { return {pos_, line_, column_, depth_}; }
    void reset(const Mark& to);

    [[noreturn]] void fail(const std::string& message) const;
    [[noreturn]] void failAt(Location at, const std::string& message, bool ended) const;

    // Skips spaces and comments; line breaks too when `newlines` (inside brackets).
    void skipBlank(bool newlines);
    void skipBlank() { skipBlank(depth_ > 0); }
    void expect(char c, const char* what);
    std::string identifier();
    // The identifier that starts here, without reading it.
    std::string nextWord() const;
    bool wordStartsAt(std::size_t ahead) const;             // an identifier starts that far ahead
    bool takeWord(const char* word);                        // reads it when it is the next word
    Value::Type typeOfWord(const std::string& word) const;  // none unless int, float, string

    // number := digit { digit | '.' } [ ('e' | 'E') [ '+' | '-' ] digit { digit } ]
    Value numberLiteral();
    // string := '"' { character | '\\' character } '"', on one line
    std::string stringLiteral();
    // the name after a variable's '$' (variable := '$' identifier)
    std::string variableName();

    // Counts one level of nesting for the life of a parsing step.
    class Nested {
      public:
        explicit Nested(Parser& parser);
        ~Nested() { --parser_.nesting_; }
        Nested(const Nested&) = delete;
        Nested& operator=(const Nested&) = delete;

      private:
        Parser& parser_;
    };

    // --- statements (parse_statements.cpp) ---------------------------------------------
    // statement := block | ';' | keyword statement | declaration | expression | command
    Statement statement();
    // After a simple statement: ';', a line break, a closing '}' or the end.
    void endOfStatement();
    // block := '{' { statement | ';' } '}'
    Statement block();
    // if := 'if' condition statement [ 'else' statement ]
    Statement ifElse(Location at);
    // for := 'for' '(' [list] ';' [expression] ';' [list] ')' statement
    //      | 'for' '(' variable 'in' expression ')' statement
    Statement forLoop(Location at);
    // while := 'while' condition statement
    Statement whileLoop(Location at);
    // do := 'do' statement 'while' condition
    Statement doWhile(Location at);
    // switch := 'switch' condition '{' { ('case' expression | 'default') ':' | statement } '}'
    Statement switchCase(Location at);
    // jump := 'break' | 'continue'
    Statement jump(Location at, Statement::Kind kind);
    // return := 'return' [ expression ]
    Statement returnValue(Location at);
    // procedure := ['global'] 'proc' [type ['[]']] name '(' [parameter {',' parameter}] ')' block
    Statement procedure(Location at, bool global);
    // declaration := ['global'] type variable ['[' [expression] ']'] ['=' expression]
    //                { ',' variable ... }
    Statement declaration(Location at, bool global, Value::Type type);
    // call := name '(' [expression {',' expression}] ')' | name { argument }
    Statement commandOrCall(Location at);
    // condition := '(' expression ')'
    ExprPtr condition();
    // list := [ expression { ',' expression } ], ending before `end`
    std::vector<ExprPtr> expressionList(char end);
    std::unique_ptr<Statement> body();
    std::unique_ptr<Statement> loopBody();  // break and continue may stand in it
    // command := name { argument }, up to the end of the statement (or the closing '`')
    CommandCall commandCall(bool inBackquotes);
    // argument := '-' name | '(' expression ')' | variable | literal | bare word
    Argument argument();
    // The items of a list in brackets, the opening one already read at `open`, up to and
    // with `close`: item { ',' item }. `what` names the list in the error of one left open.
    template <typename ReadItem>
    void commaList(char close, Location open, const char* what, ReadItem readItem);

    // --- variables ---------------------------------------------------------------------
    // The slot of a variable name in the text or procedure being read, given at first sight.
    int slotOf(const std::string& name);
    // Reading a procedure: its variables get slots of their own.
    struct Slots {
        std::vector<std::string> names;
        std::map<std::string, int> index;
    };

    // --- expressions (parse_expressions.cpp) -------------------------------------------
    // expression := conditional [ ('=' | '+=' | '-=' | '*=' | '/=') expression ]
    ExprPtr expression();
    // conditional := binary [ '?' expression ':' conditional ]
    ExprPtr conditional();
    // binary(level) := binary(level + 1) { operator-of-level binary(level + 1) }, level 0
    // "||" up to level 5 "*", "/", "%"
    ExprPtr binaryLevel(int level);
    // unary := ('++' | '--') postfix | ('-' | '!') unary | postfix
    ExprPtr unary();
    // postfix := primary { '[' expression ']' } [ '++' | '--' ]
    ExprPtr postfix();
    // primary := '(' expression ')' | string | variable | '`' command '`' | '{' list '}'
    //          | number | truth word | name '(' list ')'
    ExprPtr primary();
    // parenthesised := '(' expression ')'
    ExprPtr parenthesised();
    ExprPtr node(Expr::Kind kind, Location at, Op op, ExprPtr left, ExprPtr right);
    // Reads the operator starting here, if it is one of `operators` (longest first) and not
    // the start of a longer one; Op::none otherwise.
    Op takeOperator(std::initializer_list<Op> operators);
    // Sets the height of a node from a child's and refuses one that is too high.
    void settleHeight(Expr& e, int childHeight) const;

    const std::string& text_;
    std::size_t pos_ = 0;
    int line_ = 1;
    int column_ = 1;
    int depth_ = 0;  // open brackets: line breaks inside them do not end a statement
    int nesting_ = 0;
    int loops_ = 0;     // loops around the statement being read (break, continue)
    int switches_ = 0;  // switches around it (break)
    int blocks_ = 0;    // blocks and procedures around it (proc only at the top)
    const Procedure* procedure_ = nullptr;  // the one being read
    Slots topLevel_;                        // the text's own variables
    Slots* slots_ = &topLevel_;             // those of the text or the procedure being read
};

template <typename ReadItem>
void Parser::commaList(char close, Location open, const char* what, ReadItem readItem) {
    skipBlank(true);
    while (peek() != close) {
        readItem();
        skipBlank(true);
        if (peek() == ',') {
            advance();
            skipBlank(true);
        } else if (peek() != close) {
            if (atEnd()) failAt(open, std::string("unterminated ") + what, true);
            fail(std::string("expected ',' or '") + close + "' but found '" + peek() + "'");
        }
    }
    advance();
}

}  // namespace hostsim::mel

#endif
