// The compiler: a procedure's body, or a text's top-level statement, walked once into its
// instructions.
//
// Besides the instructions it counts the levels a session's depth limit counts: one for each
// statement, one for each expression worked out on its own (an int sum of int variables and
// literals is not: it is worked out in one go), one for each call of a procedure. The level
// of each is known here, so a frame whose deepest level stays within the limit runs with no
// check; one near it checks, before each instruction, what that instruction enters.
#include "mel/compiler.h"

namespace hostsim::mel {

std::shared_ptr<const Compiled> Compiler::body(const std::vector<Statement>& statements,
                                               Location end) {
    for (const Statement& s : statements) frameStatement(s);
    return finish(end);
}

std::shared_ptr<const Compiled> Compiler::statement(const Statement& s) {
    out_->result = temporary();
    frameStatement(s);
    return finish(s.at);
}

std::shared_ptr<const Compiled> Compiler::finish(Location end) {
    Instruction done{Opcode::returnValue};
    if (!procedure_) done.b = out_->result;
    emit(done, end);
    out_->enteredFrom.push_back(static_cast<int>(out_->entered.size()));
    return out_;
}

void Compiler::frameStatement(const Statement& s) {
    jumps_.push_back({{}, {}, true});
    const std::size_t outer = jumps_.size();
    frameEnd_ = outer;
    statementOf(s, true);
    const int end = mergeHere();
    for (int jump : jumps_.back().breaks) patch(jump, end);
    for (int jump : jumps_.back().continues) patch(jump, end);
    jumps_.pop_back();
}

int Compiler::emit(Instruction in, Location b, Location c) {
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

int Compiler::mergeHere() {
    if (!pending_.empty()) emit({Opcode::nop});
    merged_ = here();
    return here();
}

bool Compiler::fusesWithTheLast(int operand) const {
    if (out_->code.empty() || here() - 1 < merged_ || !isTemporary(operand)) return false;
    const Instruction& last = out_->code.back();
    return last.a == operand && jumpUnless(last.code) != Opcode::nop && last.b != operand &&
           last.c != operand;
}

bool Compiler::writesOnlyItsResult(int temporary) const {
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

int Compiler::variableRead(int slot, Location at) {
    if (out_->variables == 0) return variableOperand(slot);
    if (!declared_[static_cast<std::size_t>(slot)]) {
        Instruction check{Opcode::declared};
        check.s = slot;
        emit(check, at);
    }
    return slot;
}

int Compiler::own(int operand, Location at) {
    if (isTemporary(operand)) return operand;
    const int to = temporary();
    Instruction load{Opcode::load};
    load.a = to;
    load.b = operand;
    emit(load, at);
    return to;
}

void Compiler::put(int to, int operand, Location at) {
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

int Compiler::constantOf(const Value& value) {
    for (std::size_t n = 0; n < out_->constants.size(); ++n) {
        const Value& held = out_->constants[n];
        if (held.type() == value.type() && held.text() == value.text())
            return constantOperand(static_cast<int>(n));
    }
    out_->constants.push_back(value);
    return constantOperand(static_cast<int>(out_->constants.size()) - 1);
}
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
