// One running stand-in host: its scene, script editor, journal, interpreter, commands and
// loaded plug-ins. The host API calls of the plug-ins reach the active session.
#ifndef HOSTSIM_SESSION_H
#define HOSTSIM_SESSION_H

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host_api.h"
#include "journal.h"
#include "mel_interpreter.h"
#include "os_services.h"
#include "scene.h"
#include "script_editor.h"

namespace hostsim {

class PluginManager;

// The stand-in batch renderer: where its log goes and how long a frame takes.
struct RenderSettings {
    std::string logPath;  // empty: the scene file's path with ".log" added
    double secondsPerFrame = 1.0;
    std::string executable;  // the program that renders (the shell itself); empty: none
};

struct SessionOptions {
    std::vector<std::string> refuseRegister;    // command names whose registration is refused
    std::vector<std::string> refuseDeregister;  // command names whose deregistration is refused
    std::vector<std::string> pluginPath;        // folders searched by "loadPlugin NAME"
    RenderSettings render;
    // The most voxels one fluid may hold (1024 per axis in any case).
    unsigned long long fluidVoxelLimit = 1ull << 26;
};

// The parsed words of a built-in command.
class CommandArguments {
  public:
    struct FlagSpec {
        const char* shortName;
        const char* longName;
        bool takesValue;
    };
    // Throws RunError for an unknown flag or a flag without its value.
    CommandArguments(const std::string& command, const std::vector<mel::CallArgument>& arguments,
                     std::initializer_list<FlagSpec> flags);
    bool has(const char* longName) const;
    const Value& value(const char* longName) const;  // of a present flag that takes one
    const std::vector<Value>& positionals() const { return positionals_; }
    // Throws RunError unless there are between `least` and `most` positional words.
    void expectPositionals(std::size_t least, std::size_t most, const char* what) const;
    [[noreturn]] void fail(const std::string& message) const;

  private:
    std::string command_;
    std::map<std::string, Value> flags_;
    std::vector<Value> positionals_;
};

using BuiltinCommand =
    std::function<Value(class Session&, const std::vector<mel::CallArgument>& arguments)>;

class Session : public mel::CommandHost {
  public:
    explicit Session(SessionOptions options = {});
    ~Session() override;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The session the host API calls reach; null when none exists.
    static Session* active();

    ScriptEditor& editor() { return editor_; }
    Journal& journal() { return journal_; }
    Scene& scene() { return scene_; }
    PluginManager& plugins() { return *plugins_; }
    mel::Interpreter& interpreter() { return interpreter_; }
    const SessionOptions& options() const { return options_; }

    // Text typed into the script editor or read from a script file: every statement runs,
    // each command's result is shown. True when every statement succeeded.
    bool runTopLevel(const std::string& text, const std::string& sourceName = "");
    // MEL handed over by a plug-in: stops at its first failing statement.
    mel::RunOutcome executeMel(const std::string& text);

    // Sets the current time, then runs every expression node once, in creation order.
    void setCurrentTime(double time);
    double playbackStart = 1.0;  // playbackOptions -min
    double playbackEnd = 24.0;   // playbackOptions -max
    std::string sceneName;       // the scene's file; empty while untitled

    // Starts a batch render of a saved scene file; false with the reason. By default it runs
    // the stand-in renderer as a child process; tests replace it.
    std::function<bool(const std::string& sceneFile, std::string& error)> startBatchRender;

    // Interrupt requests (Ctrl-C in the shell): kept while a computation runs.
    void beginComputation();
    void endComputation();
    bool interruptRequested() const;
    void requestInterrupt();  // safe to call from a signal handler
    bool computing() const;

    // While set, plug-ins sleep and remove files through these instead (virtual time).
    void setOsOverride(const BreltOsOverride* services) { osOverride_ = services; }
    const BreltOsOverride* osOverride() const { return osOverride_; }

    // Commands.
    void addBuiltin(const std::string& name, BuiltinCommand command);
    bool isCommand(const std::string& name) const;
    bool registerPluginCommand(unsigned int pluginId, const std::string& name,
                               MCreatorFunction creator);
    bool deregisterPluginCommand(unsigned int pluginId, const std::string& name);
    std::vector<std::string> commandsOf(unsigned int pluginId) const;
    // Drops every command of the plug-in without asking it (before its library goes away).
    std::vector<std::string> dropPluginCommands(unsigned int pluginId);

    // Plug-in code running now (entry points, creators, doIt, destructors), innermost last.
    void enterPlugin(unsigned int pluginId) { pluginStack_.push_back(pluginId); }
    void leavePlugin() { pluginStack_.pop_back(); }
    bool pluginIsRunning(unsigned int pluginId) const;
    // The host API version the running plug-in was built against; the host's own otherwise.
    int apiVersionInEffect() const;
    // The result slot of the plug-in command running now; null outside a command.
    std::optional<std::string>* currentResult();

    // mel::CommandHost
    Value callCommand(const std::string& name, std::vector<mel::CallArgument>& arguments) override;
    void reportError(const std::string& text) override { editor_.write(LineKind::error, text); }
    void reportResult(const Value& result) override;

    static constexpr int kHostApiVersion = 201200;

  private:
    struct PluginCommand {
        unsigned int pluginId;
        MCreatorFunction creator;
    };
    Value invokePluginCommand(const std::string& name, const PluginCommand& command,
                              const std::vector<mel::CallArgument>& arguments);

    SessionOptions options_;
    ScriptEditor editor_;
    Journal journal_;
    Scene scene_;
    mel::Interpreter interpreter_;
    mel::Scope topLevel_;
    std::map<std::string, BuiltinCommand> builtins_;
    std::map<std::string, PluginCommand> pluginCommands_;
    std::unique_ptr<PluginManager> plugins_;
    std::vector<unsigned int> pluginStack_;
    std::vector<std::optional<std::string>> results_;  // one per running plug-in command
    bool evaluatingExpressions_ = false;
    const BreltOsOverride* osOverride_ = nullptr;
    Session* previous_;
};

// The host's own commands, registered by every session: output and plug-ins; nodes,
// selection and attributes; time, playback and expressions; fluid contents; scene files and
// the batch renderer.
void addBuiltinCommands(Session& session);
void addSceneCommands(Session& session);
void addTimeCommands(Session& session);
void addFluidContentsCommands(Session& session);
void addRenderCommands(Session& session);

}  // namespace hostsim

#endif
