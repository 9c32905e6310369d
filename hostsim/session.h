// One running stand-in host: it owns the parts (scene, script editor, journal, interpreter,
// built-in commands, loaded plug-ins), routes each command to its owner, runs texts, and
// keeps the time line. The host API calls of the plug-ins reach the active session.
#ifndef HOSTSIM_SESSION_H
#define HOSTSIM_SESSION_H

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "commands/command_sets.h"
#include "host_api.h"
#include "mel/interpreter.h"
#include "output/journal.h"
#include "output/script_editor.h"
#include "plugins/flag_table.h"
#include "plugins/plugin_host.h"
#include "plugins/plugin_manager.h"
#include "runners/stand_in_renderer.h"
#include "scene/fluid_limits.h"
#include "scene/scene.h"

namespace hostsim {

struct SessionOptions : PluginOptions {
    RenderSettings render;
    FluidLimits fluidLimits;
    // Every wait a plug-in asks for advances the session's clock at once instead of sleeping,
    // each wait and each file removal is journalled, and renders run at once in the host.
    bool virtualTime = false;
    // Under virtual time: once the session's clock has gone this far past its start, every
    // wait stops the running command as Ctrl-C does, saying so; 0: no limit.
    double virtualTimeLimitSeconds = 0;
    // A flag that a plug-in command's flag table does not have gives a warning line, naming
    // the nearest flag; the command is called as without this option.
    bool strictFlags = false;
    // Where source looks for a script not found as named (after HOSTSIM_SCRIPT_PATH).
    std::vector<std::string> scriptPath;
};

class Session : public mel::CommandHost, public PluginHost {
  public:
    explicit Session(SessionOptions options = {});
    ~Session() override;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The session the host API calls reach; null when none exists.
    static Session* active();
    // Different for every session this process opens, even one at the address of another.
    unsigned long long serial() const { return serial_; }

    ScriptEditor& editor() { return editor_; }
    Journal& journal() override { return journal_; }
    Scene& scene() { return scene_; }
    PluginManager& plugins() { return plugins_; }
    mel::Interpreter& interpreter() { return interpreter_; }
    const SessionOptions& options() const { return options_; }

    // Text typed into the script editor or read from a script file: every statement runs,
    // each command's result is shown. True when every statement succeeded.
    bool runTopLevel(const std::string& text, const std::string& sourceName = "");
    // MEL handed over by a plug-in: stops at its first failing statement. Refused, with an
    // error line, when commands that run MEL are already nested kMaxNesting deep, or the
    // expressions in progress kMaxNestedEvaluation levels deep (each text may add up to the
    // parser's 1000 more, so the stack stays bounded); the statements that led there then
    // fail one by one up to the top level.
    mel::RunOutcome executeMel(const std::string& text, const std::string& sourceName = "");
    // Python handed over by a plug-in, under the same nesting limit.
    bool executePython(const std::string& text);
    // MEL's python command: an expression's value in `result`.
    bool evaluatePython(const std::string& text, Value& result);
    static constexpr int kMaxNesting = 32;
    static constexpr int kMaxNestedEvaluation = 2000;

    // Sets the current time, then runs every expression node once, in creation order.
    void setCurrentTime(double time);
    double playbackStart = 1.0;  // playbackOptions -min
    double playbackEnd = 24.0;   // playbackOptions -max
    std::string sceneName;       // the scene's file; empty while untitled

    // Starts a batch render of a saved scene file; false with the reason. By default it runs
    // the stand-in renderer as a child process; tests replace it.
    std::function<bool(const std::string& sceneFile, std::string& error)> startBatchRender;
    // Ends every batch render this session started that still runs (batchRender -cancel);
    // returns how many it ended, or -1 when it could not. Tests replace it with the one that
    // fits their renders.
    std::function<int()> endBatchRenders;

    // Interrupt requests (Ctrl-C in the shell): kept while a computation runs.
    void beginComputation();
    void endComputation();
    // (and, where a program's Python calls the host, lets its other Python threads run)
    bool interruptRequested() const override;
    bool interruptPending() const;  // the same, safe to ask from a signal handler
    void requestInterrupt();        // safe to call from a signal handler
    bool computing() const;

