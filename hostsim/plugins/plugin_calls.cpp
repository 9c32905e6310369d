// Every call from the host into plug-in code: the entry points and the commands. Nothing a
// plug-in throws gets past these two ladders; it becomes a failure and an error line.
#include <algorithm>
#include <exception>

#include "api/api_access.h"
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

MStatus PluginManager::callEntry(LoadedPlugin& plugin, PluginEntryPoint entry,
                                 const char* entryName) {
    running_.push_back(plugin.id);
    MStatus status = MStatus::kFailure;
    try {
        status = entry(MObjectAccess::make(MObjectAccess::kPlugin, plugin.id));
    } catch (const std::exception& error) {
        host_.reportError(plugin.name + ": " + entryName + " threw: " + error.what() + ".");
    } catch (...) {
        host_.reportError(plugin.name + ": " + entryName + " threw an exception.");
    }
    running_.pop_back();
    return status;
}

Value PluginManager::invokeCommand(const std::string& name,
                                   const std::vector<mel::CallArgument>& arguments) {
    // copied: the command may unload or replace itself while it runs
    const Command command = commands_.at(name);
    std::vector<ArgWord> words = wordsOf(arguments);
    std::vector<std::string> texts;
    for (const ArgWord& word : words) texts.push_back(word.text);
    host_.journal().record(JournalEntry("invoke").text("command", name).texts("args", texts));

    const MArgList argList = MArgListAccess::make(std::move(words));
    running_.push_back(command.pluginId);
    results_.emplace_back();
    MStatus status = MStatus::kFailure;
    std::string thrown;
    try {
        MPxCommand* object = static_cast<MPxCommand*>(command.creator());
        if (object == nullptr) {
            thrown = "its creator returned no command object";
        } else {
            try {
                status = object->doIt(argList);
            } catch (const std::exception& error) {
                thrown = std::string("doIt threw: ") + error.what();
            } catch (...) {
                thrown = "doIt threw an exception";
            }
            delete object;
        }
    } catch (const std::exception& error) {
        thrown = std::string("it threw: ") + error.what();
    } catch (...) {
        thrown = "it threw an exception";
    }
    std::optional<std::string> result = std::move(results_.back());
    results_.pop_back();
    running_.pop_back();

    if (!thrown.empty()) {
        host_.reportError(name + ": " + thrown + ".");
        throw mel::ReportedFailure();
    }
    if (!status) throw mel::ReportedFailure();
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
