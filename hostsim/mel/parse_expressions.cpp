// Expressions, from assignments down to literals, calls and arrays.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "mel/operators.h"
#include "mel/parser.h"

namespace hostsim::mel {
namespace {

// Used by node and settleHeight, so both report the same limit.
std::string heightMessage() {
    return "the expression is longer or deeper than " +
           std::to_string(Parser::kMaxExpressionHeight) + " levels";
}

bool assignable(const Expr& e) {
    return e.kind == Expr::Kind::variable || e.kind == Expr::Kind::index;
}

}  // namespace

ExprPtr Parser::node(Expr::Kind kind, Location at, Op op, ExprPtr left, ExprPtr right) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->at = at;
    e->op = op;
    const int below = std::max(left ? left->height : 0, right ? right->height : 0);
    e->height = 1 + below;
    if (e->height > kMaxExpressionHeight) failAt(at, heightMessage(), false);
    e->left = std::move(left);
    e->right = std::move(right);
    return e;
}

// For children that node does not see: a conditional's third branch, call arguments and array
// elements. Taking the maximum lets it be called once per child, in any order.
void Parser::settleHeight(Expr& e, int childHeight) const {
    e.height = std::max(e.height, 1 + childHeight);
    if (e.height > kMaxExpressionHeight) failAt(e.at, heightMessage(), false);
}

// Returns the first listed operator found at the current position and moves past it, or Op::none
// without moving. Blanks must be skipped beforehand.
Op Parser::takeOperator(std::initializer_list<Op> operators) {
    for (const Op each : operators) {
        const char* op = spellingOf(each);
        const std::size_t length = std::strlen(op);
        if (text_.compare(pos_, length, op) != 0) continue;
        const char after = peek(length);
        if (length == 1) {
            // the start of "+=", "<=", "==", "++", "--" or a comment is not this operator
            if (after == '=') continue;
            // So "1 - -2" subtracts a negated 2, while in "1--2" the "--" is not read as a minus.
            if ((op[0] == '+' || op[0] == '-') && after == op[0]) continue;
            if (op[0] == '/' && (after == '/' || after == '*')) continue;
        }
        for (std::size_t n = 0; n < length; ++n) advance();
        return each;
    }
    return Op::none;
}

ExprPtr Parser::expression() {
    ExprPtr target = conditional();
    skipBlank();
    const Location at = here();
    const Op op = takeOperator(
        {Op::addAssign, Op::subtractAssign, Op::multiplyAssign, Op::divideAssign, Op::assign});
    if (op == Op::none) return target;
    if (!assignable(*target))
        failAt(at, "only a variable or an array element takes a value", false);
    const Nested level(*this);
    ExprPtr value = expression();
    return node(Expr::Kind::assign, at, op, std::move(target), std::move(value));
}

ExprPtr Parser::conditional() {
    ExprPtr test = binaryLevel(0);
    skipBlank();
    if (peek() != '?') return test;
    const Location at = here();
    advance();
    const Nested level(*this);
    ExprPtr yes = expression();
    skipBlank();
    if (peek() != ':')
        fail(atEnd() ? "missing ':' at the end of the text" : "expected ':' after '?'");
    advance();
    ExprPtr no = conditional();
    ExprPtr e = node(Expr::Kind::conditional, at, Op::none, std::move(test), std::move(yes));
    settleHeight(*e, no->height);
    e->otherwise = std::move(no);
    return e;
}

// Levels run from the loosest operators to the tightest, and each reads its operands one level
// tighter: in "1 + 2 * 3" the product becomes the sum's right side. The loop folds to the left, so
// "10 - 4 - 3" is (10 - 4) - 3 = 3.
ExprPtr Parser::binaryLevel(int level) {
    static const std::initializer_list<Op> kLevels[] = {
        {Op::orElse},
        {Op::andAlso},
        {Op::equal, Op::notEqual},
        {Op::lessOrEqual, Op::greaterOrEqual, Op::less, Op::greater},
        {Op::add, Op::subtract},
        {Op::multiply, Op::divide, Op::modulo}};
    constexpr int kLevelCount = sizeof kLevels / sizeof kLevels[0];
    if (level == kLevelCount) return unary();
    ExprPtr left = binaryLevel(level + 1);
    for (;;) {
        skipBlank();
        // The node takes the operator's location, not that of its left operand.
        const Location at = here();
        const Op op = takeOperator(kLevels[level]);
        if (op == Op::none) return left;
        ExprPtr right = binaryLevel(level + 1);
        left = node(Expr::Kind::binary, at, op, std::move(left), std::move(right));
    }
}