    // While set, plug-ins sleep and remove files through these instead (virtual time).
    void setOsOverride(const BreltOsOverride* services) { osOverride_ = services; }
    const BreltOsOverride* osOverride() const { return osOverride_; }
    // The services of the shell: plug-ins' standard output on lines of their own, and with
    // the virtualTime option the session's clock (which this returns, in milliseconds).
    void useShellServices();
    double virtualNow() const { return virtualNow_; }
    void advanceVirtualTime(double milliseconds) { virtualNow_ += milliseconds; }
    // A wait of the session's clock: with no render started for a day of that clock it
    // waits for what never comes here, and from then on takes a thousandth of its length in
    // real time (said once).
    void waitVirtually(unsigned int milliseconds);
    static constexpr double kVirtualHangMilliseconds = 24.0 * 3600.0 * 1000.0;
    // The error line said when a wait passed the virtual time limit, since the outermost
    // computation began; empty while none has.
    const std::string& virtualLimitPassed() const { return virtualLimitPassed_; }

    // Built-in commands: every row of a command set, or one command that reads its own words
    // (replacing any of that name).
    void addBuiltins(const CommandSet& commands);
    void addBuiltin(const std::string& name, BuiltinCommand command);
    bool isCommand(const std::string& name) const override;
    unsigned long long commandsVersion() const override {
        return builtinsVersion_ + plugins_.commandsVersion();
    }
    // The built-in command of that name, or null.
    // Held by whoever runs it: a command may replace itself in the table while it runs.
    std::shared_ptr<const BuiltinRow> builtin(const std::string& name) const;
    // Runs a built-in found by builtin(), with its words read against its flags.
    Value runBuiltin(const BuiltinRow& row, const std::string& name,
                     std::vector<mel::CallArgument>& arguments);
    std::vector<std::string> builtinNames() const;
    // Every command: the built-ins, then each loaded plug-in's.
    std::vector<std::string> commandNames() const;
    // The flag table's entry of a loaded plug-in's command (null: none, as for a command that
    // reads its own flags), read once for each version of the commands.
    const CommandHelp* flagTableOf(const std::string& command);

    // quit and exit: the statements after the one that asked do not run, and the shell
    // ends with this status.
    void requestQuit(int status) {
        quitRequested_ = true;
        quitStatus_ = status;
    }
    bool quitting() const override { return quitRequested_; }
    int quitStatus() const { return quitStatus_; }

    // mel::CommandHost
    Value callCommand(const std::string& name, std::vector<mel::CallArgument>& arguments) override;
    void reportError(const std::string& text) override { editor_.write(LineKind::error, text); }
    void reportResult(const Value& result) override;

    // PluginHost
    void reportWarning(const std::string& text) override;
    bool isBuiltinCommand(const std::string& name) const override;

  private:
    SessionOptions options_;
    ScriptEditor editor_;
    Journal journal_;
    Scene scene_;
    mel::Interpreter interpreter_;
    mel::Scope topLevel_;
    std::unordered_map<std::string, std::shared_ptr<const BuiltinRow>> builtins_;
    unsigned long long builtinsVersion_ = 0;
    unsigned long long serial_;
    PluginManager plugins_;
    // Begins one nested execution; false (after the error line) when it would go too deep.
    bool enterNested();
    int nesting_ = 0;              // MEL and Python texts of plug-ins running now
    bool nestingRefused_ = false;  // a refusal is unwinding towards the top level
    bool evaluatingExpressions_ = false;
    const BreltOsOverride* osOverride_ = nullptr;
    double virtualNow_ = 0.0;
    double lastRenderStart_ = 0.0;  // on the session's clock
    bool waitingInRealTime_ = false;
    std::map<std::string, CommandHelp> flagTables_;  // see flagTableOf
    unsigned long long flagTablesVersion_ = 0;
    std::string lastRenderLog_;       // where the last render started wrote its log
    std::string virtualLimitPassed_;  // see virtualLimitPassed()
    bool quitRequested_ = false;
    int quitStatus_ = 0;
    std::map<int, int> rendersOfFrame_;  // how often each frame was rendered, for the faults
    Session* previous_;
};

}  // namespace hostsim

#endif
