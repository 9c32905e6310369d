// The compiler's expressions: operands read where they stand, arithmetic, assignments and
// steps, and calls; each counted as the session's depth limit counts it.
#include "mel/compiler.h"

#include <algorithm>

#include "mel/operators.h"

namespace hostsim::mel {
namespace {

// True only when the type is certain while compiling. A slot outside the known types, a negative
// one included (the cast makes it huge), answers false, which leads to the general code.
bool isInt(const Expr& e, const KnownTypes& known) {
    if (e.kind == Expr::Kind::literal) return e.literal.type() == Value::Type::integer;
    if (e.kind != Expr::Kind::variable) return false;
    const auto slot = static_cast<std::size_t>(e.slot);
    return slot < known.size() && known[slot] == Value::Type::integer;
}

// Working it out changes no variable: no call, assignment or step inside.
bool changesNothing(const Expr& e) {
    // A command is refused here, before the walk, since its arguments are not among the children
    // walked below. An index is walked like the rest: $a[$i++] is found to change $i through its
    // right side.
    if (e.kind == Expr::Kind::assign || e.kind == Expr::Kind::step || e.kind == Expr::Kind::command)
        return false;
    for (const Expr* child : {e.left.get(), e.right.get(), e.otherwise.get()})
        if (child != nullptr && !changesNothing(*child)) return false;
    for (const ExprPtr& element : e.elements)
        if (!changesNothing(*element)) return false;
    return true;
}

// "$t = $t + a + b": the sum's first term is the target itself, and the terms after it leave
// the target as it was.
bool appendsToItself(const Expr& e) {
    if (e.op != Op::assign || e.left->kind != Expr::Kind::variable) return false;
    const Expr* sum = e.right.get();
    if (sum->kind != Expr::Kind::binary || sum->op != Op::add) return false;
    // Sums lean to the left: $t + a + b is ($t + a) + b, so b is checked, then a, and the walk
    // ends at $t. For $t = a + $t it ends at a, and the answer is false.
    for (; sum->kind == Expr::Kind::binary && sum->op == Op::add; sum = sum->left.get())
        if (!changesNothing(*sum->right)) return false;
    return sum->kind == Expr::Kind::variable && sum->slot == e.left->slot;
}

// Asks by a trial on 0 and 0 whether the operator has an int form; the result itself is thrown
// away and only the answer counts.
bool intOperator(Op op) {
    int ignored = 0;
    return intOperation(op, 0, 0, ignored);
}

}  // namespace

// Holds when each leaf is a known int and each operator has an int form: $i + 2 * $j does if both
// variables are known ints. A unary minus or a call inside makes it false.
bool Compiler::intSum(const Expr& e) const {
    if (e.kind != Expr::Kind::binary) return isInt(e, known_);
    return intOperator(e.op) && intSum(*e.left) && intSum(*e.right);
}

// Gives the operand where the value will be found. A pure int sum asked for as computed skips the
// entering; otherwise the guard lives until evaluated returns, so what is nested in e is compiled
// inside it.
int Compiler::valueOf(const Expr& e, Way way) {
    if (way == Way::computed && intSum(e)) return uncounted(e);
    Entering entering(*this, e.at, false);
    return evaluated(e);
}

// Call it only where intSum(e) holds: whatever is neither literal nor variable is taken for a
// binary with two sides. Nothing in such a sum changes a variable, so each is read in place
// without a copy.
int Compiler::uncounted(const Expr& e) {
    if (e.kind == Expr::Kind::literal) return constantOf(e.literal);
    if (e.kind == Expr::Kind::variable) return variableRead(e.slot, e.at);
    const int left = uncounted(*e.left);
    const int right = uncounted(*e.right);
    return arithmetic(e, left, right);
}

// In $a + $b + $c the first sum takes a new temporary and the second writes its result over it. A
// variable or constant on the left gets a new temporary instead, or the sum would overwrite it.
int Compiler::arithmetic(const Expr& e, int left, int right) {
    Instruction in{arithmeticOpcode(e.op)};
    // a temporary on the left is written over: a text grows where it is
    in.a = isTemporary(left) ? left : temporary();
    in.b = left;
    in.c = right;
    emit(in, e.left->at, e.right->at);
    return in.a;
}

int Compiler::leafOperand(const Expr& e) {
    return e.kind == Expr::Kind::literal ? constantOf(e.literal) : variableRead(e.slot, e.at);
}

// The operand returned may be the variable's own place and not a copy. A caller that compiles more
// code before using it must take it with own if that code could change the variable.
int Compiler::evaluated(const Expr& e) {
    switch (e.kind) {
        case Expr::Kind::literal:
        case Expr::Kind::variable:
            return leafOperand(e);
        case Expr::Kind::index:
            return elementOf(e);
        case Expr::Kind::unary: {
            const int operand = valueOf(*e.left, Way::evaluated);
            Instruction in{e.op == Op::logicalNot ? Opcode::logicalNot : Opcode::negate};
            in.a = temporary();
            in.b = operand;
            emit(in, e.left->at);
            return in.a;
        }
        case Expr::Kind::binary:
            return binaryOf(e);
        case Expr::Kind::conditional: {
            // Reserved before the branches, so that both leave their value in the same place. The
            // code runs as: test, jumpIfNot to the second value, first value, jump to the end,
            // second value.
            const int to = temporary();
            Instruction skip{Opcode::jumpIfNot};
            skip.b = testOf(*e.left);
            const int skipping = emit(skip, e.left->at);
            put(to, valueOf(*e.right, Way::evaluated), e.right->at);
            const int over = emit({Opcode::jump});
            patch(skipping, mergeHere());
            put(to, valueOf(*e.otherwise, Way::evaluated), e.otherwise->at);
            patch(over, mergeHere());
            return to;
        }
        case Expr::Kind::assign:
            return assignmentOf(e, true);
        case Expr::Kind::step:
            return stepOf(e, true);
        case Expr::Kind::command:
            return callOf(*e.command);
        case Expr::Kind::array: {
            const int first = next_;
            // The elements' places are taken first, in one unbroken run, because the array
            // instruction knows only the first place and the count.
            for (std::size_t n = 0; n < e.elements.size(); ++n) temporary();
            for (std::size_t n = 0; n < e.elements.size(); ++n) {
                const int base = next_;
                const Expr& element = *e.elements[n];
                put(first + static_cast<int>(n), valueOf(element, Way::evaluated), element.at);
                // The element is already in its place, so the temporaries used to work it out are
                // given back for the next one.
                next_ = base;
            }
            Instruction in{Opcode::array};
            in.a = temporary();
            in.b = first;
            in.count = static_cast<int>(e.elements.size());
            emit(in);
            return in.a;
        }
    }
    return kNone;
}

int Compiler::binaryOf(const Expr& e) {
    if (e.op == Op::andAlso || e.op == Op::orElse) {
        const int to = temporary();
        Instruction truth{Opcode::truthOf};
        truth.a = to;
        truth.b = testOf(*e.left);
        emit(truth, e.left->at);
        // The left side's truth is already in the result: for 0 && x the jump leaves 0 there and x
        // never runs. Otherwise the right side's truth overwrites it.
        Instruction done{e.op == Op::andAlso ? Opcode::jumpIfNot : Opcode::jumpIf};
        done.b = to;
        const int jump = emit(done);
        truth.b = testOf(*e.right);
        emit(truth, e.right->at);
        patch(jump, mergeHere());
        return to;
    }
    // Arriving here through valueOf, the whole int sum has been entered once; its inner sums and
    // leaves add nothing to that.
    if (intSum(e)) return uncounted(e);
    // a leaf is read where it stands, the left one unless the right side could change it
    // first
    const bool leftInPlace = isLeaf(*e.left) && changesNothing(*e.right);
    int left = leftInPlace ? leafOperand(*e.left) : valueOf(*e.left, Way::evaluated);
    // In $i + $i++ the left operand is $i itself; without a copy of its own the addition would
    // read it after the step.
    if (isVariable(left) && !changesNothing(*e.right)) left = own(left, e.left->at);
    const int right = isLeaf(*e.right) ? leafOperand(*e.right) : valueOf(*e.right, Way::evaluated);
    return arithmetic(e, left, right);
}

int Compiler::elementOf(const Expr& e) {
    // The index is worked out before the list. If the list is an expression, its code runs after
    // the index was read and could change an index variable, hence the copy; a list variable is
    // read with nothing run in between.
    int index = valueOf(*e.right, Way::evaluated);
    int list = 0;
    if (e.left->kind == Expr::Kind::variable) {
        list = variableRead(e.left->slot, e.left->at);
    } else {
        if (isVariable(index)) index = own(index, e.right->at);
        list = valueOf(*e.left, Way::evaluated);
    }
    Instruction in{Opcode::element};
    in.a = temporary();
    in.b = list;
    in.c = index;
    emit(in, e.left->at, e.right->at);
    return in.a;
}

// Every path leaves the assigned value in the same result place; keep tells whether the caller
// wants it. The value is worked out before an element target's index.
int Compiler::assignmentOf(const Expr& e, bool keep) {
    const Expr& target = *e.left;
    const int to = resultTemporary(keep);
    int appended = -1;
    if (appendsToItself(e) && knownType(target.slot) != Value::Type::integer &&
        knownType(target.slot) != Value::Type::real) {
        // $t = $t + a + b on a string $t grows $t where it is
        Instruction ifString{Opcode::ifString};
        ifString.s = target.slot;
        // Whether the target holds a string is settled when the code runs, so both forms are
        // emitted: this jumps to the general one, and the append ends with a jump past it.
        const int notString = emit(ifString);
        std::vector<const Expr*> terms;
        std::vector<Location> sums;  // where each term's '+' stands
        for (const Expr* sum = e.right.get(); sum->kind == Expr::Kind::binary && sum->op == Op::add;
             sum = sum->left.get()) {
            terms.push_back(sum->right.get());
            sums.push_back(sum->at);
        }
        // The walk met the terms from the outside in, b before a for $t + a + b; reversed, they
        // are appended as written. The places of the plus signs are turned too, to stay paired
        // with their terms.
        std::reverse(terms.begin(), terms.end());
        std::reverse(sums.begin(), sums.end());
        // (the terms change no variable: each is read where it stands)
        const int base = next_;
        // The append finds its terms by first index and count, so they must lie side by side. They
        // do, because no term holds an assignment that could add terms of its own in between.
        const int first = static_cast<int>(out_->terms.size());
        for (const Expr* term : terms) {
            out_->terms.push_back(valueOf(*term, Way::evaluated));
            out_->termsAt.push_back(term->at);
        }
        Instruction append{Opcode::appendTo};
        append.s = target.slot;
        append.b = first;
        append.count = static_cast<int>(terms.size());
        append.a = to;
        out_->sums.insert(out_->sums.end(), sums.begin(), sums.end());
        emit(append);
        appended = emit({Opcode::jump});
        next_ = base;
        patch(notString, mergeHere());
    }
    if (target.kind == Expr::Kind::variable && isIntAssignment(e.op) &&
        knownType(target.slot) == Value::Type::integer && intSum(*e.right)) {
        // an int given an int: worked out in one go
        storeOf(e, target, uncounted(*e.right), to, e.op);
    } else {
        const int value = valueOf(*e.right, Way::evaluated);
        if (e.op == Op::assign || target.kind == Expr::Kind::variable) {
            if (e.op != Op::assign && knownType(target.slot) != Value::Type::string)
                enteredOnly(target.at);  // the variable, read for the operator
            storeOf(e, target, value, to, e.op);
        } else {
            const int held = own(value, e.right->at);
            // The arithmetic below writes its result over the current value, so it needs a
            // temporary of its own. The store then uses plain assign, as the operator has already
            // been applied.
            const int current = own(valueOf(target, Way::evaluated), target.at);
            Instruction in{arithmeticOpcode(arithmeticOf(e.op))};
            in.a = current;
            in.b = current;
            in.c = held;
            emit(in, target.at, e.right->at);
            storeOf(e, target, current, to, Op::assign);
        }
    }
    if (appended >= 0) patch(appended, mergeHere());
    return to;
}

// For an element target the caller must have applied any operator beforehand: storeElement carries
// none, and op is looked at only for a variable.
void Compiler::storeOf(const Expr& e, const Expr& target, int value, int to, Op op) {
    if (target.kind == Expr::Kind::variable) {
        Instruction in{op == Op::assign ? Opcode::store : Opcode::update, arithmeticOf(op)};
        in.s = target.slot;
        in.b = value;
        in.a = to;
        emit(in, target.at, e.right ? e.right->at : e.at);
        return;
    }
    if (target.left->kind != Expr::Kind::variable) {
        refuse("only an element of an array variable takes a value");
        return;
    }
    // the value as it was before the index is worked out
    if (isVariable(value) && !changesNothing(*target.right)) value = own(value, e.at);
    const int index = valueOf(*target.right, Way::evaluated);
    Instruction in{Opcode::storeElement};
    in.s = target.left->slot;
    in.b = index;
    in.c = value;
    in.a = to;
    emit(in, target.right->at, e.at);
}

// The refusal is an instruction, not an error while compiling: it acts when the run reaches it,
// and compiling goes on after it.
void Compiler::refuse(const std::string& message) {
    out_->messages.push_back(message);
    Instruction in{Opcode::refuse};
    in.b = static_cast<int>(out_->messages.size()) - 1;
    emit(in);
}

int Compiler::stepOf(const Expr& e, bool keep) {
    const Expr& target = *e.left;
    if (target.kind == Expr::Kind::variable) {
        if (knownType(target.slot) != Value::Type::integer)
            enteredOnly(target.at);  // the variable, read for the step
        Instruction in{Opcode::step, e.op};
        in.s = target.slot;
        in.prefix = e.prefix;
        in.a = resultTemporary(keep);
        emit(in, target.at);
        return in.a;
    }
    // A copy, since for a postfix step this old value is the result and must outlast the store.
    const int current = own(valueOf(target, Way::evaluated), target.at);
    Instruction next{Opcode::stepValue, e.op};
    next.a = temporary();
    next.b = current;
    emit(next, target.at);
    const int stored = temporary();
    storeOf(e, target, next.a, stored, Op::assign);
    // With 5 in $a[0], $a[0]++ stores 6 and gives 5, while ++$a[0] gives the stored 6.
    return e.prefix ? stored : current;
}

int Compiler::callOf(const CommandCall& call) {
    if (call.own != OwnCommand::none) return ownCallOf(call);
    // a procedure's arguments are worked out as its values, a command's each on its own
    const bool procedure = !call.hasFlags && !isCommand_(call.name);
    const int first = next_;
    int values = 0;
    for (const Argument& argument : call.arguments)
        if (argument.value) ++values;
    // The values get neighbouring places, as the call instruction names only the first and the
    // count. Arguments without a value take no place here: a value, a bare flag and a value fill
    // first and first + 1.
    for (int n = 0; n < values; ++n) temporary();
    int n = 0;
    for (const Argument& argument : call.arguments) {
        if (!argument.value) continue;
        const int base = next_;
        put(first + n++, valueOf(*argument.value, procedure ? Way::computed : Way::evaluated),
            argument.value->at);
        next_ = base;
    }
    // The address of the call is handed over, so the syntax tree must stay alive and unmoved while
    // the compiled code is in use.
    out_->calls.push_back({&call});
    Instruction in{Opcode::call};
    in.a = temporary();
    in.b = static_cast<int>(out_->calls.size()) - 1;
    in.c = first;
    in.count = values;
    in.level = level_;
    emit(in);
    return in.a;
}

int Compiler::ownCallOf(const CommandCall& call) {
    Instruction in{Opcode::nop};
    // Taken before any check, so that the caller gets a valid operand even when the call is
    // refused.
    in.a = temporary();
    if (call.arguments.size() != 1 || call.arguments.front().isFlag) {
        refuse(call.name + " takes one value.");
        return in.a;
    }
    const Expr& argument = *call.arguments.front().value;
    const bool variable = argument.kind == Expr::Kind::variable;
    switch (call.own) {
        case OwnCommand::size:
            in.code = Opcode::size;
            in.b = variable ? variableRead(argument.slot, argument.at)
                            : valueOf(argument, Way::evaluated);
            emit(in, argument.at);
            break;
        case OwnCommand::clear:
            if (!variable) {
                // The argument's code still runs ahead of the refusal, so its effects, such as a
                // call's output, come first.
                valueOf(argument, Way::evaluated);
                refuse("clear takes an array variable.");
                break;
            }
            in.code = Opcode::clear;
            // Clearing changes the variable itself, so the instruction gets its slot and not an
            // operand to read.
            in.s = argument.slot;
            emit(in, argument.at);
            break;
        default:
            in.code = call.own == OwnCommand::exists ? Opcode::exists : Opcode::whatIs;
            in.b = valueOf(argument, Way::evaluated);
            emit(in, argument.at);
    }
    return in.a;
}

}  // namespace hostsim::mel
