// Statements end at ';' or at a line break outside brackets. After a command name the words
// are read in command syntax: "-name" is a flag, bare words are strings, "(...)" and "`...`"
// are evaluated.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "mel/syntax.h"
#include "text/number_text.h"

namespace hostsim::mel {
namespace {

// Parsing and running recurse once per level: beyond these a text is refused rather than
// allowed to exhaust the stack.
constexpr int kMaxNesting = 200;            // brackets, backquotes and signs inside one another
// A chain is read by a loop, so it adds no nesting while parsing, yet every operator puts one more
// node on top of the tree. This limit covers that case, which kMaxNesting does not see.
constexpr int kMaxExpressionHeight = 1000;  // also the length of a chain like 1 + 1 + ...

bool isIdentStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool isIdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}
bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// Reads the text in one pass without a separate token list. script() splits it into statements,
// statement() picks the form, and expressions descend from expression() through term() and unary()
// to primary(). Each step begins at the current position and leaves it just after what it read. An
// error is thrown as a SyntaxError and abandons the whole parse, so counters such as depth_ are
// not restored on that path.
class Parser {
  public:
    explicit Parser(const std::string& text) : text_(text) {}

    // statement() does not consume its terminator; this loop does. Only blanks are skipped after a
    // statement, so a line break is still seen as its end, and "$x = 1 $y = 2" on one line is
    // refused at the second '$'.
    std::vector<Statement> script() {
        std::vector<Statement> statements;
        for (;;) {
            skipBlank(true);
            if (atEnd()) break;
            if (peek() == ';') {
                advance();
                continue;
            }
            statements.push_back(statement());
            skipBlank(false);
            if (atEnd()) break;
            if (peek() == ';' || peek() == '\n') {
                advance();
                continue;
            }
            fail(std::string("unexpected '") + peek() + "' after the end of a statement");
        }
        return statements;
    }

  private:
    // --- characters -------------------------------------------------------------------
    bool atEnd() const { return pos_ >= text_.size(); }
    // Gives '\0' past the end, so callers can look ahead without a bounds check. Where the
    // difference matters they ask atEnd(), because the text could hold a zero byte itself.
    char peek(std::size_t ahead = 0) const {
        return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
    }
    // Every move forward goes through here so that line_ and column_ stay in step with pos_. The
    // caller must know that a character is left.
    char advance() {
        const char c = text_[pos_++];
        if (c == '\n') {
            ++line_;
            column_ = 1;
        } else {
            ++column_;
        }
        return c;
    }
    Location here() const { return {line_, column_}; }

    [[noreturn]] void fail(const std::string& message) const {
        throw SyntaxError(here(), message, atEnd());
    }
    // For errors that belong to an earlier place, such as the opening quote of a string that is
    // never closed. `ended` records whether the text ran out.
    [[noreturn]] void failAt(Location at, const std::string& message, bool ended) const {
        throw SyntaxError(at, message, ended);
    }

    // Skips spaces and comments; line breaks too when `newlines` (inside brackets).
    void skipBlank(bool newlines) {
        // Loops because blanks and comments can alternate. A "//" comment leaves its line break
        // for the next round, which takes it or stops there depending on `newlines`.
        for (;;) {
            const char c = peek();
            if (c == ' ' || c == '\t' || c == '\r' || (newlines && c == '\n')) {
                advance();
            } else if (c == '/' && peek(1) == '/') {
                while (!atEnd() && peek() != '\n') advance();
            } else if (c == '/' && peek(1) == '*') {
                const Location start = here();
                advance(), advance();
                while (!atEnd() && !(peek() == '*' && peek(1) == '/')) advance();
                if (atEnd()) failAt(start, "unterminated comment", true);
                advance(), advance();
            } else {
                return;
            }
        }
    }
    // A line break before the character is skipped only while a bracket is still counted in
    // depth_.
    void expect(char c, const char* what) {
        skipBlank(depth_ > 0);
        if (peek() != c) {
            if (atEnd()) fail(std::string("missing ") + what + " at the end of the text");
            fail(std::string("expected ") + what + " but found '" + peek() + "'");
        }
        advance();
    }

    // Does not check the first character, so a digit would be accepted there. Callers that need a
    // proper name test isIdentStart() first.
    std::string identifier() {
        std::string name;
        while (isIdentChar(peek())) name += advance();
        return name;
    }

