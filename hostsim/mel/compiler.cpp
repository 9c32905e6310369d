// The compiler: a procedure's body, or a text's top-level statement, walked once into its
// instructions.
//
// Besides the instructions it counts the levels a session's depth limit counts: one for each
// statement, one for each expression worked out on its own (an int sum of int variables and
// literals is not: it is worked out in one go), one for each call of a procedure. The level
// of each is known here, so a frame whose deepest level stays within the limit runs with no
// check; one near it checks, before each instruction, what that instruction enters.
#include "mel/compiled.h"

#include <algorithm>

#include "mel/operators.h"

namespace hostsim::mel {
namespace {

// How the session counts an expression: worked out on its own (a level), or worked out where
// it can be in one go (an int sum: no level, else a level).
enum class Way { evaluated, computed };

constexpr Location kNowhere{0, 0};

bool isInt(const Expr& e, const KnownTypes& known) {
    if (e.kind == Expr::Kind::literal) return e.literal.type() == Value::Type::integer;
    if (e.kind != Expr::Kind::variable) return false;
    const auto slot = static_cast<std::size_t>(e.slot);
    return slot < known.size() && known[slot] == Value::Type::integer;
}

// Working it out changes no variable: no call, assignment or step inside.
bool changesNothing(const Expr& e) {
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
    for (; sum->kind == Expr::Kind::binary && sum->op == Op::add; sum = sum->left.get())
        if (!changesNothing(*sum->right)) return false;
    return sum->kind == Expr::Kind::variable && sum->slot == e.left->slot;
}

bool intOperator(Op op) {
    int ignored = 0;
    return intOperation(op, 0, 0, ignored);
}

class Compiler {
  public:
    // `inRegisters`: the variables are the frame's first registers (a procedure that declares
    // no global), `declared` the first of them declared from the start (its parameters).
    Compiler(std::size_t variables, KnownTypes known, bool procedure, const IsCommand& isCommand,
             bool inRegisters = false, std::size_t declared = 0)
        : known_(std::move(known)), procedure_(procedure), isCommand_(isCommand) {
        known_.resize(variables, Value::Type::none);
        if (inRegisters) {
            out_->variables = static_cast<int>(variables);
            next_ = out_->temporaries = out_->variables;
            declared_.assign(variables, false);
            std::fill(declared_.begin(), declared_.begin() + static_cast<long>(declared), true);
        }
    }

    std::shared_ptr<const Compiled> body(const std::vector<Statement>& statements, Location end) {
        for (const Statement& s : statements) frameStatement(s);
        return finish(end);
    }

    std::shared_ptr<const Compiled> statement(const Statement& s) {
        out_->result = temporary();
        frameStatement(s);
        return finish(s.at);
    }

  private:
    struct Jumps {
        std::vector<int> breaks, continues;
        bool loop;  // a switch takes breaks only
    };

    std::shared_ptr<const Compiled> finish(Location end) {
        Instruction done{Opcode::returnValue};
        if (!procedure_) done.b = out_->result;
        emit(done, end);
        out_->enteredFrom.push_back(static_cast<int>(out_->entered.size()));
        return out_;
    }

    // A statement at the top of the frame: a break or continue outside any loop ends it, as a
    // return in a text does.
    void frameStatement(const Statement& s) {
        jumps_.push_back({{}, {}, true});
        const std::size_t outer = jumps_.size();
        frameEnd_ = outer;
        statementOf(s, true);
        const int end = mergeHere();
        for (int jump : jumps_.back().breaks) patch(jump, end);
        for (int jump : jumps_.back().continues) patch(jump, end);
        jumps_.pop_back();
    }

    // -- what is entered, and where errors are named --

    void enter(Location at, bool statement, bool catches) {
        ++level_;
        out_->deepest = std::max(out_->deepest, level_);
        const bool caught = !catchers_.empty() && catchers_.back().line != 0;
        pending_.push_back({level_, statement, caught, caught ? catchers_.back() : kNowhere});
        if (catches) catchers_.push_back(at);
    }
    void leave(bool catches) {
        --level_;
        if (catches) catchers_.pop_back();
    }
    // A statement or an expression entered for the life of its compiling; one that does not
    // catch leaves its errors to what it stands in.
    struct Entering {
        Entering(Compiler& compiler, Location at, bool statement, bool catches = true)
            : compiler_(compiler), statement_(statement), catches_(catches) {
            compiler_.enter(at, statement, catches);
            if (statement) compiler_.statements_.push_back(at);
        }
        ~Entering() {
            if (statement_) compiler_.statements_.pop_back();
            compiler_.leave(catches_);
        }
        Entering(const Entering&) = delete;
        Entering& operator=(const Entering&) = delete;
        Compiler& compiler_;
        bool statement_, catches_;
    };
    // An expression the session counts a level for, with nothing of its own to compile.
    void enteredOnly(Location at) { Entering entering(*this, at, false); }

