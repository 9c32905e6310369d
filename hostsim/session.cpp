#include "session.h"

#include <algorithm>
#include <csignal>
#include <exception>

#include "api_access.h"
#include "plugin_manager.h"
#include "stand_in_renderer.h"

namespace hostsim {
namespace {

Session* activeSession = nullptr;

bool listed(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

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

// --- CommandArguments ---------------------------------------------------------------------

CommandArguments::CommandArguments(const std::string& command,
                                   const std::vector<mel::CallArgument>& arguments,
                                   std::initializer_list<FlagSpec> flags)
    : command_(command) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const mel::CallArgument& argument = arguments[i];
        if (!argument.isFlag) {
            positionals_.push_back(argument.value);
            continue;
        }
        const FlagSpec* known = nullptr;
        for (const FlagSpec& candidate : flags)
            if (argument.flag == candidate.shortName || argument.flag == candidate.longName)
                known = &candidate;
        if (known == nullptr) fail("unknown flag -" + argument.flag + ".");
        Value value = Value::ofInt(1);
        if (known->takesValue) {
            if (i + 1 >= arguments.size() || arguments[i + 1].isFlag)
                fail("flag -" + argument.flag + " needs a value.");
            value = arguments[++i].value;
        }
        flags_[known->longName] = value;
    }
}

bool CommandArguments::has(const char* longName) const {
    return flags_.count(longName) != 0;
}

const Value& CommandArguments::value(const char* longName) const {
    return flags_.at(longName);
}

void CommandArguments::expectPositionals(std::size_t least, std::size_t most,
                                         const char* what) const {
    if (positionals_.size() < least || positionals_.size() > most) fail(std::string(what));
}

void CommandArguments::fail(const std::string& message) const {
    throw mel::RunError(command_ + ": " + message);
}

// --- Session ------------------------------------------------------------------------------

Session::Session(SessionOptions options)
    : options_(std::move(options)),
      interpreter_(*this),
      plugins_(std::make_unique<PluginManager>(*this)),
      previous_(activeSession) {
    activeSession = this;
    addBuiltinCommands(*this);
    addSceneCommands(*this);
    addTimeCommands(*this);
    addFluidContentsCommands(*this);
    addRenderCommands(*this);
    startBatchRender = [this](const std::string& sceneFile, std::string& error) {
        return launchRenderer(options_.render, sceneFile, error);
    };
}

Session::~Session() {
    plugins_->unloadAll();
    journal_.flush();
    activeSession = previous_;
}

Session* Session::active() {
    return activeSession;
}

namespace {
// Shared with the shell's signal handler, so plain flags of the signal-safe type.
volatile std::sig_atomic_t computationDepth = 0;
volatile std::sig_atomic_t interruptFlag = 0;
}  // namespace

void Session::beginComputation() {
    if (computationDepth == 0) interruptFlag = 0;
    computationDepth = computationDepth + 1;
}

void Session::endComputation() {
    if (computationDepth > 0) computationDepth = computationDepth - 1;
    if (computationDepth == 0) interruptFlag = 0;
}

bool Session::interruptRequested() const {
    return interruptFlag != 0;
}
void Session::requestInterrupt() {
    interruptFlag = 1;
}
bool Session::computing() const {
    return computationDepth != 0;
}

}  // namespace hostsim

// The plug-ins' frame looks this up in the host process (see os_services.h).
extern "C" HOSTAPI const BreltOsOverride* breltOsOverride() {
    const hostsim::Session* session = hostsim::Session::active();
    return session != nullptr ? session->osOverride() : nullptr;
}

