// Loading, unloading and asking about plug-ins: loadPlugin, unloadPlugin, pluginInfo.
#include "commands/command_sets.h"
#include "session.h"

namespace hostsim {
namespace {

// On failure the exception itself carries no message: a call from hostcmds takes its text from the
// editor's last error line. On success the result is the plug-in's name, even when a path was
// given, and that name is what unloadPlugin and pluginInfo look up.
Value loadPlugin(Session& session, const CommandArguments& args) {
    args.expectPositionals(1, 1, "expects one plug-in path or name.");
    const std::string pathOrName =
        args.fileText(args.positionals().front(), "the plug-in path or name");
    if (!session.plugins().load(pathOrName)) throw mel::ReportedFailure();
    return Value::ofString(PluginManager::nameOf(pathOrName));
}

Value unloadPlugin(Session& session, const CommandArguments& args) {
    args.expectPositionals(1, 1, "expects the name of a loaded plug-in.");
    // The argument goes through the same nameOf as in loadPlugin, so both commands arrive at the
    // same name for the same text.
    if (!session.plugins().unload(PluginManager::nameOf(args.positionals().front().text())))
        throw mel::ReportedFailure();
    return Value();
}

Value pluginInfo(Session& session, const CommandArguments& args) {
    // Answered first because the list needs neither a plug-in's name nor -q.
    if (args.has("listPlugins")) {
        std::vector<Value> names;
        for (const std::string& name : session.plugins().names())
            names.push_back(Value::ofString(name));
        return Value::ofArray(std::move(names));
    }
    args.expectPositionals(1, 1, "expects the name of a plug-in.");
    if (!args.has("query")) args.fail("only the query form (-q) is supported.");
    const std::string name = PluginManager::nameOf(args.positionals().front().text());
    const LoadedPlugin* plugin = session.plugins().find(name);
    // Must stay ahead of the null check: a plug-in that is not loaded is a proper answer here, 0,
    // while the other queries need its record and fail.
    if (args.has("loaded")) return Value::ofInt(plugin != nullptr ? 1 : 0);
    if (plugin == nullptr) args.fail("no plug-in named \"" + name + "\" is loaded.");
    // One call gives one answer, and the order of these tests decides which: -version with -vendor
    // returns the vendor.
    if (args.has("vendor")) return Value::ofString(plugin->vendor);
    if (args.has("version")) return Value::ofString(plugin->version);
    if (args.has("apiVersion")) return Value::ofString(std::to_string(plugin->apiVersion));
    if (args.has("path")) return Value::ofString(plugin->path);
    if (args.has("command")) {
        std::vector<Value> names;
        for (const std::string& command : session.plugins().commandsOf(plugin->id))
            names.push_back(Value::ofString(command));
        return Value::ofArray(std::move(names));
    }
    // Reached when -q comes without a flag that says what to query; as in the checks above,
    // args.fail is relied on not to return.
    args.fail("says what to query: -vendor, -version, -apiVersion, -loaded, -path or -command.");
}

}  // namespace

// The first two rows have no flags and take only a positional. In pluginInfo's row each flag is a
// plain switch, so the plug-in's name stays a positional wherever it is typed.
const CommandSet& pluginCommands() {
    static const CommandSet commands = {
        {"loadPlugin", {}, loadPlugin},
        {"unloadPlugin", {}, unloadPlugin},
        {"pluginInfo",
         {{"q", "query", false},
          {"vd", "vendor", false},
          {"v", "version", false},
          {"av", "apiVersion", false},
          {"l", "loaded", false},
          {"p", "path", false},
          {"c", "command", false},
          {"ls", "listPlugins", false}},
         pluginInfo},
    };
    return commands;
}

}  // namespace hostsim