    int emit(Instruction in, Location b = kNowhere, Location c = kNowhere) {
        if (in.code == Opcode::jumpIfNot && pending_.empty() && fusesWithTheLast(in.b)) {
            // a comparison tested: one instruction compares and jumps
            Instruction& last = out_->code.back();
            last.code = jumpUnless(last.code);
            last.a = kNone;
            last.target = in.target;
            return here() - 1;
        }
        out_->enteredFrom.push_back(static_cast<int>(out_->entered.size()));
        for (const Entered& e : pending_) {
            if (e.statement) ++in.statements;
            in.deepest = static_cast<unsigned short>(std::max<int>(in.deepest, e.level));
            out_->entered.push_back(e);
        }
        pending_.clear();
        out_->code.push_back(in);
        const Location at = catchers_.empty() ? kNowhere : catchers_.back();
        const Location statement = statements_.empty() ? kNowhere : statements_.back();
        out_->places.push_back({at, b, c, statement});
        return static_cast<int>(out_->code.size()) - 1;
    }
    // Where branches meet: what was entered on the way there is left on an instruction of its
    // own, run only on that way.
    int mergeHere() {
        if (!pending_.empty()) emit({Opcode::nop});
        merged_ = here();
        return here();
    }
    // The last instruction is a comparison into a temporary of its own that only `operand`
    // reads, after the last place branches meet.
    bool fusesWithTheLast(int operand) const {
        if (out_->code.empty() || here() - 1 < merged_ || !isTemporary(operand)) return false;
        const Instruction& last = out_->code.back();
        return last.a == operand && jumpUnless(last.code) != Opcode::nop && last.b != operand &&
               last.c != operand;
    }
    // The last instruction, after the last place branches meet, wrote `temporary` and only it.
    bool writesOnlyItsResult(int temporary) const {
        if (out_->code.empty() || here() - 1 < merged_ || !isTemporary(temporary)) return false;
        const Instruction& last = out_->code.back();
        if (last.a != temporary) return false;
        switch (last.code) {
#define MEL_ARITHMETIC_CASE(name) case Opcode::name:
            MEL_ARITHMETIC(MEL_ARITHMETIC_CASE)
#undef MEL_ARITHMETIC_CASE
            return last.b != temporary && last.c != temporary;
            case Opcode::negate:
            case Opcode::logicalNot:
            case Opcode::load:
            case Opcode::element:
            case Opcode::call:
            case Opcode::size:
            case Opcode::exists:
            case Opcode::whatIs:
            case Opcode::array:
                return true;
            default:
                return false;
        }
    }
    int here() const {
        return static_cast<int>(out_->code.size());
    }
    bool isTemporary(int operand) const {
        return operand >= out_->variables;
    }
    bool isVariable(int operand) const {
        return out_->variables > 0 ? operand >= 0 && operand < out_->variables
                                   : isVariableOperand(operand);
    }
    // A variable read as an operand: its register, checked first unless it is declared for
    // sure; or where it lives.
    int variableRead(int slot, Location at) {
        if (out_->variables == 0) return variableOperand(slot);
        if (!declared_[static_cast<std::size_t>(slot)]) {
            Instruction check{Opcode::declared};
            check.s = slot;
            emit(check, at);
        }
        return slot;
    }
    void patch(int jump, int target) {
        out_->code[static_cast<std::size_t>(jump)].target = target;
    }
    int temporary() {
        const int made = next_++;
        out_->temporaries = std::max(out_->temporaries, next_);
        return made;
    }
    // A temporary of its own, that an instruction may write: an operand that is a variable or a
    // constant is copied into one.
    int own(int operand, Location at) {
        if (isTemporary(operand)) return operand;
        const int to = temporary();
        Instruction load{Opcode::load};
        load.a = to;
        load.b = operand;
        emit(load, at);
        return to;
    }
    // The operand put in temporary `to`: a temporary's value moved, any other copied.
    void put(int to, int operand, Location at) {
        if (operand == to) return;
        if (operand > to && writesOnlyItsResult(operand)) {
            // the instruction just made the value: it makes it where it is wanted
            out_->code.back().a = to;
            return;
        }
        Instruction in{isTemporary(operand) ? Opcode::move : Opcode::load};
        in.a = to;
        in.b = operand;
        emit(in, at);
    }
    Value::Type knownType(int slot) const {
        return slot >= 0 && static_cast<std::size_t>(slot) < known_.size()
                   ? known_[static_cast<std::size_t>(slot)]
                   : Value::Type::none;
    }