namespace hostsim {

bool Session::runTopLevel(const std::string& text, const std::string& sourceName) {
    mel::RunOptions options;
    options.sourceName = sourceName;
    options.stopAtFailure = false;
    options.reportResults = true;
    const bool ok = interpreter_.run(text, topLevel_, options).ok;
    journal_.flush();
    return ok;
}

mel::RunOutcome Session::executeMel(const std::string& text) {
    return interpreter_.run(text, topLevel_, mel::RunOptions{});
}

void Session::setCurrentTime(double time) {
    scene_.setCurrentTime(time);
    // an expression that sets the time itself does not start another round
    if (evaluatingExpressions_) return;
    evaluatingExpressions_ = true;
    for (unsigned int id : scene_.nodesOfType("expression")) {
        const Node* node = scene_.find(id);
        if (node == nullptr) continue;  // deleted by an earlier expression
        const std::string text = node->attributes.at("expression").text();
        mel::Scope scope;  // each evaluation starts with fresh locals
        mel::RunOptions options;
        options.sourceName = "expression " + node->name;
        interpreter_.run(text, scope, options);
    }
    evaluatingExpressions_ = false;
}

void Session::addBuiltin(const std::string& name, BuiltinCommand command) {
    builtins_[name] = std::move(command);
}

bool Session::isCommand(const std::string& name) const {
    return builtins_.count(name) != 0 || pluginCommands_.count(name) != 0;
}

bool Session::registerPluginCommand(unsigned int pluginId, const std::string& name,
                                    MCreatorFunction creator) {
    const bool ok = !name.empty() && creator != nullptr && !isCommand(name) &&
                    !listed(options_.refuseRegister, name);
    if (ok) pluginCommands_[name] = {pluginId, creator};
    journal_.record(JournalEntry("register").text("name", name).boolean("ok", ok));
    return ok;
}

bool Session::deregisterPluginCommand(unsigned int pluginId, const std::string& name) {
    auto found = pluginCommands_.find(name);
    const bool ok = found != pluginCommands_.end() && found->second.pluginId == pluginId &&
                    !listed(options_.refuseDeregister, name);
    if (ok) pluginCommands_.erase(found);
    journal_.record(JournalEntry("deregister").text("name", name).boolean("ok", ok));
    return ok;
}

std::vector<std::string> Session::commandsOf(unsigned int pluginId) const {
    std::vector<std::string> names;
    for (const auto& [name, command] : pluginCommands_)
        if (command.pluginId == pluginId) names.push_back(name);
    return names;
}

std::vector<std::string> Session::dropPluginCommands(unsigned int pluginId) {
    std::vector<std::string> dropped;
    for (auto it = pluginCommands_.begin(); it != pluginCommands_.end();) {
        if (it->second.pluginId == pluginId) {
            dropped.push_back(it->first);
            it = pluginCommands_.erase(it);
        } else {
            ++it;
        }
    }
    return dropped;
}

bool Session::pluginIsRunning(unsigned int pluginId) const {
    return std::find(pluginStack_.begin(), pluginStack_.end(), pluginId) != pluginStack_.end();
}

int Session::apiVersionInEffect() const {
    if (pluginStack_.empty()) return kHostApiVersion;
    const LoadedPlugin* plugin = plugins_->byId(pluginStack_.back());
    return plugin != nullptr ? plugin->apiVersion : kHostApiVersion;
}

std::optional<std::string>* Session::currentResult() {
    return results_.empty() ? nullptr : &results_.back();
}

void Session::reportResult(const Value& result) {
    editor_.write(LineKind::result, result.text());
}

Value Session::callCommand(const std::string& name, std::vector<mel::CallArgument>& arguments) {
    auto builtin = builtins_.find(name);
    if (builtin != builtins_.end()) {
        // copy: the command may replace itself in the table while it runs
        BuiltinCommand command = builtin->second;
        return command(*this, arguments);
    }
    auto plugin = pluginCommands_.find(name);
    if (plugin != pluginCommands_.end()) {
        const PluginCommand command = plugin->second;
        return invokePluginCommand(name, command, arguments);
    }
    throw mel::RunError("Cannot find procedure \"" + name + "\".");
}

Value Session::invokePluginCommand(const std::string& name, const PluginCommand& command,
                                   const std::vector<mel::CallArgument>& arguments) {
    std::vector<ArgWord> words = wordsOf(arguments);
    std::vector<std::string> texts;
    for (const ArgWord& word : words) texts.push_back(word.text);
    journal_.record(JournalEntry("invoke").text("command", name).texts("args", texts));

    const MArgList argList = MArgListAccess::make(std::move(words));
    enterPlugin(command.pluginId);
    results_.emplace_back();
    MStatus status = MStatus::kFailure;
    std::string thrown;
    // Nothing a plug-in throws may reach the interpreter: it becomes a failure and a line.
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
    leavePlugin();

    if (!thrown.empty()) {
        reportError(name + ": " + thrown + ".");
        throw mel::ReportedFailure();
    }
    if (!status) throw mel::ReportedFailure();
    return result ? Value::ofString(*result) : Value();
}

}  // namespace hostsim