    // --- statements -------------------------------------------------------------------
    Statement statement() {
        Statement s;
        s.at = here();
        if (peek() == '$') {
            s.kind = Statement::Kind::assign;
            advance();
            s.target = variableName();
            skipBlank(false);
            if (peek() != '=') fail("expected '=' after $" + s.target);
            advance();
            s.value = expression();
            return s;
        }
        if (!isIdentStart(peek())) fail(std::string("unexpected '") + peek() + "'");
        // Saved so that a word that is no type can be read again by commandCall(), which takes the
        // command's name and position itself.
        const std::size_t start = pos_;
        const Location startAt = here();
        std::string word = identifier();
        if (word == "global") {
            s.global = true;
            skipBlank(false);
            word = identifier();
            if (word != "int" && word != "float" && word != "string")
                fail("expected int, float or string after global");
        }
        if (word == "int" || word == "float" || word == "string") {
            s.kind = Statement::Kind::declare;
            s.type = word == "int"     ? Value::Type::integer
                     : word == "float" ? Value::Type::real
                                       : Value::Type::string;
            declarations(s);
            return s;
        }
        // Position, line and column must go back together, or later errors would point at the
        // wrong place.
        pos_ = start;
        line_ = startAt.line;
        column_ = startAt.column;
        s.kind = Statement::Kind::command;
        s.command = commandCall(false);
        return s;
    }

    std::string variableName() {
        if (!isIdentStart(peek())) fail("expected a variable name after '$'");
        return identifier();
    }

    // Reads "$a = 1, $b" after the type word and stops at the first character that is not a comma,
    // which script() then checks as the end of the statement. Without '=' the initial value stays
    // null.
    void declarations(Statement& s) {
        for (;;) {
            skipBlank(false);
            if (peek() != '$') fail("expected a variable name in the declaration");
            advance();
            Declaration d;
            d.name = variableName();
            skipBlank(false);
            if (peek() == '=') {
                advance();
                d.initialValue = expression();
                skipBlank(false);
            }
            s.declarations.push_back(std::move(d));
            if (peek() != ',') return;
            advance();
        }
    }

    // A command and its words; `inBackquotes` ends it at the closing backquote.
    CommandCall commandCall(bool inBackquotes) {
        CommandCall call;
        call.at = here();
        call.name = identifier();
        for (;;) {
            // Inside brackets or backquotes a line break only separates words; elsewhere it ends
            // the command.
            skipBlank(depth_ > 0 || inBackquotes);
            const char c = peek();
            // The ending character is left unread. A ')' or ',' may belong to an enclosing list,
            // and one with no such owner is reported by the caller.
            if (atEnd() || c == ';' || c == '\n' || c == ')' || c == '}' || c == ',' ||
                (c == '`' && inBackquotes))
                break;
            call.arguments.push_back(argument());
        }
        return call;
    }

    // Reads one word of a command. Operators do not join words: "$a + 1" gives three arguments,
    // and a calculation has to be written as "($a + 1)".
    Argument argument() {
        Argument a;
        const Location at = here();
        const char c = peek();
        // "-name" is a flag, but "-5" is not, since a digit cannot start a name. It goes on to the
        // bare words below.
        if (c == '-' && isIdentStart(peek(1))) {
            advance();
            a.isFlag = true;
            a.flag = identifier();
            return a;
        }
        if (c == '(') {
            a.value = parenthesised();
            return a;
        }
        if (c == '"' || c == '$' || c == '`' || c == '{') {
            a.value = primary();
            return a;
        }
        // A bare word: a number when it reads as one, otherwise a string.
        std::string word;
        while (!atEnd() && !std::strchr(" \t\r\n;(){}\"`,", peek())) word += advance();
        if (word.empty()) fail(std::string("unexpected '") + c + "'");
        a.value = std::make_unique<Expr>();
        a.value->kind = Expr::Kind::literal;
        a.value->at = at;
        if (auto integer = parseInt32(word)) {
            a.value->literal = Value::ofInt(*integer);
        } else if (auto real = parseDecimal(word)) {
            a.value->literal = Value::ofReal(*real);
        } else {
            a.value->literal = Value::ofString(word);
        }
        return a;
    }

    // --- expressions ------------------------------------------------------------------
    ExprPtr expression() {
        ExprPtr left = term();
        for (;;) {
            // Outside brackets a line break ends the expression. Inside them the next line may
            // begin with an operator.
            skipBlank(depth_ > 0);
            const char op = peek();
            if (op != '+' && op != '-') return left;
            const Location at = here();
            advance();
            left = binary(op, at, std::move(left), term());
        }
    }

    // Operands come from unary(), so a sign binds tighter than '*': "-$a * $b" multiplies the
    // negated $a.
    ExprPtr term() {
        ExprPtr left = unary();
        for (;;) {
            skipBlank(depth_ > 0);
            const char op = peek();
            if ((op != '*' && op != '/') || peek(1) == '/' || peek(1) == '*') return left;
            const Location at = here();
            advance();
            left = binary(op, at, std::move(left), unary());
        }
    }

