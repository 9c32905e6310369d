#include "commands/command_arguments.h"

#include <stdexcept>

namespace hostsim {

namespace {
// Flag names are a few letters: compared here, without a library call for each. A name may
// hold a NUL byte (from Python), which no table's name does.
bool named(std::string_view name, const char* candidate) {
    for (std::size_t n = 0; n < name.size(); ++n)
        if (candidate[n] == '\0' || name[n] != candidate[n]) return false;
    // The candidate must end where the name does, or "na" would match "name".
    return candidate[name.size()] == '\0';
}
bool named(const char* name, const char* candidate) {
    if (name == candidate) return true;  // one text, as a command and its table share it
    while (*name != '\0' && *name == *candidate) ++name, ++candidate;
    return *name == *candidate;
}
}  // namespace

const FlagSpec* findFlag(const std::vector<FlagSpec>& flags, std::string_view name) {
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
    : command_(command), words_(arguments) {
    for (const mel::CallArgument& argument : arguments) {
        if (argument.isFlag)
            addFlag(argument.flag, findFlag(flags, argument.flag));
        else
            addValue(argument.value);
    }
    finish();
}

namespace {
// words_ is a reference, so a reader fed word by word needs an empty list that outlives it; its
// words() is therefore empty.
const std::vector<mel::CallArgument> kNoWords;
}  // namespace

CommandArguments::CommandArguments(const std::string& command)
    : command_(command), words_(kNoWords) {}

void CommandArguments::addFlag(std::string_view written, const FlagSpec* known) {
    // After a fault the remaining words are ignored, so the one reported is the first in the order
    // written.
    if (!fault_.empty()) return;
    // Tested before the unknown flag: in "-n -zz", with -n taking a value, the complaint is about
    // -n.
    if (waitingFor_ != nullptr) {
        fault_ = lacksItsValue();
    } else if (known == nullptr) {
        fault_ = "unknown flag -" + std::string(written) + ".";
    } else if (known->takesValue) {
        waiting_ = written;
        waitingFor_ = known->longName;
    } else {
        give(known->longName, kPresent);
    }
}

void CommandArguments::addValue(Value value) {
    if (!fault_.empty()) return;
    if (waitingFor_ == nullptr) {
        positionals_.push_back(std::move(value));
        return;
    }
    // The size before the push is the index the value is about to get: 0 for the first.
    give(waitingFor_, values_.size());
    values_.push_back(std::move(value));
    waitingFor_ = nullptr;
}

void CommandArguments::finish() const {
    if (!fault_.empty()) fail(fault_);
    if (waitingFor_ != nullptr) fail(lacksItsValue());
}

std::string CommandArguments::lacksItsValue() const {
    return "flag -" + waiting_ + " needs a value.";
}

// Searches the entries held in place, then those beyond them, where the ninth different flag and
// later ones go.
template <typename Arguments>
auto CommandArguments::findIn(Arguments& arguments, const char* longName)
    -> decltype(&arguments.held_[0]) {
    for (std::size_t n = 0; n < arguments.heldCount_; ++n)
        if (named(arguments.held_[n].longName, longName)) return &arguments.held_[n];
    for (auto& given : arguments.beyond_)
        if (named(given.longName, longName)) return &given;
    return nullptr;
}

void CommandArguments::give(const char* longName, std::size_t value) {
    // The entry is redirected and the old value stays behind unused: for "-n a -n b", values_
    // holds both and the entry goes from 0 to 1, so value gives b.
    if (Given* earlier = findIn(*this, longName)) {
        earlier->value = value;
        return;
    }
    if (heldCount_ < kHeld)
        held_[heldCount_++] = {longName, value};
    else
        beyond_.push_back({longName, value});
}

bool CommandArguments::has(const char* longName) const {
    return findIn(*this, longName) != nullptr;
}

const Value& CommandArguments::value(const char* longName) const {
    static const Value present = Value::ofInt(1);
    const Given* found = findIn(*this, longName);
    // Callers ask has first; a flag not given is a mistake in the command's code, so it isn't
    // raised as a RunError.
    if (found == nullptr) throw std::out_of_range(std::string("no flag -") + longName);
    // kPresent is the largest size_t and no index, so it is tested before values_ is read. Such a
    // flag reads as 1.
    return found->value == kPresent ? present : values_[found->value];
}

void CommandArguments::expectPositionals(std::size_t least, std::size_t most,
                                         const char* what) const {
    if (positionals_.size() < least || positionals_.size() > most) fail(std::string(what));
}

void CommandArguments::fail(const std::string& message) const {
    throw mel::RunError(command_ + ": " + message);
}

std::string CommandArguments::fileText(const Value& word, const std::string& where) const {
    std::string text = word.text();
    if (text.find('\0') != std::string::npos)
        fail(where + " holds a NUL byte (an embedded null character); nothing was done.");
    return text;
}

}  // namespace hostsim
