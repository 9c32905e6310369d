// The commands that loaded plug-ins registered, each with the plug-in it belongs to.
#include <algorithm>

#include "output/journal.h"
#include "plugins/plugin_manager.h"

namespace hostsim {
namespace {

bool listed(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// Refuses an empty name, a null creator, a built-in's name, a name on the refusal list and one
// already registered, even by the same plug-in, so an existing command is not overwritten.
bool PluginManager::registerCommand(unsigned int pluginId, const std::string& name,
                                    MCreatorFunction creator) {
    const bool ok = !name.empty() && creator != nullptr && !host_.isBuiltinCommand(name) &&
                    !hasCommand(name) && !listed(options_.refuseRegister, name);
    if (ok) {
        commands_[name] = {pluginId, creator};
        ++commandsVersion_;
    }
    // Refused attempts are recorded too, with ok false.
    host_.journal().record(JournalEntry("register").text("name", name).boolean("ok", ok));
    return ok;
}

bool PluginManager::deregisterCommand(unsigned int pluginId, const std::string& name) {
    auto found = commands_.find(name);
    // The end test has to come first, as the owner is read through the iterator. A plug-in can
    // remove only its own commands.
    const bool ok = found != commands_.end() && found->second.pluginId == pluginId &&
                    !listed(options_.refuseDeregister, name);
    if (ok) {
        commands_.erase(found);
        ++commandsVersion_;
    }
    host_.journal().record(JournalEntry("deregister").text("name", name).boolean("ok", ok));
    return ok;
}

// The names come in the map's sorted order, not in order of registration.
std::vector<std::string> PluginManager::commandsOf(unsigned int pluginId) const {
    std::vector<std::string> names;
    for (const auto& [name, command] : commands_)
        if (command.pluginId == pluginId) names.push_back(name);
    return names;
}

// Ignores the refusal list and writes no journal entry, so the plug-in's commands go in any case.
std::vector<std::string> PluginManager::dropCommands(unsigned int pluginId) {
    std::vector<std::string> dropped;
    for (auto it = commands_.begin(); it != commands_.end();) {
        if (it->second.pluginId == pluginId) {
            dropped.push_back(it->first);
            // erase returns the next element; advancing the erased iterator would be invalid.
            it = commands_.erase(it);
            // Counts once per command: dropping three takes the version from 5 to 8.
            ++commandsVersion_;
        } else {
            ++it;
        }
    }
    return dropped;
}

}  // namespace hostsim