ExprPtr Parser::unary() {
    skipBlank();
    const Location at = here();
    // Tested before the single '-', so "--$i" is one step, while "- -$i" negates twice.
    if ((peek() == '+' || peek() == '-') && peek(1) == peek()) {
        const Nested level(*this);
        const Op op = advance() == '+' ? Op::increment : Op::decrement;
        advance();
        // Reading a postfix form makes "++$a[0]" step the element. "++$i++" is refused, since the
        // inner step is not assignable.
        ExprPtr target = postfix();
        if (!assignable(*target)) failAt(at, "only a variable or an array element can step", false);
        ExprPtr e = node(Expr::Kind::step, at, op, std::move(target), nullptr);
        e->prefix = true;
        return e;
    }
    if (peek() == '-' || peek() == '!') {
        const Nested level(*this);
        const Op op = advance() == '-' ? Op::negate : Op::logicalNot;
        ExprPtr operand = unary();
        // A negated literal is a unary node, not a literal, so "$i < -1" is not marked for the int
        // lane.
        return node(Expr::Kind::unary, at, op, std::move(operand), nullptr);
    }
    return postfix();
}

// No blank is skipped here before '[' or a step. Indexes chain, so "$a[0][1]" becomes an index of
// an index.
ExprPtr Parser::postfix() {
    ExprPtr e = primary();
    while (peek() == '[') {
        const Location at = here();
        advance();
        ++depth_;
        ExprPtr index = expression();
        skipBlank(true);
        --depth_;
        expect(']', "']'");
        e = node(Expr::Kind::index, at, Op::none, std::move(e), std::move(index));
    }
    // On anything not assignable the sign pair is left unread. At most one step is taken, as its
    // result takes no further step.
    if (assignable(*e) && (peek() == '+' || peek() == '-') && peek(1) == peek()) {
        const Location at = here();
        const Op op = advance() == '+' ? Op::increment : Op::decrement;
        advance();
        e = node(Expr::Kind::step, at, op, std::move(e), nullptr);
    }
    return e;
}

// Returns the inner expression itself, without a node of its own, so parentheses add no height and
// keep the int-lane flags: "($i + 1) * 2" can still run there.
ExprPtr Parser::parenthesised() {
    const Nested level(*this);
    const Location at = here();
    advance();  // '('
    ++depth_;
    ExprPtr inner = expression();
    skipBlank(true);
    // Caught before the closing parenthesis is expected, to give a more helpful message.
    if (peek() == ',')
        failAt(at, "a list of values in parentheses needs a command name before it", false);
    --depth_;
    expect(')', "')'");
    return inner;
}

ExprPtr Parser::primary() {
    const Nested level(*this);
    skipBlank();
    auto e = std::make_unique<Expr>();
    e->at = here();
    const char c = peek();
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
        e->slot = slotOf(e->name);
        return e;
    }
    if (c == '`') {
        advance();
        skipBlank(true);
        if (!wordStartsAt(0)) fail("expected a command name after '`'");
        e->kind = Expr::Kind::command;
        e->command = std::make_unique<CommandCall>(commandCall(true));
        for (const Argument& argument : e->command->arguments)
            if (argument.value) settleHeight(*e, argument.value->height);
        skipBlank(true);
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
        commaList('}', e->at, "array '{'", [&] {
            e->elements.push_back(expression());
            settleHeight(*e, e->elements.back()->height);
        });
        --depth_;
        return e;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) ||
        (c == '.' && std::isdigit(static_cast<unsigned char>(peek(1))))) {
        e->kind = Expr::Kind::literal;
        e->literal = numberLiteral();
        return e;
    }
    if (wordStartsAt(0)) {
        const Location at = here();
        const std::string name = identifier();
        skipBlank(false);
        if (peek() != '(') {
            // MEL's truth words
            static const char* const kTrue[] = {"true", "on", "yes"};
            static const char* const kFalse[] = {"false", "off", "no"};
            for (const char* word : kTrue)
                if (name == word) e->literal = Value::ofInt(1);
            for (const char* word : kFalse)
                if (name == word) e->literal = Value::ofInt(0);
            if (e->literal.isNone()) fail("expected '(' after " + name);
            e->kind = Expr::Kind::literal;
            return e;
        }
        // name(value, ...) calls a command or procedure with those values as its words
        e->kind = Expr::Kind::command;
        e->command = std::make_unique<CommandCall>();
        e->command->at = at;
        e->command->name = name;
        e->command->own = ownCommandNamed(name);
        advance();
        ++depth_;
        commaList(')', e->at, "argument list '('", [&] {
            Argument a;
            a.value = expression();
            settleHeight(*e, a.value->height);
            e->command->arguments.push_back(std::move(a));
        });
        --depth_;
        return e;
    }
    fail(std::string("unexpected '") + c + "'");
}

}  // namespace hostsim::mel