    ExprPtr binary(char op, Location at, ExprPtr left, ExprPtr right) {
        auto e = std::make_unique<Expr>();
        e->kind = Expr::Kind::binary;
        e->at = at;
        e->op = op;
        // The heights must be read before left and right are moved into the node. In "1 + 1 + 1"
        // the second '+' stands one higher than the first, so a long chain grows by one per
        // operator.
        e->height = 1 + std::max(left->height, right->height);
        if (e->height > kMaxExpressionHeight)
            failAt(at,
                   "the expression is longer or deeper than " +
                       std::to_string(kMaxExpressionHeight) + " levels",
                   false);
        e->left = std::move(left);
        e->right = std::move(right);
        return e;
    }

    // Sets the height of a node from its children and refuses one that is too high.
    void settleHeight(Expr& e, int childHeight) {
        e.height = std::max(e.height, 1 + childHeight);
        if (e.height > kMaxExpressionHeight)
            failAt(e.at,
                   "the expression is longer or deeper than " +
                       std::to_string(kMaxExpressionHeight) + " levels",
                   false);
    }

    // Counts one level of nesting for the life of a parsing step.
    class Nested {
      public:
        explicit Nested(Parser& parser) : parser_(parser) {
            // The step being entered is counted before the test, so the 200th nested step passes
            // and the 201st is refused.
            if (++parser_.nesting_ > kMaxNesting)
                parser_.fail("brackets nested more than " + std::to_string(kMaxNesting) +
                             " levels deep");
        }
        ~Nested() { --parser_.nesting_; }
        Nested(const Nested&) = delete;
        Nested& operator=(const Nested&) = delete;

      private:
        Parser& parser_;
    };

    ExprPtr unary() {
        skipBlank(depth_ > 0);
        if (peek() == '-') {
            // unary() calls itself for each sign, so a long row of '-' uses stack like brackets do
            // and has to be counted.
            const Nested level(*this);
            auto e = std::make_unique<Expr>();
            e->kind = Expr::Kind::negate;
            e->at = here();
            advance();
            e->left = unary();
            e->height = 1 + e->left->height;
            return e;
        }
        return primary();
    }

    // Returns the inner expression itself, without a node for the parentheses; the shape of the
    // tree already keeps the grouping.
    ExprPtr parenthesised() {
        const Nested level(*this);
        const Location at = here();
        advance();  // '('
        ++depth_;
        ExprPtr inner = expression();
        // Line breaks before ')' are skipped here because depth_ is lowered before expect() runs,
        // and at depth 0 expect() would stop at them.
        skipBlank(true);
        if (peek() == ',') {
            // Reported at the '(' rather than at the comma, because it is the whole list that
            // lacks a command name.
            failAt(at, "a list of values in parentheses needs a command name before it", false);
        }
        --depth_;
        expect(')', "')'");
        return inner;
    }