    // -- constants --

    int constantOf(const Value& value) {
        for (std::size_t n = 0; n < out_->constants.size(); ++n) {
            const Value& held = out_->constants[n];
            if (held.type() == value.type() && held.text() == value.text())
                return constantOperand(static_cast<int>(n));
        }
        out_->constants.push_back(value);
        return constantOperand(static_cast<int>(out_->constants.size()) - 1);
    }
    // -- statements --

    void statementOf(const Statement& s, bool frameTop = false) {
        if (s.kind == Statement::Kind::procedure) return;  // defined before the text ran
        const int base = next_;
        Entering entering(*this, s.at, true);
        switch (s.kind) {
            case Statement::Kind::declare:
                declarationOf(s, frameTop);
                break;
            case Statement::Kind::expression:
                if (frameTop && !procedure_)
                    put(out_->result, valueOf(*s.value, Way::evaluated), s.value->at);
                else
                    effectOf(*s.value);
                break;
            case Statement::Kind::command: {
                const int value = callOf(s.command);
                if (frameTop && !procedure_) put(out_->result, value, s.at);
                break;
            }
            case Statement::Kind::block:
                for (const Statement& inner : s.body) statementOf(inner);
                break;
            case Statement::Kind::ifElse: {
                const int test = testOf(*s.value);
                Instruction skip{Opcode::jumpIfNot};
                skip.b = test;
                const int skipping = emit(skip, s.value->at);
                statementOf(*s.then);
                if (s.otherwise) {
                    const int over = emit({Opcode::jump});
                    patch(skipping, mergeHere());
                    statementOf(*s.otherwise);
                    patch(over, mergeHere());
                } else {
                    patch(skipping, mergeHere());
                }
                break;
            }
            case Statement::Kind::forLoop:
            case Statement::Kind::whileLoop:
            case Statement::Kind::doWhile:
                loopOf(s);
                break;
            case Statement::Kind::forIn:
                forInOf(s);
                break;
            case Statement::Kind::switchCase:
                switchOf(s);
                break;
            case Statement::Kind::breakLoop:
            case Statement::Kind::continueLoop: {
                const int jump = emit({Opcode::jump});
                const bool isBreak = s.kind == Statement::Kind::breakLoop;
                // a continue passes a switch by to its loop
                std::size_t n = jumps_.size();
                while (!isBreak && !jumps_[n - 1].loop) --n;
                (isBreak ? jumps_[n - 1].breaks : jumps_[n - 1].continues).push_back(jump);
                break;
            }
            case Statement::Kind::returnValue:
                if (procedure_) {
                    Instruction done{Opcode::returnValue};
                    done.b = s.value ? valueOf(*s.value, Way::computed) : kNone;
                    emit(done, s.value ? s.value->at : s.at);
                } else {
                    // a text's return ends its top-level statement
                    if (s.value) valueOf(*s.value, Way::computed);
                    jumps_[frameEnd_ - 1].breaks.push_back(emit({Opcode::jump}));
                }
                break;
            case Statement::Kind::procedure:
                break;
        }
        next_ = base;
    }

    void declarationOf(const Statement& s, bool frameTop) {
        for (const Declaration& d : s.declarations) {
            Instruction in{d.array ? Opcode::declareArray : Opcode::declare};
            in.type = s.type;
            in.op = s.global ? Op::assign : Op::none;
            in.s = d.slot;
            if (d.array) {
                in.b = d.size ? valueOf(*d.size, Way::evaluated) : kNone;
                if (in.b != kNone && d.initialValue) in.b = own(in.b, d.size->at);
                in.c = d.initialValue ? valueOf(*d.initialValue, Way::evaluated) : kNone;
            } else {
                in.b = d.initialValue ? valueOf(*d.initialValue, Way::evaluated) : kNone;
            }
            emit(in);
            if (!d.array) known_[static_cast<std::size_t>(d.slot)] = s.type;
            // declared from here on, for every statement after this one of the frame's own
            if (frameTop && !declared_.empty()) declared_[static_cast<std::size_t>(d.slot)] = true;
        }
        if (frameTop && !procedure_ && !s.declarations.empty())
            put(out_->result, variableRead(s.declarations.back().slot, s.at), s.at);
    }

