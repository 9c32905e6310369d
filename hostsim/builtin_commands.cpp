// The host's own commands of this build: output, nodes and plug-ins.
#include "plugin_manager.h"
#include "session.h"

namespace hostsim {
namespace {

using Arguments = std::vector<mel::CallArgument>;

Value print(Session& session, const Arguments& arguments) {
    CommandArguments args("print", arguments, {});
    // Throws unless there is exactly one value, which is what lets front() be called below.
    args.expectPositionals(1, 1, "expects exactly one value to print.");
    const Value& value = args.positionals().front();
    // an array prints one element a line; anything else as it stands, with no line break
    if (value.type() == Value::Type::array) {
        // An empty array prints nothing, not even a line break.
        for (const Value& element : value.elements())
            session.editor().write(LineKind::output, element.text() + "\n");
    } else {
        session.editor().write(LineKind::output, value.text());
    }
    return Value();
}

Value createNode(Session& session, const Arguments& arguments) {
    CommandArguments args("createNode", arguments, {{"n", "name", true}, {"p", "parent", true}});
    args.expectPositionals(1, 1, "expects the node type.");
    // 0 is passed on as the parent when the flag isn't given.
    unsigned int parent = 0;
    if (args.has("parent")) {
        const Node* up = session.scene().findByName(args.value("parent").text());
        // fail throws and never returns, so up is not null on the next line.
        if (up == nullptr) args.fail("no node named \"" + args.value("parent").text() + "\".");
        parent = up->id;
    }
    const std::string type = args.positionals().front().text();
    const std::string name = args.has("name") ? args.value("name").text() : "";
    // Returns the name the created node has, not the one asked for; without -name this is how a
    // script learns it.
    return Value::ofString(session.scene().createNode(type, name, parent).name);
}

Value loadPlugin(Session& session, const Arguments& arguments) {
    CommandArguments args("loadPlugin", arguments, {});
    args.expectPositionals(1, 1, "expects one plug-in path or name.");
    const std::string pathOrName = args.positionals().front().text();
    // Thrown without a message of its own, unlike args.fail, which would raise an error starting
    // with "loadPlugin: ".
    if (!session.plugins().load(pathOrName)) throw mel::ReportedFailure();
    // A path and a bare name both go through nameOf, as they do in unloadPlugin and pluginInfo, so
    // the same argument leads to the same plug-in in all three.
    return Value::ofString(PluginManager::nameOf(pathOrName));
}

Value unloadPlugin(Session& session, const Arguments& arguments) {
    CommandArguments args("unloadPlugin", arguments, {});
    args.expectPositionals(1, 1, "expects the name of a loaded plug-in.");
    if (!session.plugins().unload(PluginManager::nameOf(args.positionals().front().text())))
        throw mel::ReportedFailure();
    return Value();
}

Value pluginInfo(Session& session, const Arguments& arguments) {
    CommandArguments args("pluginInfo", arguments,
                          {{"q", "query", false},
                           {"vd", "vendor", false},
                           {"v", "version", false},
                           {"av", "apiVersion", false},
                           {"l", "loaded", false},
                           {"p", "path", false},
                           {"c", "command", false},
                           {"ls", "listPlugins", false}});
    // Answered first because it takes neither a plug-in name nor -q, both of which are demanded
    // below.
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
    // Has to come before the null test: for -loaded a missing plug-in is an answer, 0, while for
    // the other queries it is an error.
    if (args.has("loaded")) return Value::ofInt(plugin != nullptr ? 1 : 0);
    if (plugin == nullptr) args.fail("no plug-in named \"" + name + "\" is loaded.");
    // From here plugin is not null. One query is answered per call, the first in this order
    // whatever order was written: -version -vendor gives the vendor.
    if (args.has("vendor")) return Value::ofString(plugin->vendor);
    if (args.has("version")) return Value::ofString(plugin->version);
    if (args.has("apiVersion")) return Value::ofString(std::to_string(plugin->apiVersion));
    if (args.has("path")) return Value::ofString(plugin->path);
    if (args.has("command")) {
        std::vector<Value> names;
        // The commands are kept by the session under the plug-in's id, not in the plug-in's
        // record. The result is an array even for one command or none.
        for (const std::string& command : session.commandsOf(plugin->id))
            names.push_back(Value::ofString(command));
        return Value::ofArray(std::move(names));
    }
    // Reached when -q comes with nothing to query. As fail doesn't return, no value is needed
    // after it.
    args.fail("says what to query: -vendor, -version, -apiVersion, -loaded, -path or -command.");
}

}  // namespace

// The name registered here and the one each function gives to CommandArguments are separate
// strings. Keep them the same, since the second is what error messages show.
void addBuiltinCommands(Session& session) {
    session.addBuiltin("print", print);
    session.addBuiltin("createNode", createNode);
    session.addBuiltin("loadPlugin", loadPlugin);
    session.addBuiltin("unloadPlugin", unloadPlugin);
    session.addBuiltin("pluginInfo", pluginInfo);
}

}  // namespace hostsim
