// Statements: blocks, control flow, procedures, declarations and command calls.
#include <cstring>

#include "mel/parser.h"
#include "text/number_text.h"

namespace hostsim::mel {

// Reads statements until the text runs out, handing each one to statement(), which recurses for
// blocks, loop bodies and procedures. Any error leaves as a thrown SyntaxError, so a Program comes
// back only when the whole text was read. The variable names are moved out at the end, so one
// parser serves one script.
Program Parser::script() {
    Program program;
    std::vector<Statement>& statements = program.statements;
    for (;;) {
        skipBlank(true);
        if (atEnd()) break;
        if (peek() == ';') {
            advance();
            continue;
        }
        // endOfStatement() leaves a '}' unread for the enclosing block. In "print a }" at the top
        // level there is no such block, and the brace arrives here.
        if (peek() == '}') fail("unexpected '}' without a '{' before it");
        statements.push_back(statement());
    }
    // Names are listed in slot order, so a slot number kept in the statements is an index into
    // this list.
    program.variables = std::move(topLevel_.names);
    return program;
}

// Picks a reader from the first word or character. The position is taken before anything is
// consumed, so the statement and errors about its keyword point at its start. Statements nest
// through their bodies, so each one counts as a level of nesting too.
Statement Parser::statement() {
    const Nested level(*this);
    const Location at = here();
    if (peek() == '{') return block();
    if (peek() == ';') {  // an empty statement, as in "while (...);"
        advance();
        Statement s;
        s.kind = Statement::Kind::block;
        s.at = at;
        return s;
    }
    // nextWord() only looks. Each keyword branch must therefore call identifier() to consume the
    // word, while commandOrCall() is entered with the name still unread because it reads the name
    // itself.
    const std::string word = nextWord();
    if (word.empty()) {  // $x = ..., ++$x, (...)
        Statement s;
        s.kind = Statement::Kind::expression;
        s.at = at;
        s.value = expression();
        endOfStatement();
        return s;
    }
    // ifElse() and switchCase() consume the else, case and default words that belong to them, so
    // one that turns up here was claimed by neither.
    if (word == "else") fail("'else' without an 'if' before it");
    if (word == "case" || word == "default") fail("'" + word + "' outside a switch");
    static const struct {
        const char* word;
        Statement (Parser::*read)(Location);
    } kKeywords[] = {{"if", &Parser::ifElse},         {"for", &Parser::forLoop},
                     {"while", &Parser::whileLoop},   {"do", &Parser::doWhile},
                     {"switch", &Parser::switchCase}, {"return", &Parser::returnValue}};
    // The whole word is compared, so a command called "format" does not match "for" and goes on to
    // commandOrCall().
    for (const auto& keyword : kKeywords)
        if (word == keyword.word) {
            identifier();
            return (this->*keyword.read)(at);
        }
    if (word == "break" || word == "continue") {
        identifier();
        return jump(at,
                    word == "break" ? Statement::Kind::breakLoop : Statement::Kind::continueLoop);
    }
    if (word == "proc" || word == "global") {
        identifier();
        if (word == "proc") return procedure(at, false);
        skipBlank(false);
        if (takeWord("proc")) return procedure(at, true);
        // With no word after global, nextWord() gives an empty string, which maps to none and is
        // refused below.
        const Value::Type type = typeOfWord(nextWord());
        if (type == Value::Type::none) fail("expected proc, int, float or string after global");
        identifier();
        return declaration(at, true, type);
    }
    const Value::Type type = typeOfWord(word);
    if (type != Value::Type::none) {
        identifier();
        return declaration(at, false, type);
    }
    return commandOrCall(at);
}

// Consumes at most one ';' or line break. A '}' is accepted but left in place, so "{ print a }"
// needs no ';' and block() still finds its closing brace. Statements that end in a body do not
// call this themselves: "if ($a) {} print b" is two statements on one line.
void Parser::endOfStatement() {
    skipBlank(false);
    if (atEnd() || peek() == '}') return;
    if (peek() == ';' || peek() == '\n') {
        advance();
        return;
    }
    fail(std::string("unexpected '") + peek() + "' after the end of a statement");
}

// Expects the '{' to be the next character, which its callers check. The error for a missing '}'
// points at the opening brace, since the end of the text says little about which block was left
// open.
Statement Parser::block() {
    Statement s;
    s.kind = Statement::Kind::block;
    s.at = here();
    advance();  // '{'
    // procedure() reads this count to refuse a definition inside a block.
    ++blocks_;
    for (;;) {
        skipBlank(true);
        if (atEnd()) failAt(s.at, "unterminated block '{'", true);
        if (peek() == '}') break;
        if (peek() == ';') {
            advance();
            continue;
        }
        s.body.push_back(statement());
    }
    advance();
    --blocks_;
    return s;
}

// Reads "(expression)" for if, while, do and switch. The '(' must be on the same line as the word
// before it, because line breaks are not skipped here.
ExprPtr Parser::condition() {
    skipBlank(false);
    if (peek() != '(') fail(atEnd() ? "missing '(' at the end of the text" : "expected '('");
    advance();
    // While depth_ is above zero, line breaks count as blanks, so a condition may span several
    // lines. It is lowered again before ')' is taken, after the remaining line breaks are skipped.
    ++depth_;
    ExprPtr value = expression();
    skipBlank(true);
    --depth_;
    expect(')', "')'");
    return value;
}

// Allows the body to start on a later line. The result is never null: for "while (...);" it holds
// an empty block.
std::unique_ptr<Statement> Parser::body() {
    skipBlank(true);
    if (atEnd()) fail("missing a statement at the end of the text");
    return std::make_unique<Statement>(statement());
}

// loops_ is raised only around the body, which is what lets jump() accept break and continue
// there.
std::unique_ptr<Statement> Parser::loopBody() {
    ++loops_;
    std::unique_ptr<Statement> inner = body();
    --loops_;
    return inner;
}

// An else goes to the nearest if, because the inner call looks for it first: in "if ($a) if ($b)
// x; else y;" it belongs to $b. The ';' after x was already consumed by that statement. In "if
// ($a) {}; else y;" the ';' is still unread, so the else is not found here and statement() refuses
// it.
Statement Parser::ifElse(Location at) {
    Statement s;
    s.kind = Statement::Kind::ifElse;
    s.at = at;
    s.value = condition();
    s.then = body();
    // Finding an else may mean skipping line breaks and comments. When there is none, the position
    // goes back to just after the body.
    const Mark afterThen = mark();
    skipBlank(true);
    if (takeWord("else"))
        s.otherwise = body();
    else
        reset(afterThen);
    return s;
}

// Reads zero or more expressions separated by commas and leaves `end` unread for the caller to
// check. An empty list is valid, as for both lists in "for (;;)".
std::vector<ExprPtr> Parser::expressionList(char end) {
    std::vector<ExprPtr> list;
    skipBlank(true);
    if (peek() == end) return list;
    for (;;) {
        list.push_back(expression());
        skipBlank(true);
        if (peek() != ',') return list;
        advance();
    }
}

// Reads both "for ($x in list)" and "for (init; condition; step)". They can start alike, so the
// first is tried by reading "$name" and looking for the word in; failing that, the text is read
// again as the second.
Statement Parser::forLoop(Location at) {
    Statement s;
    s.at = at;
    skipBlank(false);
    if (peek() != '(')
        fail(atEnd() ? "missing '(' at the end of the text" : "expected '(' after for");
    advance();
    ++depth_;
    skipBlank(true);
    // The mark is taken after depth_ is raised, because reset() restores depth_ as well. Taken
    // earlier, it would make line breaks inside the parentheses significant again.
    const Mark start = mark();
    if (peek() == '$') {
        advance();
        const std::string name = variableName();
        skipBlank(true);
        if (takeWord("in")) {
            s.kind = Statement::Kind::forIn;
            s.loopVariable = name;
            s.loopSlot = slotOf(name);
            s.value = expression();
            skipBlank(true);
            --depth_;
            expect(')', "')'");
            s.then = loopBody();
            return s;
        }
        reset(start);
    }
    s.kind = Statement::Kind::forLoop;
    s.init = expressionList(';');
    expect(';', "';'");
    skipBlank(true);
    // Without a condition, as in "for (;;)", s.value stays null.
    if (peek() != ';') s.value = expression();
    expect(';', "';'");
    s.step = expressionList(')');
    skipBlank(true);
    --depth_;
    expect(')', "')'");
    s.then = loopBody();
    return s;
}

Statement Parser::whileLoop(Location at) {
    Statement s;
    s.kind = Statement::Kind::whileLoop;
    s.at = at;
    s.value = condition();
    s.then = loopBody();
    return s;
}

Statement Parser::doWhile(Location at) {
    Statement s;
    s.kind = Statement::Kind::doWhile;
    s.at = at;
    // The body ends itself, so "do x; while ($a);" has its first ';' consumed here and its last by
    // endOfStatement() below.
    s.then = loopBody();
    skipBlank(true);
    if (!takeWord("while"))
        fail(atEnd() ? "missing 'while' at the end of the text"
                     : "expected 'while' after the body of do");
    s.value = condition();
    endOfStatement();
    return s;
}

// Keeps all statements of the switch in one list, with each label holding the index where it
// starts. In "case 1: case 2: a; break; default: b;" the labels start at 0, 0 and 2, so labels can
// share code and one case can run on into the next.
Statement Parser::switchCase(Location at) {
    Statement s;
    s.kind = Statement::Kind::switchCase;
    s.at = at;
    s.value = condition();
    skipBlank(true);
    if (peek() != '{')
        fail(atEnd() ? "missing '{' at the end of the text" : "expected '{' after switch (...)");
    const Location open = here();
    advance();
    // Makes break valid in the cases. continue looks at loops_ alone, so it still needs a loop
    // around the switch.
    ++switches_;
    bool hasDefault = false;
    for (;;) {
        skipBlank(true);
        if (atEnd()) failAt(open, "unterminated switch '{'", true);
        if (peek() == '}') break;
        if (peek() == ';') {
            advance();
            continue;
        }
        const std::string word = nextWord();
        if (word == "case" || word == "default") {
            SwitchCase label;
            identifier();
            if (word == "case") {
                // The default label keeps a null value, which is how it differs from a case.
                label.value = expression();
            } else if (hasDefault) {
                fail("a switch has only one default");
            }
            hasDefault = hasDefault || word == "default";
            skipBlank(false);
            if (peek() != ':') fail("expected ':' after " + word);
            advance();
            label.first = s.body.size();
            s.cases.push_back(std::move(label));
            continue;
        }
        // A statement before the first label could not be reached through any label's index.
        if (s.cases.empty()) fail("expected 'case' or 'default' in the switch");
        s.body.push_back(statement());
    }
    advance();
    --switches_;
    return s;
}

// Called after the word has been consumed, so errors use the saved position to point at break or
// continue itself.
Statement Parser::jump(Location at, Statement::Kind kind) {
    if (kind == Statement::Kind::breakLoop && loops_ == 0 && switches_ == 0)
        failAt(at, "break outside a loop or switch", false);
    if (kind == Statement::Kind::continueLoop && loops_ == 0)
        failAt(at, "continue outside a loop", false);
    Statement s;
    s.kind = kind;
    s.at = at;
    endOfStatement();
    return s;
}

Statement Parser::returnValue(Location at) {
    if (procedure_ == nullptr) failAt(at, "return outside a procedure", false);
    Statement s;
    s.kind = Statement::Kind::returnValue;
    s.at = at;
    skipBlank(false);
    // strchr also matches the terminating '\0', hence the separate test for the end of the text. A
    // bare return passes whether or not the procedure names a return type; a value is refused when
    // it names none.
    if (!atEnd() && !std::strchr(";\n}", peek())) {
        if (procedure_->returnType == Value::Type::none)
            fail("proc " + procedure_->name + " returns no value: it names no return type");
        s.value = expression();
    }
    endOfStatement();
    return s;
}

// Reads "proc [type[[]]] name(parameters) { ... }". The body is parsed with fresh loop and switch
// counts and its own variable slots, and the outer ones are put back afterwards.
Statement Parser::procedure(Location at, bool global) {
    if (blocks_ > 0 || procedure_ != nullptr)
        failAt(at, "a procedure is defined at the top of a text, not inside a block", false);
    auto proc = std::make_shared<Procedure>();
    proc->global = global;
    proc->at = at;
    skipBlank(false);
    std::string word = identifier();
    if (word.empty()) fail("expected a procedure name after proc");
    // The first word is the return type if it names one, otherwise the procedure's name. A
    // procedure therefore cannot be called int, float or string.
    const Value::Type returnType = typeOfWord(word);
    if (returnType != Value::Type::none) {
        proc->returnType = returnType;
        skipBlank(false);
        if (peek() == '[') {
            advance();
            expect(']', "']'");
            proc->returnsArray = true;
            skipBlank(false);
        }
        word = identifier();
        if (word.empty()) fail("expected a procedure name after its return type");
    }
    proc->name = word;
    skipBlank(false);
    if (peek() != '(') fail("expected '(' after proc " + word);
    const Location open = here();
    advance();
    ++depth_;
    commaList(')', open, "parameter list '('", [&] {
        Parameter parameter;
        const std::string typeWord = identifier();
        parameter.type = typeOfWord(typeWord);
        if (parameter.type == Value::Type::none)
            fail("expected int, float or string for a parameter of " + word);
        skipBlank(true);
        if (peek() != '$') fail("expected a parameter name after " + typeWord);
        advance();
        parameter.name = variableName();
        skipBlank(true);
        if (peek() == '[') {
            advance();
            expect(']', "']'");
            parameter.array = true;
        }
        // Two equal names would share one slot, since slotOf() returns the existing number for a
        // name it knows.
        for (const Parameter& earlier : proc->parameters)
            if (earlier.name == parameter.name) fail("two parameters named $" + parameter.name);
        proc->parameters.push_back(parameter);
    });
    --depth_;
    skipBlank(true);
    if (peek() != '{')
        fail(atEnd() ? "missing the body of proc " + word + " at the end of the text"
                     : "expected '{' to begin the body of proc " + word);
    const int outerLoops = loops_, outerSwitches = switches_;
    // A break or continue in the body must not count a loop or switch that surrounds the
    // definition.
    loops_ = switches_ = 0;
    procedure_ = proc.get();
    // Points slots_ at a table local to this procedure and back again on destruction. That also
    // happens when the body throws, so slots_ is not left pointing at a destroyed local.
    struct OwnSlots {
        explicit OwnSlots(Slots*& current) : current_(current), outer_(current) {
            current_ = &slots;
        }
        ~OwnSlots() { current_ = outer_; }
        Slots slots;
        Slots*& current_;
        Slots* outer_;
    } own(slots_);
    // Parameters are registered before the body is read, so they take the first slots in order:
    // for "proc f(int $a, int $b)" $a is 0 and $b is 1.
    for (const Parameter& parameter : proc->parameters) slotOf(parameter.name);
    Statement bodyBlock = block();
    proc->variables = std::move(own.slots.names);
    procedure_ = nullptr;
    loops_ = outerLoops;
    switches_ = outerSwitches;
    proc->body = std::move(bodyBlock.body);
    Statement s;
    s.kind = Statement::Kind::procedure;
    s.at = at;
    s.procedure = std::move(proc);
    return s;
}

// One type covers the whole list, while "[]" belongs to a single name: "int $a[3], $b;" declares
// an array and a plain variable. Each name must be on the same line as the word or comma before
// it.
Statement Parser::declaration(Location at, bool global, Value::Type type) {
    Statement s;
    s.kind = Statement::Kind::declare;
    s.at = at;
    s.global = global;
    s.type = type;
    for (;;) {
        skipBlank(false);
        if (peek() != '$') fail("expected a variable name in the declaration");
        advance();
        Declaration d;
        d.name = variableName();
        d.slot = slotOf(d.name);
        skipBlank(false);
        if (peek() == '[') {
            advance();
            d.array = true;
            ++depth_;
            skipBlank(true);
            // "[]" leaves the size null.
            if (peek() != ']') d.size = expression();
            skipBlank(true);
            --depth_;
            expect(']', "']'");
            skipBlank(false);
        }
        if (peek() == '=') {
            advance();
            d.initialValue = expression();
            skipBlank(false);
        }
        s.declarations.push_back(std::move(d));
        if (peek() != ',') break;
        advance();
    }
    endOfStatement();
    return s;
}

// Decides between "f(1, 2)" as an expression and "f (1) 2" as a command with two words. The
// expression form is tried first and kept only when the statement ends right after it.
Statement Parser::commandOrCall(Location at) {
    const Mark start = mark();
    identifier();
    skipBlank(false);
    if (peek() == '(') {
        // name(value, ...) is a call in function form when the statement ends after it;
        // otherwise the words are read in command syntax, "(...)" the first of them
        reset(start);
        try {
            Statement s;
            s.kind = Statement::Kind::expression;
            s.at = at;
            s.value = expression();
            skipBlank(false);
            if (atEnd() || std::strchr(";\n}", peek())) {
                endOfStatement();
                return s;
            }
        } catch (const SyntaxError&) {
        }
    }
    reset(start);
    Statement s;
    s.kind = Statement::Kind::command;
    s.at = at;
    s.command = commandCall(false);
    endOfStatement();
    return s;
}

// Collects words up to a character that ends the command and leaves that character unread, so the
// caller decides whether it is valid there. Inside brackets or backquotes line breaks only
// separate words.
CommandCall Parser::commandCall(bool inBackquotes) {
    CommandCall call;
    call.at = here();
    call.name = identifier();
    call.own = ownCommandNamed(call.name);
    for (;;) {
        skipBlank(depth_ > 0 || inBackquotes);
        const char c = peek();
        if (atEnd() || c == ';' || c == '\n' || c == ')' || c == '}' || c == ',' ||
            (c == '`' && inBackquotes))
            break;
        call.arguments.push_back(argument());
        call.hasFlags = call.hasFlags || call.arguments.back().isFlag;
    }
    return call;
}

Argument Parser::argument() {
    Argument a;
    const Location at = here();
    const char c = peek();
    // A '-' counts as a flag only before a letter or underscore, so "-5" falls through to the bare
    // words.
    if (c == '-' && wordStartsAt(1)) {
        advance();
        a.isFlag = true;
        a.flag = identifier();
        return a;
    }
    if (c == '(') {
        a.value = parenthesised();
        return a;
    }
    if (c == '$') {
        a.value = postfix();
        return a;
    }
    if (c == '"' || c == '`' || c == '{') {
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
    // Integer is tried before real, so "12" becomes an int and "1.5" a real, while "a.b" stays a
    // string.
    if (auto integer = parseInt32(word)) {
        a.value->literal = Value::ofInt(*integer);
    } else if (auto real = parseDecimal(word)) {
        a.value->literal = Value::ofReal(*real);
    } else {
        a.value->literal = Value::ofString(word);
    }
    return a;
}

}  // namespace hostsim::mel
