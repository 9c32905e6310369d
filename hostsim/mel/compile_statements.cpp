// The compiler's statements: declarations, blocks, branches, loops and switches, each with
// the jumps that leave it.
#include "mel/compiler.h"

namespace hostsim::mel {

// Turns statements into instructions in one flat list, with control flow laid out as jumps.
// statementOf chooses by kind and hands declarations, loops and switches to methods that call it
// again for nested bodies. A forward jump is emitted before its destination exists and patched
// once mergeHere gives that place. Loops and switches push an entry on jumps_, breaks and
// continues inside record their jumps there, and the entry is patched and popped when the
// construct ends. next_ is put back after a statement, so the next one can use the same
// temporaries.
void Compiler::statementOf(const Statement& s, bool frameTop) {
    if (s.kind == Statement::Kind::procedure) return;  // defined before the text ran
    const int base = next_;
    // Stands until the method returns, so nested statements are compiled while this one is still
    // entered.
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
                // The false test must land after the jump in `over`: landing on that jump would
                // carry it past the else branch as well.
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
            // With a switch inside a loop, a break goes to the switch's entry, on top of the
            // stack, and a continue to the loop's entry below it.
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
                // The jump is recorded in the frame's own entry, not the innermost one, so a
                // return inside nested loops leaves them all at once. The value is still worked
                // out first, for its effects and errors.
                jumps_[frameEnd_ - 1].breaks.push_back(emit({Opcode::jump}));
            }
            break;
        case Statement::Kind::procedure:
            break;
    }
    next_ = base;
}

// Declarations are emitted one by one, so in `int $a = 2, $b = $a` the second reads the first
// already declared. `op` carries the scope: assign for global, none for local.
void Compiler::declarationOf(const Statement& s, bool frameTop) {
    for (const Declaration& d : s.declarations) {
        Instruction in{d.array ? Opcode::declareArray : Opcode::declare};
        in.type = s.type;
        in.op = s.global ? Op::assign : Op::none;
        in.s = d.slot;
        if (d.array) {
            in.b = d.size ? valueOf(*d.size, Way::evaluated) : kNone;
            // An operand may name a variable that is read only when the instruction runs. The size
            // is held on its own because working out the elements could change that variable
            // first.
            if (in.b != kNone && d.initialValue) in.b = own(in.b, d.size->at);
            in.c = d.initialValue ? valueOf(*d.initialValue, Way::evaluated) : kNone;
        } else {
            in.b = d.initialValue ? valueOf(*d.initialValue, Way::evaluated) : kNone;
        }
        emit(in);
        // Set after the initial value is compiled, so that value still sees the type the slot had
        // before.
        if (!d.array) known_[static_cast<std::size_t>(d.slot)] = s.type;
        // declared from here on, for every statement after this one of the frame's own
        if (frameTop && !declared_.empty()) declared_[static_cast<std::size_t>(d.slot)] = true;
    }
    // The statement's value is its last variable, read back after the declaration: `int $a = 1, $b
    // = 2` gives 2.
    if (frameTop && !procedure_ && !s.declarations.empty())
        put(out_->result, variableRead(s.declarations.back().slot, s.at), s.at);
}

// Laid out as init, top, test, body, next, step, back-jump, end; a do-while has its test after
// next instead. With `$i = 0; $i < 3; $i++` the test runs four times and the fourth leaves.
void Compiler::loopOf(const Statement& s) {
    for (const ExprPtr& init : s.init) effectOf(*init);
    jumps_.push_back({{}, {}, true});
    const int top = mergeHere();
    // Stays -1 when there is no condition; then no test needs patching at the end.
    int exit = -1;
    if (s.kind != Statement::Kind::doWhile && s.value) {
        Instruction test{Opcode::jumpIfNot};
        test.b = testOf(*s.value);
        exit = emit(test, s.value->at);
    }
    statementOf(*s.then);
    // Continues land here, not at top, so a for loop still steps and a do-while still tests.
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

void Compiler::backTo(int top, const Statement& body) {
    Instruction back{Opcode::jump};
    back.target = top;
    back.a = 1;  // a back-jump
    const int made = emit(back);
    // places runs parallel to code, so the instruction's index serves both.
    out_->places[static_cast<std::size_t>(made)].statement = body.at;
}

void Compiler::forInOf(const Statement& s) {
    // The array and the index keep their temporaries through the body, since what the body uses is
    // numbered above them.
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
    // Takes an element or leaves, so it is both the step and the test. For {4, 7} it gives 4, then
    // 7, and the third time jumps to the end.
    const int taking = emit(next);
    statementOf(*s.then);
    const int again = mergeHere();
    backTo(top, *s.then);
    const int end = mergeHere();
    patch(taking, end);
    for (int jump : jumps_.back().breaks) patch(jump, end);
    for (int jump : jumps_.back().continues) patch(jump, again);
    jumps_.pop_back();
    // Code compiled after the loop no longer relies on the type known for this slot earlier.
    known_[static_cast<std::size_t>(s.loopSlot)] = Value::Type::none;
}

// The comparisons come first, in label order, each jumping into the body on a match; then one jump
// for no match, then the body. Nothing is emitted to leave between statements, so a case runs on
// into the next until a break.
void Compiler::switchOf(const Statement& s) {
    // Held on its own because a label's expression runs between comparisons and could change a
    // variable named here.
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
        // Frees the label's temporaries but not the subject, which was taken before base and is
        // needed by the next comparison.
        next_ = base;
    }
    const SwitchCase* fallback = nullptr;
    for (const SwitchCase& label : s.cases)
        if (!label.value && fallback == nullptr) fallback = &label;
    const int otherwise = emit({Opcode::jump});
    jumps_.push_back({{}, {}, false});
    // One more than the statements, for labels after the last one: with three statements, a label
    // whose `first` is 3 starts at starts[3], behind the body.
    std::vector<int> starts(s.body.size() + 1);
    for (std::size_t n = 0; n <= s.body.size(); ++n) {
        starts[n] = mergeHere();
        if (n < s.body.size()) statementOf(s.body[n]);
    }
    const int end = mergeHere();
    for (const auto& [label, jump] : chosen) patch(jump, starts[label->first]);
    // Without a default, a subject that matches nothing skips the whole body.
    patch(otherwise, fallback ? starts[fallback->first] : end);
    for (int jump : jumps_.back().breaks) patch(jump, end);
    jumps_.pop_back();
}

// Compiles an expression whose value nobody reads. Assignments and steps of a known int are told
// not to keep their value; anything else is worked out in full and its temporary given up.
void Compiler::effectOf(const Expr& e) {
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

}  // namespace hostsim::mel