    void loopOf(const Statement& s) {
        for (const ExprPtr& init : s.init) effectOf(*init);
        jumps_.push_back({{}, {}, true});
        const int top = mergeHere();
        int exit = -1;
        if (s.kind != Statement::Kind::doWhile && s.value) {
            Instruction test{Opcode::jumpIfNot};
            test.b = testOf(*s.value);
            exit = emit(test, s.value->at);
        }
        statementOf(*s.then);
        const int next = mergeHere();
        for (const ExprPtr& step : s.step) effectOf(*step);
        if (s.kind == Statement::Kind::doWhile && s.value) {
            Instruction test{Opcode::jumpIfNot};
            test.b = testOf(*s.value);
            exit = emit(test, s.value->at);
        }
        backTo(top, *s.then);
        const int end = mergeHere();
        if (exit >= 0) patch(exit, end);
        for (int jump : jumps_.back().breaks) patch(jump, end);
        for (int jump : jumps_.back().continues) patch(jump, next);
        jumps_.pop_back();
    }

    // A loop's jump back to its top: where Ctrl-C is asked, naming the statement that would
    // run next.
    void backTo(int top, const Statement& body) {
        Instruction back{Opcode::jump};
        back.target = top;
        back.a = 1;  // a back-jump
        const int made = emit(back);
        out_->places[static_cast<std::size_t>(made)].statement = body.at;
    }

    void forInOf(const Statement& s) {
        const int list = own(valueOf(*s.value, Way::evaluated), s.value->at);
        const int index = temporary();
        Instruction start{Opcode::forIn};
        start.s = s.loopSlot;
        start.b = list;
        start.c = index;
        start.a = 0;  // the first: the list is checked and the index set
        emit(start, s.value->at);
        jumps_.push_back({{}, {}, true});
        const int top = mergeHere();
        Instruction next{Opcode::forIn};
        next.s = s.loopSlot;
        next.b = list;
        next.c = index;
        next.a = 1;
        const int taking = emit(next);
        statementOf(*s.then);
        const int again = mergeHere();
        backTo(top, *s.then);
        const int end = mergeHere();
        patch(taking, end);
        for (int jump : jumps_.back().breaks) patch(jump, end);
        for (int jump : jumps_.back().continues) patch(jump, again);
        jumps_.pop_back();
        known_[static_cast<std::size_t>(s.loopSlot)] = Value::Type::none;
    }

    void switchOf(const Statement& s) {
        const int subject = own(valueOf(*s.value, Way::evaluated), s.value->at);
        std::vector<std::pair<const SwitchCase*, int>> chosen;  // a case and its jump
        for (const SwitchCase& label : s.cases) {
            if (!label.value) continue;
            const int base = next_;
            const int value = valueOf(*label.value, Way::evaluated);
            Instruction equal{Opcode::equal};
            equal.a = temporary();
            equal.b = subject;
            equal.c = value;
            emit(equal, kNowhere, label.value->at);
            Instruction jump{Opcode::jumpIf};
            jump.b = equal.a;
            chosen.emplace_back(&label, emit(jump));
            next_ = base;
        }
        const SwitchCase* fallback = nullptr;
        for (const SwitchCase& label : s.cases)
            if (!label.value && fallback == nullptr) fallback = &label;
        const int otherwise = emit({Opcode::jump});
        jumps_.push_back({{}, {}, false});
        std::vector<int> starts(s.body.size() + 1);
        for (std::size_t n = 0; n <= s.body.size(); ++n) {
            starts[n] = mergeHere();
            if (n < s.body.size()) statementOf(s.body[n]);
        }
        const int end = mergeHere();
        for (const auto& [label, jump] : chosen) patch(jump, starts[label->first]);
        patch(otherwise, fallback ? starts[fallback->first] : end);
        for (int jump : jumps_.back().breaks) patch(jump, end);
        jumps_.pop_back();
    }

    // An expression run for what it does, as a statement or a loop's part.
    void effectOf(const Expr& e) {
        const int base = next_;
        if (e.kind == Expr::Kind::assign) {
            Entering entering(*this, e.at, false, false);  // its errors are the statement's
            assignmentOf(e, false);
        } else if (e.kind == Expr::Kind::step && e.left->kind == Expr::Kind::variable &&
                   knownType(e.left->slot) == Value::Type::integer) {
            stepOf(e, false);  // an int stepped in place: no level
        } else {
            valueOf(e, Way::evaluated);
        }
        next_ = base;
    }

