/*
 * Answers what a command takes by asking the places that may know its name, one after another.
 * describeCommand tries the session's built-in rows, the interpreter's own commands, the loaded
 * plug-ins and last the flag tables of plug-ins that are available but not loaded; the first match
 * wins, so a built-in hides a plug-in command of the same name. flagWordsOf asks only the
 * built-ins and the loaded plug-ins, so a command can have a description and still yield no flag
 * words.
 */
#include "commands/command_help.h"

#include "plugins/flag_table.h"
#include "session.h"

namespace hostsim {
namespace {

// The plug-in that registered the command, or null.
const LoadedPlugin* ownerOf(Session& session, const std::string& name) {
    // A linear search through the loaded plug-ins in the order of names(); if two list the same
    // command, the first is taken as the owner.
    PluginManager& plugins = session.plugins();
    for (const std::string& pluginName : plugins.names()) {
        const LoadedPlugin* plugin = plugins.find(pluginName);
        for (const std::string& command : plugins.commandsOf(plugin->id))
            if (command == name) return plugin;
    }
    return nullptr;
}

std::string builtinFlags(const BuiltinRow& row) {
    // Asked before the empty check: such a row may have an empty table too, and "no flags" would
    // then be wrong.
    if (row.readsOwnWords) return "  it reads its own words (see the README)\n";
    if (row.flags.empty()) return "  no flags\n";
    std::string text;
    // A row entry {"sl", "slice", true} becomes "  -sl, -slice VALUE"; with false the VALUE is
    // left out.
    for (const FlagSpec& flag : row.flags)
        text += std::string("  -") + flag.shortName + ", -" + flag.longName +
                (flag.takesValue ? " VALUE\n" : "\n");
    return text;
}

// A command of a plug-in in the plug-in path that is not loaded, from its flag table.
bool unloadedEntry(Session& session, const std::string& name, std::string& pluginName,
                   std::string& path, CommandHelp& help) {
    PluginManager& plugins = session.plugins();
    for (const std::string& available : plugins.available()) {
        // Loaded plug-ins were already searched by ownerOf, so their files are not read again.
        if (plugins.find(available) != nullptr) continue;
        const std::string file = plugins.resolve(available);
        for (CommandHelp& command : readFlagTable(file))
            if (command.name == name) {
                pluginName = available;
                path = file;
                help = std::move(command);
                return true;
            }
    }
    // The three output arguments are written only on a match and keep their values here.
    return false;
}

}  // namespace

std::string describeCommand(Session& session, const std::string& name) {
    // The shared pointer keeps the row alive while its flags are turned into text.
    if (const std::shared_ptr<const BuiltinRow> row = session.builtin(name))
        return name + ", a built-in command:\n" + builtinFlags(*row);
    if (const char* use = mel::ownCommandUse(name))
        return name + ", a command of the interpreter: it " + use + "\n";
    CommandHelp help;
    std::string owner;
    if (const LoadedPlugin* plugin = ownerOf(session, name)) {
        owner = name + ", a command of the plug-in " + plugin->name + " (" + plugin->path + ")";
        // Null means the plug-in is loaded but has no flag table for this command, so the text can
        // only name the owner.
        const CommandHelp* table = session.flagTableOf(name);
        if (table == nullptr)
            return owner + ":\n  the plug-in reads its own flags; the README lists them under " +
                   plugin->name + "\n";
        help = *table;
    } else {
        std::string pluginName, path;
        // The empty text is the sign for an unknown command; functionDoc turns it into None.
        if (!unloadedEntry(session, name, pluginName, path, help)) return "";
        owner = name + ", a command of the plug-in " + pluginName + " (" + path +
                "), not loaded (loadPlugin " + pluginName + " loads it)";
    }
    std::string text = owner + ": it " + help.does + ".\n";
    if (help.flags.empty()) text += "  no flags\n";
    for (const FlagHelp& flag : help.flags)
        text += "  -" + flag.shortName + ", -" + flag.longName + " (" + flag.takes +
                "): " + flag.does + "\n";
    return text;
}

std::vector<std::string> flagWordsOf(Session& session, const std::string& name) {
    std::vector<std::string> words;
    if (const std::shared_ptr<const BuiltinRow> row = session.builtin(name)) {
        // Two words for each flag, long form first: "-slice", then "-sl".
        for (const FlagSpec& flag : row->flags) {
            words.push_back(std::string("-") + flag.longName);
            words.push_back(std::string("-") + flag.shortName);
        }
        return words;
    }
    // The table is asked for only when a loaded plug-in owns the command; no owner and no table
    // both end in an empty list.
    const CommandHelp* help =
        ownerOf(session, name) != nullptr ? session.flagTableOf(name) : nullptr;
    if (help == nullptr) return words;
    for (const FlagHelp& flag : help->flags) {
        words.push_back("-" + flag.longName);
        words.push_back("-" + flag.shortName);
    }
    return words;
}

}  // namespace hostsim
