// Every call from the host into plug-in code: the entry points and the commands, made through
// the host API library's calls. What a plug-in throws becomes a failure and an error line.
#include <algorithm>

#include "output/journal.h"
#include "plugins/plugin_manager.h"

namespace hostsim {
namespace {

// The words a plug-in command receives: flags as "-name", values in their text form, the
// elements of an array one word each.
std::vector<ArgWord> wordsOf(const std::vector<mel::CallArgument>& arguments) {
    std::vector<ArgWord> words;
    for (const mel::CallArgument& argument : arguments) {
        if (argument.isFlag) {
            words.push_back({"-" + argument.flag, true});
        } else if (argument.value.type() == Value::Type::array) {
            for (const Value& element : argument.value.elements())
                words.push_back({element.text(), false});
        } else {
            words.push_back({argument.value.text(), false});
        }
    }
    return words;
}

}  // namespace

namespace {
const PluginCode* pluginCode = nullptr;
}  // namespace

const PluginCode* PluginCode::installed() {
    return pluginCode;
}

void PluginCode::install(const PluginCode* code) {
    pluginCode = code;
}

bool PluginManager::callEntry(LoadedPlugin& plugin, PluginEntryPoint entry, const char* entryName) {
    running_.push_back(plugin.id);
    std::string thrown;
    const bool succeeded = PluginCode::installed()->callEntry(entry, plugin.id, thrown);
    running_.pop_back();
    if (!thrown.empty()) host_.reportError(plugin.name + ": " + entryName + " " + thrown + ".");
    return succeeded;
}

Value PluginManager::invokeCommand(const std::string& name,
                                   const std::vector<mel::CallArgument>& arguments) {
    // copied: the command may unload or replace itself while it runs
    const Command command = commands_.at(name);
    std::vector<ArgWord> words = wordsOf(arguments);
    std::vector<std::string> texts;
    for (const ArgWord& word : words) texts.push_back(word.text);
    host_.journal().record(JournalEntry("invoke").text("command", name).texts("args", texts));

    running_.push_back(command.pluginId);
    results_.emplace_back();
    std::string thrown;
    const bool succeeded =
        PluginCode::installed()->runCommand(command.creator, std::move(words), thrown);
    std::optional<std::string> result = std::move(results_.back());
    results_.pop_back();
    running_.pop_back();

    if (!thrown.empty()) {
        host_.reportError(name + ": " + thrown + ".");
        throw mel::ReportedFailure();
    }
    if (!succeeded) throw mel::ReportedFailure();
    return result ? Value::ofString(*result) : Value();
}

bool PluginManager::isRunning(unsigned int pluginId) const {
    return std::find(running_.begin(), running_.end(), pluginId) != running_.end();
}

int PluginManager::apiVersionInEffect() const {
    if (running_.empty()) return kHostApiVersion;
    const LoadedPlugin* plugin = byId(running_.back());
    return plugin != nullptr ? plugin->apiVersion : kHostApiVersion;
}

std::optional<std::string>* PluginManager::currentResult() {
    return results_.empty() ? nullptr : &results_.back();
}

}  // namespace hostsim
