#include "commands/command_arguments.h"

namespace hostsim {

CommandArguments::CommandArguments(const std::string& command,
                                   const std::vector<mel::CallArgument>& arguments)
    : command_(command), words_(arguments) {}

CommandArguments::CommandArguments(const std::string& command,
                                   const std::vector<mel::CallArgument>& arguments,
                                   const std::vector<FlagSpec>& flags)
    : CommandArguments(command, arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const mel::CallArgument& argument = arguments[i];
        if (!argument.isFlag) {
            positionals_.push_back(argument.value);
            continue;
        }
        const FlagSpec* known = nullptr;
        for (const FlagSpec& candidate : flags)
            if (argument.flag == candidate.shortName || argument.flag == candidate.longName)
                known = &candidate;
        if (known == nullptr) fail("unknown flag -" + argument.flag + ".");
        Value value = Value::ofInt(1);
        if (known->takesValue) {
            if (i + 1 >= arguments.size() || arguments[i + 1].isFlag)
                fail("flag -" + argument.flag + " needs a value.");
            value = arguments[++i].value;
        }
        flags_[known->longName] = value;
    }
}

bool CommandArguments::has(const char* longName) const {
    return flags_.count(longName) != 0;
}

const Value& CommandArguments::value(const char* longName) const {
    return flags_.at(longName);
}

void CommandArguments::expectPositionals(std::size_t least, std::size_t most,
                                         const char* what) const {
    if (positionals_.size() < least || positionals_.size() > most) fail(std::string(what));
}

void CommandArguments::fail(const std::string& message) const {
    throw mel::RunError(command_ + ": " + message);
}

}  // namespace hostsim