    // Reads one operand, chosen by its first character. Blanks are skipped before the position is
    // stored, so the node points at the value itself.
    ExprPtr primary() {
        const Nested level(*this);
        skipBlank(depth_ > 0);
        auto e = std::make_unique<Expr>();
        e->at = here();
        const char c = peek();
        // Tested before the character is used, so that a text that stops short is not reported as
        // an unexpected '\0'.
        if (atEnd()) fail("missing a value at the end of the text");
        if (c == '(') return parenthesised();
        if (c == '"') {
            e->kind = Expr::Kind::literal;
            e->literal = Value::ofString(stringLiteral());
            return e;
        }
        if (c == '$') {
            advance();
            e->kind = Expr::Kind::variable;
            e->name = variableName();
            return e;
        }
        if (c == '`') {
            advance();
            skipBlank(true);
            // identifier() would return an empty name here without complaint.
            if (!isIdentStart(peek())) fail("expected a command name after '`'");
            e->kind = Expr::Kind::command;
            e->command = std::make_unique<CommandCall>(commandCall(true));
            // Flags carry no value, hence the null test. The other arguments count towards the
            // height, so commands nested in one another are limited as operators are.
            for (const Argument& argument : e->command->arguments)
                if (argument.value) settleHeight(*e, argument.value->height);
            skipBlank(true);
            // commandCall() also stops at ';', ')', '}' and ',', none of which may end a
            // substitution.
            if (peek() != '`') {
                if (atEnd()) failAt(e->at, "unterminated command substitution '`'", true);
                fail(std::string("expected '`' but found '") + peek() + "'");
            }
            advance();
            return e;
        }
        if (c == '{') {
            advance();
            ++depth_;
            e->kind = Expr::Kind::array;
            skipBlank(true);
            // "{}" gives an array without elements. At the end of the text peek() is not '}', so
            // the loop relies on expression() to throw and cannot run on.
            while (peek() != '}') {
                e->elements.push_back(expression());
                settleHeight(*e, e->elements.back()->height);
                skipBlank(true);
                if (peek() == ',') {
                    advance();
                    continue;
                }
                if (peek() != '}') {
                    if (atEnd()) failAt(e->at, "unterminated array '{'", true);
                    fail(std::string("expected ',' or '}' but found '") + peek() + "'");
                }
            }
            advance();
            --depth_;
            return e;
        }
        // A leading point needs a digit after it: ".5" is a number, while a lone '.' is refused at
        // the bottom.
        if (isDigit(c) || (c == '.' && isDigit(peek(1)))) {
            e->kind = Expr::Kind::literal;
            e->literal = numberLiteral();
            return e;
        }
        if (isIdentStart(c)) {
            // name(value, ...) calls a command with those values as its words
            e->kind = Expr::Kind::command;
            e->command = std::make_unique<CommandCall>();
            e->command->at = here();
            e->command->name = identifier();
            skipBlank(false);
            // Bare words are strings only in command syntax. In an expression a name has to be a
            // call, so "$x = abc" is refused.
            if (peek() != '(') fail("expected '(' after " + e->command->name);
            advance();
            ++depth_;
            skipBlank(true);
            while (peek() != ')') {
                Argument a;
                // Arguments are full expressions here, so there are no flags in this form: in
                // "f(-w)" the '-' is a sign and w is then refused for lacking a '('.
                a.value = expression();
                settleHeight(*e, a.value->height);
                e->command->arguments.push_back(std::move(a));
                skipBlank(true);
                if (peek() == ',') {
                    advance();
                } else if (peek() != ')') {
                    if (atEnd()) failAt(e->at, "unterminated argument list '('", true);
                    fail(std::string("expected ',' or ')' but found '") + peek() + "'");
                }
            }
            advance();
            --depth_;
            return e;
        }
        fail(std::string("unexpected '") + c + "'");
    }

    Value numberLiteral() {
        std::string digits;
        while (isDigit(peek()) || peek() == '.') digits += advance();
        // Looks up to two characters ahead before taking the 'e', so that "2e+3" is one number and
        // the 'e' of "2em" is left unread.
        if ((peek() == 'e' || peek() == 'E') &&
            (isDigit(peek(1)) || ((peek(1) == '+' || peek(1) == '-') && isDigit(peek(2))))) {
            digits += advance();
            if (peek() == '+' || peek() == '-') digits += advance();
            while (isDigit(peek())) digits += advance();
        }
        // Integer first, so "7" is an int; what parseInt32() declines is tried as a real, and only
        // when both decline is the number malformed.
        if (auto integer = parseInt32(digits)) return Value::ofInt(*integer);
        if (auto real = parseDecimal(digits)) return Value::ofReal(*real);
        fail("malformed number '" + digits + "'");
    }

    std::string stringLiteral() {
        const Location start = here();
        advance();  // opening quote
        std::string value;
        for (;;) {
            // A bare line break is not allowed inside quotes. atEnd() as the last argument
            // separates that case from a text that stopped short.
            if (atEnd() || peek() == '\n') failAt(start, "unterminated string literal", atEnd());
            const char c = advance();
            if (c == '"') return value;
            if (c != '\\') {
                value += c;
                continue;
            }
            if (atEnd()) failAt(start, "unterminated string literal", true);
            const char escaped = advance();
            switch (escaped) {
                case 'n':
                    value += '\n';
                    break;
                case 't':
                    value += '\t';
                    break;
                case 'r':
                    value += '\r';
                    break;
                default:
                    // This also applies to a line break after a backslash, so a string can go on
                    // to the next line that way.
                    value += escaped;  // \" \\ and any other character stand for themselves
                    break;
            }
        }
    }

    // Held by reference, not copied, so the text must outlive the parser.
    const std::string& text_;
    std::size_t pos_ = 0;
    int line_ = 1;
    int column_ = 1;
    int depth_ = 0;  // open brackets: line breaks inside them do not end a statement
    // Counts parsing steps inside one another to bound the use of the stack. It is separate from
    // depth_, which counts open brackets and decides what a line break means.
    int nesting_ = 0;
};

}  // namespace

// The temporary parser lives until script() has returned, so its reference to text is valid
// throughout the parse.
std::vector<Statement> parse(const std::string& text) {
    return Parser(text).script();
}

}  // namespace hostsim::mel
