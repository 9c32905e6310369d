// The built-in commands' side of a call: their flag tables and the reader of their words.
#ifndef HOSTSIM_COMMANDS_COMMAND_ARGUMENTS_H
#define HOSTSIM_COMMANDS_COMMAND_ARGUMENTS_H

#include <string>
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
const FlagSpec* findFlag(const std::vector<FlagSpec>& flags, const std::string& name);

// The words of one call of a built-in command, read against its flag table.
class CommandArguments {
  public:
    // Reads flags and positional values; throws RunError for an unknown flag or a flag
    // without its value.
    CommandArguments(const std::string& command, const std::vector<mel::CallArgument>& arguments,
                     const std::vector<FlagSpec>& flags);
    // Keeps the words unread, for a command that reads them itself.
    CommandArguments(const std::string& command, const std::vector<mel::CallArgument>& arguments);

    bool has(const char* longName) const;
    const Value& value(const char* longName) const;  // of a present flag that takes one
    const std::vector<Value>& positionals() const { return positionals_; }
    // Every word as the interpreter evaluated it.
    const std::vector<mel::CallArgument>& words() const { return words_; }
    // Throws RunError unless there are between `least` and `most` positional words.
    void expectPositionals(std::size_t least, std::size_t most, const char* what) const;
    // Throws RunError with "command: message".
    [[noreturn]] void fail(const std::string& message) const;

  private:
    const std::string& command_;  // lives as long as the call
    const std::vector<mel::CallArgument>& words_;
    // each flag given, by its long name (a later use replaces an earlier): a handful at most,
    // so a list
    std::vector<std::pair<const char*, Value>> flags_;
    std::vector<Value> positionals_;
    const Value* find(const char* longName) const;
};

}  // namespace hostsim

#endif
