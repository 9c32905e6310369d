#include "commands/command_arguments.h"

#include <stdexcept>

namespace hostsim {

namespace {
// Flag names are a few letters: compared here, without a library call for each. A name may
// hold a NUL byte (from Python), which no table's name does.
bool named(const std::string& name, const char* candidate) {
    for (std::size_t n = 0; n < name.size(); ++n)
        if (candidate[n] == '\0' || name[n] != candidate[n]) return false;
    return candidate[name.size()] == '\0';
}
bool named(const char* name, const char* candidate) {
    while (*name != '\0' && *name == *candidate) ++name, ++candidate;
    return *name == *candidate;
}
}  // namespace

const FlagSpec* findFlag(const std::vector<FlagSpec>& flags, const std::string& name) {
    const FlagSpec* found = nullptr;
    for (const FlagSpec& candidate : flags)
        if (named(name, candidate.shortName) || named(name, candidate.longName)) found = &candidate;
    return found;
}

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
        const FlagSpec* known = findFlag(flags, argument.flag);
        if (known == nullptr) fail("unknown flag -" + argument.flag + ".");
        Value value = Value::ofInt(1);
        if (known->takesValue) {
            if (i + 1 >= arguments.size() || arguments[i + 1].isFlag)
                fail("flag -" + argument.flag + " needs a value.");
            value = arguments[++i].value;
        }
        auto earlier = flags_.begin();
        while (earlier != flags_.end() && !named(earlier->first, known->longName)) ++earlier;
        if (earlier != flags_.end())
            earlier->second = std::move(value);
        else
            flags_.emplace_back(known->longName, std::move(value));
    }
}

const Value* CommandArguments::find(const char* longName) const {
    for (const auto& [name, value] : flags_)
        if (named(name, longName)) return &value;
    return nullptr;
}

bool CommandArguments::has(const char* longName) const {
    return find(longName) != nullptr;
}

const Value& CommandArguments::value(const char* longName) const {
    const Value* found = find(longName);
    if (found == nullptr) throw std::out_of_range(std::string("no flag -") + longName);
    return *found;
}

void CommandArguments::expectPositionals(std::size_t least, std::size_t most,
                                         const char* what) const {
    if (positionals_.size() < least || positionals_.size() > most) fail(std::string(what));
}

void CommandArguments::fail(const std::string& message) const {
    throw mel::RunError(command_ + ": " + message);
}

}  // namespace hostsim
