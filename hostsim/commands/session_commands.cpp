// The session itself: help (what commands there are, and their flags), quit, exit and pwd.
#include <filesystem>
#include <system_error>

#include "commands/command_help.h"
#include "commands/command_sets.h"
#include "session.h"

namespace hostsim {
namespace {

// Names joined with ", ", wrapped to lines of at most 80 characters, each indented.
std::string wrapped(const std::vector<std::string>& names) {
    std::string text;
    std::string line = " ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string word = " " + names[i] + (i + 1 < names.size() ? "," : "");
        if (line.size() + word.size() > 80) {
            text += line + "\n";
            line = " ";
        }
        line += word;
    }
    return text + line + "\n";
}

// help: every command, built-in and of each loaded plug-in, and the plug-ins that can be
// loaded; help NAME: one command's flags.
Value help(Session& session, const CommandArguments& args) {
    args.expectPositionals(0, 1, "takes at most one command name.");
    PluginManager& plugins = session.plugins();
    if (args.positionals().empty()) {
        std::string text = "Built-in commands:\n" + wrapped(session.builtinNames()) +
                           "Commands of the interpreter:\n" +
                           wrapped(mel::Interpreter::ownCommands());
        for (const std::string& name : plugins.names()) {
            const LoadedPlugin* plugin = plugins.find(name);
            const std::vector<std::string> commands = plugins.commandsOf(plugin->id);
            text += "Commands of the plug-in " + name + ":\n" +
                    (commands.empty() ? "  none\n" : wrapped(commands));
        }
        const std::vector<std::string> available = plugins.available();
        text += "Plug-ins in the plug-in path (loadPlugin NAME loads one):\n" +
                (available.empty() ? "  none\n" : wrapped(available));
        text += "help NAME shows one command's flags.\n";
        session.editor().write(LineKind::output, text);
        return Value();
    }
    const std::string name = args.positionals().front().text();
    const std::string described = describeCommand(session, name);
    if (!described.empty()) {
        session.editor().write(LineKind::output, described);
        return Value();
    }
    args.fail("no command is named " + name +
              " (help lists them, and the plug-ins in the plug-in path).");
}

// quit [-f] [-exitCode N] and exit [N]: nothing after the statement runs; without a status
// the shell ends as at the end of its input.
Value quit(Session& session, const CommandArguments& args) {
    args.expectPositionals(0, 0, "takes no values (-exitCode N gives the status).");
    session.requestQuit(args.has("exitCode") ? args.value("exitCode").asInt() : -1);
    return Value();
}

Value exitCommand(Session& session, const CommandArguments& args) {
    args.expectPositionals(0, 1, "takes at most one value, the status.");
    session.requestQuit(args.positionals().empty() ? -1 : args.positionals().front().asInt());
    return Value();
}

// pwd: the folder that relative paths (scene files, logs, pictures) are taken from.
Value pwd(Session&, const CommandArguments& args) {
    args.expectPositionals(0, 0, "takes no values.");
    std::error_code failed;
    const std::filesystem::path here = std::filesystem::current_path(failed);
    if (failed) args.fail("cannot tell the current folder: " + failed.message() + ".");
    return Value::ofString(here.string());
}

}  // namespace

const CommandSet& sessionCommands() {
    static const CommandSet commands = {
        {"help", {}, help},
        {"quit", {{"f", "force", false}, {"ec", "exitCode", true}}, quit},
        {"exit", {}, exitCommand},
        {"pwd", {}, pwd},
    };
    return commands;
}

}  // namespace hostsim