    // -- expressions --

    bool intSum(const Expr& e) const {
        if (e.kind != Expr::Kind::binary) return isInt(e, known_);
        return intOperator(e.op) && intSum(*e.left) && intSum(*e.right);
    }

    // A condition: an int sum is tested as it is worked out, anything else on its own.
    int testOf(const Expr& e) {
        return valueOf(e, Way::computed);
    }

    // The operand that holds the expression's value once its instructions have run.
    int valueOf(const Expr& e, Way way) {
        if (way == Way::computed && intSum(e)) return uncounted(e);
        Entering entering(*this, e.at, false);
        return evaluated(e);
    }

    int uncounted(const Expr& e) {
        if (e.kind == Expr::Kind::literal) return constantOf(e.literal);
        if (e.kind == Expr::Kind::variable) return variableRead(e.slot, e.at);
        const int left = uncounted(*e.left);
        const int right = uncounted(*e.right);
        return arithmetic(e, left, right);
    }

    int arithmetic(const Expr& e, int left, int right) {
        Instruction in{arithmeticOpcode(e.op)};
        // a temporary on the left is written over: a text grows where it is
        in.a = isTemporary(left) ? left : temporary();
        in.b = left;
        in.c = right;
        emit(in, e.left->at, e.right->at);
        return in.a;
    }

    int leafOperand(const Expr& e) {
        return e.kind == Expr::Kind::literal ? constantOf(e.literal) : variableRead(e.slot, e.at);
    }

