// The built-in commands' side of a call: their flag tables and the reader of their words.
#ifndef HOSTSIM_COMMANDS_COMMAND_ARGUMENTS_H
#define HOSTSIM_COMMANDS_COMMAND_ARGUMENTS_H

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mel/interpreter.h"

namespace hostsim {

struct FlagSpec {
    const char* shortName;
    const char* longName;
    bool takesValue;
};

// The flag a word names by its short or long name (the last such, as tables are read), or
// null.
const FlagSpec* findFlag(const std::vector<FlagSpec>& flags, std::string_view name);

// The words of one call of a built-in command, read against its flag table.
class CommandArguments {
  public:
    // Reads flags and positional values; throws RunError for an unknown flag or a flag
    // without its value.
    CommandArguments(const std::string& command, const std::vector<mel::CallArgument>& arguments,
                     const std::vector<FlagSpec>& flags);
    // Keeps the words unread, for a command that reads them itself.
    CommandArguments(const std::string& command, const std::vector<mel::CallArgument>& arguments);
    // Reads the words as a caller gives them, one at a time (Python's), with addFlag and
    // addValue; finish() after the last.
    explicit CommandArguments(const std::string& command);
    CommandArguments(const CommandArguments&) = delete;
    CommandArguments& operator=(const CommandArguments&) = delete;

    // A flag as written, and what the table says of it (findFlag's answer).
    void addFlag(std::string_view written, const FlagSpec* known);
    void addValue(Value value);
    // Throws RunError for the first fault the words held: an unknown flag, a flag without its
    // value.
    void finish() const;

    bool has(const char* longName) const;
    const Value& value(const char* longName) const;  // of a present flag that takes one
    const std::vector<Value>& positionals() const { return positionals_; }
    // Every word as the interpreter evaluated it.
    const std::vector<mel::CallArgument>& words() const { return words_; }
    // Throws RunError unless there are between `least` and `most` positional words.
    void expectPositionals(std::size_t least, std::size_t most, const char* what) const;
    // Throws RunError with "command: message".
    [[noreturn]] void fail(const std::string& message) const;
    // The text of a word that goes to the file system or to Python (`where` names it: "-o",
    // "the path"): a NUL byte would cut it short there, so the command fails, naming it.
    std::string fileText(const Value& word, const std::string& where) const;

  private:
    // Each flag given, by its long name (a later use replaces an earlier): a handful at
    // most, held in place so that a call allocates nothing for them. A flag that takes no
    // value has none of its own.
    struct Given {
        const char* longName;
        std::size_t value;  // in values_, or kPresent
    };
    static constexpr std::size_t kPresent = ~std::size_t(0);
    static constexpr std::size_t kHeld = 8;
    // (the one search, for a const or a changing CommandArguments)
    template <typename Arguments>
    static auto findIn(Arguments& arguments, const char* longName) -> decltype(&arguments.held_[0]);
    void give(const char* longName, std::size_t value);
    std::string lacksItsValue() const;  // the fault of the flag that waits

    const std::string& command_;  // lives as long as the call
    const std::vector<mel::CallArgument>& words_;
    Given held_[kHeld];
    std::size_t heldCount_ = 0;
    std::vector<Given> beyond_;  // after the first kHeld
    std::vector<Value> values_;
    std::vector<Value> positionals_;
    std::string waiting_;               // a flag as written that still waits for its value
    const char* waitingFor_ = nullptr;  // its long name; null while none waits
    std::string fault_;                 // the first; empty while the words are sound
};

}  // namespace hostsim

#endif
