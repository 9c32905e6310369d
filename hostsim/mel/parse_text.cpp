// Characters, blanks, words and literals.
#include <cctype>

#include "mel/parser.h"
#include "text/number_text.h"

namespace hostsim::mel {
namespace {

// The cast matters because the <cctype> functions have undefined behaviour for negative values,
// which a plain char can hold for bytes above 127.
bool isIdentStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool isIdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}
bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

namespace {

// The lookups below all read this one table, so a new row reaches the name, use and list functions
// together. Names are matched exactly, including case.
const struct {
    const char* name;
    OwnCommand command;
    const char* use;
} kOwnCommands[] = {
    {"clear", OwnCommand::clear, "empties an array variable: clear $a"},
    {"exists", OwnCommand::exists,
     "gives 1 when the name is a command or a procedure, 0 otherwise: exists NAME"},
    {"size", OwnCommand::size,
     "gives an array's number of elements or a string's length in bytes: size($a)"},
    {"whatIs", OwnCommand::whatIs,
     "says what a name is: \"Command\", where a procedure was defined, \"int[] variable\" "
     "and the like for \"$name\", or \"Unknown\": whatIs NAME"}};

}  // namespace

OwnCommand ownCommandNamed(const std::string& name) {
    for (const auto& own : kOwnCommands)
        if (name == own.name) return own.command;
    return OwnCommand::none;
}

const char* ownCommandUse(const std::string& name) {
    for (const auto& own : kOwnCommands)
        if (name == own.name) return own.use;
    return nullptr;
}

// The list is built on the first call and shared afterwards, so the returned reference stays
// valid.
const std::vector<std::string>& ownCommandNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const auto& own : kOwnCommands) all.push_back(own.name);
        return all;
    }();
    return names;
}

Program parse(const std::string& text) {
    return Parser(text).script();
}

// Gives each distinct name a number in order of first appearance: reading $x, $y, $x gives 0, 1,
// 0. names and index must grow together, because the number is the name's position in names.
int Parser::slotOf(const std::string& name) {
    const auto found = slots_->index.find(name);
    if (found != slots_->index.end()) return found->second;
    const int slot = static_cast<int>(slots_->names.size());
    slots_->names.push_back(name);
    slots_->index.emplace(name, slot);
    return slot;
}

// Must not be called at the end of the text, as nothing here checks for it. Columns count bytes,
// so a tab counts as one.
char Parser::advance() {
    const char c = text_[pos_++];
    if (c == '\n') {
        ++line_;
        column_ = 1;
    } else {
        ++column_;
    }
    return c;
}

// Goes back to a mark for a second reading. Slots handed out since then are kept, and the second
// reading finds the same names under the same numbers.
void Parser::reset(const Mark& to) {
    pos_ = to.pos;
    line_ = to.line;
    column_ = to.column;
    depth_ = to.depth;
}

void Parser::fail(const std::string& message) const {
    throw SyntaxError(here(), message, atEnd());
}

void Parser::failAt(Location at, const std::string& message, bool ended) const {
    throw SyntaxError(at, message, ended);
}

// A "//" comment stops before its line break, so the break can still end a statement. A block
// comment is skipped whole even if it spans lines and `newlines` is false.
void Parser::skipBlank(bool newlines) {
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

void Parser::expect(char c, const char* what) {
    skipBlank();
    if (peek() != c) {
        if (atEnd()) fail(std::string("missing ") + what + " at the end of the text");
        fail(std::string("expected ") + what + " but found '" + peek() + "'");
    }
    advance();
}

// Returns an empty string and consumes nothing when the next character cannot start a name, as
// with "3x".
std::string Parser::identifier() {
    std::string name;
    if (!isIdentStart(peek())) return name;
    while (isIdentChar(peek())) name += advance();
    return name;
}

std::string Parser::nextWord() const {
    std::size_t end = pos_;
    if (end >= text_.size() || !isIdentStart(text_[end])) return "";
    while (end < text_.size() && isIdentChar(text_[end])) ++end;
    return text_.substr(pos_, end - pos_);
}

bool Parser::wordStartsAt(std::size_t ahead) const {
    return isIdentStart(peek(ahead));
}

// Matches whole words only: "elsewhere" is not taken for "else".
bool Parser::takeWord(const char* word) {
    if (nextWord() != word) return false;
    identifier();
    return true;
}

std::string Parser::variableName() {
    if (!isIdentStart(peek())) fail("expected a variable name after '$'");
    return identifier();
}

Value::Type Parser::typeOfWord(const std::string& word) const {
    if (word == "int") return Value::Type::integer;
    if (word == "float") return Value::Type::real;
    if (word == "string") return Value::Type::string;
    return Value::Type::none;
}

// The new level is counted before the test, so a depth of exactly kMaxNesting still passes.
Parser::Nested::Nested(Parser& parser) : parser_(parser) {
    if (++parser_.nesting_ > kMaxNesting)
        parser_.fail("brackets nested more than " + std::to_string(kMaxNesting) + " levels deep");
}

// Digits and points are gathered greedily, so "1.2.3" is judged as one number rather than split
// into two.
Value Parser::numberLiteral() {
    std::string digits;
    while (isDigit(peek()) || peek() == '.') digits += advance();
    // An 'e' belongs to the number only when digits follow, with or without a sign. "2e+3" is read
    // whole, while "2em" stops after the 2.
    if ((peek() == 'e' || peek() == 'E') &&
        (isDigit(peek(1)) || ((peek(1) == '+' || peek(1) == '-') && isDigit(peek(2))))) {
        digits += advance();
        if (peek() == '+' || peek() == '-') digits += advance();
        while (isDigit(peek())) digits += advance();
    }
    if (auto integer = parseInt32(digits)) return Value::ofInt(*integer);
    if (auto real = parseDecimal(digits)) return Value::ofReal(*real);
    fail("malformed number '" + digits + "'");
}

std::string Parser::stringLiteral() {
    const Location start = here();
    advance();  // opening quote
    std::string value;
    for (;;) {
        // The error points at the opening quote. The last argument tells a text that stopped short
        // from a line that ended inside the quotes.
        if (atEnd() || peek() == '\n') failAt(start, "unterminated string literal", atEnd());
        const char c = advance();
        if (c == '"') return value;
        if (c != '\\') {
            value += c;
            continue;
        }
        if (atEnd()) failAt(start, "unterminated string literal", true);
        // A backslash before a line break reaches the default case, so the break becomes part of
        // the string instead of an error.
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
                value += escaped;  // \" \\ and any other character stand for themselves
                break;
        }
    }
}

}  // namespace hostsim::mel
