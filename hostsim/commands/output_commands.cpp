// Output: print.
#include "commands/command_sets.h"
#include "session.h"

namespace hostsim {
namespace {

Value print(Session& session, const CommandArguments& args) {
    args.expectPositionals(1, 1, "expects exactly one value to print.");
    const Value& value = args.positionals().front();
    // an array prints one element a line; anything else as it stands, with no line break
    if (value.type() == Value::Type::array) {
        for (const Value& element : value.elements())
            session.editor().write(LineKind::output, element.text() + "\n");
    } else {
        session.editor().write(LineKind::output, value.text());
    }
    return Value();
}

}  // namespace

const CommandSet& outputCommands() {
    static const CommandSet commands = {
        {"print", {}, print},
    };
    return commands;
}

}  // namespace hostsim