    int evaluated(const Expr& e) {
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
                for (std::size_t n = 0; n < e.elements.size(); ++n) temporary();
                for (std::size_t n = 0; n < e.elements.size(); ++n) {
                    const int base = next_;
                    const Expr& element = *e.elements[n];
                    put(first + static_cast<int>(n), valueOf(element, Way::evaluated), element.at);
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

    int binaryOf(const Expr& e) {
        if (e.op == Op::andAlso || e.op == Op::orElse) {
            const int to = temporary();
            Instruction truth{Opcode::truthOf};
            truth.a = to;
            truth.b = testOf(*e.left);
            emit(truth, e.left->at);
            Instruction done{e.op == Op::andAlso ? Opcode::jumpIfNot : Opcode::jumpIf};
            done.b = to;
            const int jump = emit(done);
            truth.b = testOf(*e.right);
            emit(truth, e.right->at);
            patch(jump, mergeHere());
            return to;
        }
        if (intSum(e)) return uncounted(e);
        // a leaf is read where it stands, the left one unless the right side could change it
        // first
        const bool leftInPlace = isLeaf(*e.left) && changesNothing(*e.right);
        int left = leftInPlace ? leafOperand(*e.left) : valueOf(*e.left, Way::evaluated);
        if (isVariable(left) && !changesNothing(*e.right)) left = own(left, e.left->at);
        const int right =
            isLeaf(*e.right) ? leafOperand(*e.right) : valueOf(*e.right, Way::evaluated);
        return arithmetic(e, left, right);
    }

    int elementOf(const Expr& e) {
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

    int resultTemporary(bool keep) {
        return keep ? temporary() : kNone;
    }

    int assignmentOf(const Expr& e, bool keep) {
        const Expr& target = *e.left;
        const int to = resultTemporary(keep);
        int appended = -1;
        if (appendsToItself(e) && knownType(target.slot) != Value::Type::integer &&
            knownType(target.slot) != Value::Type::real) {
            // $t = $t + a + b on a string $t grows $t where it is
            Instruction ifString{Opcode::ifString};
            ifString.s = target.slot;
            const int notString = emit(ifString);
            std::vector<const Expr*> terms;
            std::vector<Location> sums;  // where each term's '+' stands
            for (const Expr* sum = e.right.get();
                 sum->kind == Expr::Kind::binary && sum->op == Op::add; sum = sum->left.get()) {
                terms.push_back(sum->right.get());
                sums.push_back(sum->at);
            }
            std::reverse(terms.begin(), terms.end());
            std::reverse(sums.begin(), sums.end());
            // (the terms change no variable: each is read where it stands)
            const int base = next_;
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

    // The value stored in a variable (by `op`: = += -= *= /=) or an element, its value after
    // in `to` when kept.
    void storeOf(const Expr& e, const Expr& target, int value, int to, Op op) {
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

    void refuse(const std::string& message) {
        out_->messages.push_back(message);
        Instruction in{Opcode::refuse};
        in.b = static_cast<int>(out_->messages.size()) - 1;
        emit(in);
    }

    int stepOf(const Expr& e, bool keep) {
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
        const int current = own(valueOf(target, Way::evaluated), target.at);
        Instruction next{Opcode::stepValue, e.op};
        next.a = temporary();
        next.b = current;
        emit(next, target.at);
        const int stored = temporary();
        storeOf(e, target, next.a, stored, Op::assign);
        return e.prefix ? stored : current;
    }

    // -- calls --

    int callOf(const CommandCall& call) {
        if (call.own != OwnCommand::none) return ownCallOf(call);
        // a procedure's arguments are worked out as its values, a command's each on its own
        const bool procedure = !call.hasFlags && !isCommand_(call.name);
        const int first = next_;
        int values = 0;
        for (const Argument& argument : call.arguments)
            if (argument.value) ++values;
        for (int n = 0; n < values; ++n) temporary();
        int n = 0;
        for (const Argument& argument : call.arguments) {
            if (!argument.value) continue;
            const int base = next_;
            put(first + n++, valueOf(*argument.value, procedure ? Way::computed : Way::evaluated),
                argument.value->at);
            next_ = base;
        }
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

    int ownCallOf(const CommandCall& call) {
        Instruction in{Opcode::nop};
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
                    valueOf(argument, Way::evaluated);
                    refuse("clear takes an array variable.");
                    break;
                }
                in.code = Opcode::clear;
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

    KnownTypes known_;
    bool procedure_;
    const IsCommand& isCommand_;
    std::shared_ptr<Compiled> out_ = std::make_shared<Compiled>();
    std::vector<Jumps> jumps_;
    std::size_t frameEnd_ = 0;          // jumps_ of the frame's statement running now
    std::vector<Location> catchers_;    // the statements and expressions entered, innermost last
    std::vector<Location> statements_;  // the statements entered, innermost last
    std::vector<Entered> pending_;      // entered since the last instruction
    int level_ = 0;
    int next_ = 0;
    int merged_ = 0;              // the last place branches meet
    std::vector<bool> declared_;  // in registers: the variables declared for sure, by slot
};

}  // namespace

Opcode arithmeticOpcode(Op op) {
    switch (op) {
#define MEL_OPCODE_OF(name) \
    case Op::name:          \
        return Opcode::name;
        MEL_ARITHMETIC(MEL_OPCODE_OF)
#undef MEL_OPCODE_OF
        default:
            return Opcode::nop;
    }
}

Opcode jumpUnless(Opcode comparison) {
    switch (comparison) {
        case Opcode::less:
            return Opcode::unlessLess;
        case Opcode::lessOrEqual:
            return Opcode::unlessLessOrEqual;
        case Opcode::greater:
            return Opcode::unlessGreater;
        case Opcode::greaterOrEqual:
            return Opcode::unlessGreaterOrEqual;
        case Opcode::equal:
            return Opcode::unlessEqual;
        case Opcode::notEqual:
            return Opcode::unlessNotEqual;
        default:
            return Opcode::nop;
    }
}

namespace {

bool declaresAGlobal(const Statement& s) {
    if (s.kind == Statement::Kind::declare && s.global) return true;
    for (const Statement& inner : s.body)
        if (declaresAGlobal(inner)) return true;
    return (s.then && declaresAGlobal(*s.then)) || (s.otherwise && declaresAGlobal(*s.otherwise));
}

}  // namespace

std::shared_ptr<const Compiled> compileProcedure(const Procedure& procedure,
                                                 const IsCommand& isCommand) {
    KnownTypes known(procedure.variables.size(), Value::Type::none);
    for (std::size_t n = 0; n < procedure.parameters.size(); ++n)
        if (!procedure.parameters[n].array) known[n] = procedure.parameters[n].type;
    // a global's home is the interpreter's: a procedure that declares one finds its variables
    // where they live, as a text does
    bool inRegisters = true;
    for (const Statement& s : procedure.body)
        if (declaresAGlobal(s)) inRegisters = false;
    return Compiler(procedure.variables.size(), std::move(known), true, isCommand, inRegisters,
                    procedure.parameters.size())
        .body(procedure.body, procedure.at);
}

std::shared_ptr<const Compiled> compileStatement(const Statement& statement,
                                                 const KnownTypes& known,
                                                 const IsCommand& isCommand) {
    return Compiler(known.size(), known, false, isCommand).statement(statement);
}

}  // namespace hostsim::mel
