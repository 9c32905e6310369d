/*
 * Two separate checks over the words of one command, neither keeping anything between calls. One
 * returns a message at the first word with a NUL byte, looking inside string arrays too. The other
 * collects a warning for each flag missing from the help table, choosing its suggestion by edit
 * distance.
 */
#include "plugins/plugin_words.h"

#include <algorithm>

namespace hostsim {
namespace {

bool holdsNul(const Value& value) {
    if (value.type() == Value::Type::string) return value.string().find('\0') != std::string::npos;
    if (value.type() != Value::Type::array || value.elementType() != Value::Type::string)
        return false;
    for (std::size_t n = 0; n < value.size(); ++n)
        if (holdsNul(value.at(n))) return true;
    return false;
}

// The edits that turn one name into the other (Levenshtein's distance).
std::size_t distance(const std::string& from, const std::string& to) {
    // One row of the table is enough: after pass i, row[j] is the cost of turning the first i
    // characters of `from` into the first j of `to`. For "ab" to "b" the row goes 0 1, then 1 1,
    // then 2 1, giving 1.
    std::vector<std::size_t> row(to.size() + 1);
    for (std::size_t j = 0; j <= to.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= from.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= to.size(); ++j) {
            // Saved before it is overwritten, since the next column needs the previous pass's
            // value as its diagonal.
            const std::size_t above = row[j];
            row[j] = std::min(
                {row[j] + 1, row[j - 1] + 1, diagonal + (from[i - 1] == to[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[to.size()];
}

}  // namespace

std::string refusedWord(const std::string& command, const std::vector<mel::CallArgument>& words) {
    std::string flag;  // the flag the values that follow belong to
    // Counts values after a flag too, but is shown only while no flag has come, so the number
    // stays right.
    std::size_t positional = 0;
    for (const mel::CallArgument& word : words) {
        if (word.isFlag) flag = word.flag;
        if (!word.isFlag) ++positional;
        if (word.isFlag ? word.flag.find('\0') == std::string::npos : !holdsNul(word.value))
            continue;
        const std::string which = word.isFlag    ? "a flag's name"
                                  : flag.empty() ? "argument " + std::to_string(positional)
                                                 : "the value of -" + flag;
        return command + ": " + which +
               " holds a NUL byte (an embedded null character); the command did not run.";
    }
    return "";
}

std::vector<std::string> unknownFlags(const CommandHelp& table,
                                      const std::vector<mel::CallArgument>& words) {
    std::vector<std::string> warnings;
    for (const mel::CallArgument& word : words) {
        if (!word.isFlag) continue;
        const std::string& written = word.flag;
        std::size_t nearest = std::string::npos;
        std::string suggestion;
        bool known = false;
        for (const FlagHelp& flag : table.flags) {
            known = known || written == flag.shortName || written == flag.longName;
            // The strict comparison below keeps the first of equals, so the long name wins a tie
            // with its short one.
            for (const std::string* name : {&flag.longName, &flag.shortName}) {
                const std::size_t edits = distance(written, *name);
                if (!name->empty() && edits < nearest) {
                    nearest = edits;
                    suggestion = *name;
                }
            }
        }
        if (known) continue;
        // Up to half the written length may differ, and at least one edit: 1 for three letters, 4
        // for eight.
        if (nearest > std::max<std::size_t>(1, written.size() / 2)) suggestion.clear();  // far
        warnings.push_back(table.name + ": -" + written + " is not one of its flags" +
                           (suggestion.empty() ? "." : "; did you mean -" + suggestion + "?"));
    }
    return warnings;
}

}  // namespace hostsim
