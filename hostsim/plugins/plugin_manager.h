// Everything that belongs to loaded plug-ins: their libraries, the commands they registered,
// the plug-in code running now (innermost last) and the results of running commands.
#ifndef HOSTSIM_PLUGINS_PLUGIN_MANAGER_H
#define HOSTSIM_PLUGINS_PLUGIN_MANAGER_H

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mel/interpreter.h"
#include "plugins/dynamic_library.h"
#include "plugins/plugin_code.h"
#include "plugins/plugin_host.h"

namespace hostsim {

struct LoadedPlugin {
    unsigned int id = 0;
    std::string name;  // the file name without folder and extension
    std::string path;
    int apiVersion = 0;           // from its MApiVersion
    std::string vendor, version;  // as given while it loaded
    bool loading = false;
    DynamicLibrary library;
    PluginEntryPoint initialize = nullptr;
    PluginEntryPoint uninitialize = nullptr;
};

class PluginManager {
  public:
    // The host API version the host itself answers in, outside any plug-in's code: the
    // newest it serves. A plug-in built for a version outside these is refused.
    static constexpr int kHostApiVersion = 201200;
    static constexpr int kOldestApiVersion = 200800;

    PluginManager(PluginHost& host, const PluginOptions& options)
        : host_(host), options_(options) {}

    // --- Libraries (loader.cpp) ---
    // Each reports its own error line and returns false on failure.
    bool load(const std::string& pathOrName);
    bool unload(const std::string& name);
    // At the end of a session: every plug-in is asked to unload, then dropped regardless.
    void unloadAll();

    LoadedPlugin* find(const std::string& name) const;
    LoadedPlugin* byId(unsigned int id) const;
    std::vector<std::string> names() const;
    // The plug-ins "loadPlugin NAME" finds in the plug-in path, loaded or not, by name.
    std::vector<std::string> available() const;
    // The file "loadPlugin NAME" would load; "" when the plug-in path has none.
    std::string resolve(const std::string& pathOrName) const;
    // The name a plug-in is known by: its file name without folder and extension.
    static std::string nameOf(const std::string& path);

    // --- Commands (registered_commands.cpp) ---
    bool registerCommand(unsigned int pluginId, const std::string& name, MCreatorFunction creator);
    bool deregisterCommand(unsigned int pluginId, const std::string& name);
    bool hasCommand(const std::string& name) const { return commands_.count(name) != 0; }
    // Changes whenever a command comes or goes.
    unsigned long long commandsVersion() const { return commandsVersion_; }
    std::vector<std::string> commandsOf(unsigned int pluginId) const;

    // --- Calls into plug-in code (plugin_calls.cpp) ---
    // Runs a registered command: creator, doIt, destructor. Throws mel::ReportedFailure when
    // it fails, after its error line.
    Value invokeCommand(const std::string& name, const std::vector<mel::CallArgument>& arguments);
    bool isRunning(unsigned int pluginId) const;
    // The host API version of the plug-in whose code runs now; the host's own otherwise.
    int apiVersionInEffect() const;
    // The result slot of the plug-in command running now; null outside a command.
    std::optional<std::string>* currentResult();

  private:
    struct Command {
        unsigned int pluginId;
        MCreatorFunction creator;
    };
    // Drops every command of the plug-in without asking it (before its library goes away).
    std::vector<std::string> dropCommands(unsigned int pluginId);
    // Calls an entry point, true on success; nothing it throws gets past this.
    bool callEntry(LoadedPlugin& plugin, PluginEntryPoint entry, const char* entryName);
    void release(LoadedPlugin& plugin);

    PluginHost& host_;
    const PluginOptions& options_;
    std::vector<std::unique_ptr<LoadedPlugin>> plugins_;
    unsigned int nextId_ = 1;
    std::map<std::string, Command> commands_;
    unsigned long long commandsVersion_ = 1;
    std::vector<unsigned int> running_;                // plug-in code running now
    std::vector<std::optional<std::string>> results_;  // one per running command
};

}  // namespace hostsim

#endif
