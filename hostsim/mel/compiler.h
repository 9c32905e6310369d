// The compiler of MEL (compiler.cpp, compile_statements.cpp, compile_expressions.cpp): one
// class that walks a procedure's body, or a text's top-level statement, once into its
// instructions, and counts what each instruction enters.
#ifndef HOSTSIM_MEL_COMPILER_H
#define HOSTSIM_MEL_COMPILER_H

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "mel/compiled.h"

namespace hostsim::mel {

// How the session counts an expression: worked out on its own (a level), or worked out where
// it can be in one go (an int sum: no level, else a level).
enum class Way { evaluated, computed };
constexpr Location kNowhere{0, 0};
// One compiling: what it has made so far, and where it stands in the tree.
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

    std::shared_ptr<const Compiled> body(const std::vector<Statement>& statements, Location end);
    std::shared_ptr<const Compiled> statement(const Statement& s);

  private:
    struct Jumps {
        std::vector<int> breaks, continues;
        bool loop;  // a switch takes breaks only
    };
    std::shared_ptr<const Compiled> finish(Location end);
    // A statement at the top of the frame: a break or continue outside any loop ends it, as a
    // return in a text does.
    void frameStatement(const Statement& s);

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

    int emit(Instruction in, Location b = kNowhere, Location c = kNowhere);
    // Where branches meet: what was entered on the way there is left on an instruction of its
    // own, run only on that way.
    int mergeHere();
    // The last instruction is a comparison into a temporary of its own that only `operand`
    // reads, after the last place branches meet.
    bool fusesWithTheLast(int operand) const;
    // The last instruction, after the last place branches meet, wrote `temporary` and only it.
    bool writesOnlyItsResult(int temporary) const;
    int here() const { return static_cast<int>(out_->code.size()); }
    bool isTemporary(int operand) const { return operand >= out_->variables; }
    bool isVariable(int operand) const {
        return out_->variables > 0 ? operand >= 0 && operand < out_->variables
                                   : isVariableOperand(operand);
    }
    // A variable read as an operand: its register, checked first unless it is declared for
    // sure; or where it lives.
    int variableRead(int slot, Location at);
    void patch(int jump, int target) { out_->code[static_cast<std::size_t>(jump)].target = target; }
    int temporary() {
        const int made = next_++;
        out_->temporaries = std::max(out_->temporaries, next_);
        return made;
    }
    // A temporary of its own, that an instruction may write: an operand that is a variable or a
    // constant is copied into one.
    int own(int operand, Location at);
    // The operand put in temporary `to`: a temporary's value moved, any other copied.
    void put(int to, int operand, Location at);
    Value::Type knownType(int slot) const {
        return slot >= 0 && static_cast<std::size_t>(slot) < known_.size()
                   ? known_[static_cast<std::size_t>(slot)]
                   : Value::Type::none;
    }

    // -- constants --

    int constantOf(const Value& value);

    // -- statements --

    void statementOf(const Statement& s, bool frameTop = false);
    void declarationOf(const Statement& s, bool frameTop);
    void loopOf(const Statement& s);
    // A loop's jump back to its top: where Ctrl-C is asked, naming the statement that would
    // run next.
    void backTo(int top, const Statement& body);
    void forInOf(const Statement& s);
    void switchOf(const Statement& s);
    // An expression run for what it does, as a statement or a loop's part.
    void effectOf(const Expr& e);

    // -- expressions --

    bool intSum(const Expr& e) const;
    // A condition: an int sum is tested as it is worked out, anything else on its own.
    int testOf(const Expr& e) { return valueOf(e, Way::computed); }

    // The operand that holds the expression's value once its instructions have run.
    int valueOf(const Expr& e, Way way);
    int uncounted(const Expr& e);
    int arithmetic(const Expr& e, int left, int right);
    int leafOperand(const Expr& e);
    int evaluated(const Expr& e);
    int binaryOf(const Expr& e);
    int elementOf(const Expr& e);
    int resultTemporary(bool keep) { return keep ? temporary() : kNone; }

    int assignmentOf(const Expr& e, bool keep);
    // The value stored in a variable (by `op`: = += -= *= /=) or an element, its value after
    // in `to` when kept.
    void storeOf(const Expr& e, const Expr& target, int value, int to, Op op);
    void refuse(const std::string& message);
    int stepOf(const Expr& e, bool keep);

    // -- calls --

    int callOf(const CommandCall& call);
    int ownCallOf(const CommandCall& call);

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
}  // namespace hostsim::mel

#endif
