#include "session.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "plugins/plugin_words.h"
#include "runners/python_runner.h"
#include "scene/render_globals.h"
#include "text/number_text.h"

namespace hostsim {
namespace {

// The top of a stack linked through previous_. Sessions must end in the reverse order of their
// creation, or the pointer would be set back to one that is already gone.
Session* activeSession = nullptr;

}  // namespace

Session::Session(SessionOptions options)
    : options_(std::move(options)),
      interpreter_(*this),
      plugins_(*this, options_),
      previous_(activeSession) {
    static std::atomic<unsigned long long> sessionsOpened{0};
    serial_ = ++sessionsOpened;
    activeSession = this;
    for (const CommandSet* commands : allCommandSets()) addBuiltins(*commands);
    addRenderGlobals(scene_);
    journal_.onWriteFailure([this](const std::string& reason) {
        reportError(reason + "; this entry and those after it are lost.");
    });
    startBatchRender = [this](const std::string& sceneFile, std::string& error) {
        // the faults asked for this frame, so many times
        const int frame = renderGlobalsFrame(scene_, "startFrame", 1);
        const int rendered = rendersOfFrame_[frame]++;
        RenderSettings render = options_.render;
        render.faults.clear();
        for (RenderFault fault : options_.render.faults)
            if (fault.frame == frame && (fault.times == 0 || rendered < fault.times))
                render.faults.push_back(fault);
        editor_.write(LineKind::info, "batchRender: rendering " + sceneFile + ", its log in " +
                                          renderLogPath(render, sceneFile));
        if (!options_.virtualTime) return launchRenderer(render, sceneFile, error);
        render.inProcess = true;
        runBatchRender(render, options_.fluidLimits, sceneFile);
        lastRenderStart_ = virtualNow_;
        lastRenderLog_ = renderLogPath(render, sceneFile);
        waitingInRealTime_ = false;
        return true;
    };
    endBatchRenders = [] { return endRunningRenderers(); };
}

Session::~Session() {
    // what follows is the host's own clean-up, not a plug-in's request: a reader can tell
    // an unload failure here from one a script asked for
    const std::vector<std::string> loaded = plugins_.names();
    if (!loaded.empty()) journal_.record(JournalEntry("sessionEnd").texts("unloading", loaded));
    // Runs while this session is still the active one, so host calls made during the unloading
    // reach it and not the previous session.
    plugins_.unloadAll();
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
    if (computationDepth == 0) {
        interruptFlag = 0;
        virtualLimitPassed_.clear();
    }
    computationDepth = computationDepth + 1;
}

// The flag stays set until the outermost computation ends: after two begins and an interrupt, the
// first end leaves it for the outer level to see and the second clears it. The depth never goes
// below zero.
void Session::endComputation() {
    if (computationDepth > 0) computationDepth = computationDepth - 1;
    if (computationDepth == 0) interruptFlag = 0;
}

bool Session::interruptRequested() const {
    letPythonThreadsRun();  // asked before every statement and at every poll of a plug-in
    return interruptPending();
}
bool Session::interruptPending() const {
    return interruptFlag != 0;
}
void Session::requestInterrupt() {
    interruptFlag = 1;
}
bool Session::computing() const {
    return computationDepth != 0;
}

namespace {

// Ends the editor's unfinished line before writing, and flushes so that this text keeps its place
// among other output. The length is passed on, so the text needs no terminating null.
void shellWriteOutput(const char* text, size_t size) {
    if (Session* session = Session::active()) session->editor().endLine();
    std::fwrite(text, 1, size, stdout);
    std::fflush(stdout);
}

void virtualSleep(unsigned int milliseconds) {
    letPythonThreadsRun();
    Session* session = Session::active();
    if (session == nullptr) return;
    session->journal().record(
        JournalEntry("sleep").integer("ms", milliseconds).number("at", session->virtualNow()));
    session->waitVirtually(milliseconds);
}

// Turns std::remove's 0 for success into 1. The journal entry comes first, so an attempt that
// fails is recorded too.
int virtualRemove(const char* path) {
    if (Session* session = Session::active())
        session->journal().record(
            JournalEntry("remove").text("path", path).number("at", session->virtualNow()));
    return std::remove(path) == 0 ? 1 : 0;
}

double virtualClock() {
    const Session* session = Session::active();
    return session != nullptr ? session->virtualNow() : 0.0;
}

// (a real-time wait lets the Python threads of a program that holds the host run meanwhile)
const BreltOsOverride kShellServices = {
    nullptr, nullptr, nullptr, shellWriteOutput, nullptr, nullptr, waitLettingPythonRun};
const BreltOsOverride kVirtualShellServices = {
    virtualSleep, virtualRemove, virtualClock, shellWriteOutput, nullptr, nullptr, nullptr};

}  // namespace

// A render runs inside the host under virtual time, so a wait that outlasts a day of the
// session's clock since the last render started waits for a log nobody writes (a hung render,
// a wrong -log path). From then on the clock runs a thousand times faster than real time, not
// as fast as the processor goes: the wait no longer spins a core until Ctrl-C stops it, and a
// long -timeout still ends in minutes. A session with a virtual time limit needs no such slowing:
// the limit ends the wait.
void Session::waitVirtually(unsigned int milliseconds) {
    advanceVirtualTime(milliseconds);
    const double limit = options_.virtualTimeLimitSeconds * 1000.0;
    if (limit > 0 && virtualNow_ >= limit) {
        // a test that waits on what never comes fails, instead of waiting for ever
        virtualLimitPassed_ =
            "virtual time passed its limit of " + formatNumber(options_.virtualTimeLimitSeconds) +
            " s; the command was waiting on a sleep of " + formatNumber(milliseconds / 1000.0) +
            " s" +
            (lastRenderLog_.empty()
                 ? std::string(", and nothing had rendered")
                 : ", the last render having written its log to " + lastRenderLog_) +
            ".";
        editor_.write(LineKind::error, virtualLimitPassed_);
        requestInterrupt();
        return;
    }
    if (limit > 0 || virtualNow_ - lastRenderStart_ < kVirtualHangMilliseconds) return;
    if (!waitingInRealTime_) {
        waitingInRealTime_ = true;
        editor_.write(LineKind::warning,
                      "nothing has rendered for a day of the session's virtual clock; the wait "
                      "goes on at a thousand times real time (Ctrl-C stops it).");
    }
    std::this_thread::sleep_for(std::chrono::microseconds(milliseconds));
}

void Session::useShellServices() {
    setOsOverride(options_.virtualTime ? &kVirtualShellServices : &kShellServices);
}

// Does not count towards nesting_, so the first text that a plug-in runs from here is at depth
// one. topLevel_ is shared with executeMel, so both see the same variables.
bool Session::runTopLevel(const std::string& text, const std::string& sourceName) {
    mel::RunOptions options;
    options.sourceName = sourceName;
    options.stopAtFailure = false;
    options.reportResults = true;
    const mel::RunOutcome outcome = interpreter_.run(text, topLevel_, options);
    if (outcome.interrupted) journal_.record(JournalEntry("interrupt").text("source", sourceName));
    return outcome.ok;
}

// After true, the caller must lower nesting_ once its text has run; after false it must not. Only
// the first refusal prints an error, since the flag makes later attempts fail silently.
bool Session::enterNested() {
    if (nestingRefused_) return false;  // unwinding: nothing more runs on the way out
    std::string what;
    // The count is compared before it is raised, so with a limit of 32 the 32nd text still runs
    // and the 33rd is refused.
    if (nesting_ >= kMaxNesting) {
        what = "commands that run MEL or Python are already nested " + std::to_string(kMaxNesting) +
               " deep.";
    } else if (interpreter_.evaluationDepth() >= kMaxNestedEvaluation) {
        what = "the expressions in progress are already " + std::to_string(kMaxNestedEvaluation) +
               " levels deep.";
    }
    if (!what.empty()) {
        reportError("Nested command execution refused: " + what);
        nestingRefused_ = true;
        return false;
    }
    ++nesting_;
    return true;
}

mel::RunOutcome Session::executeMel(const std::string& text, const std::string& sourceName) {
    if (!enterNested()) return mel::RunOutcome{false, Value(), false};
    mel::RunOptions options;
    options.sourceName = sourceName;
    mel::RunOutcome outcome = interpreter_.run(text, topLevel_, options);
    --nesting_;
    return outcome;
}

bool Session::executePython(const std::string& text) {
    if (!enterNested()) return false;
    const bool ok = runPython(editor_, text);
    --nesting_;
    return ok;
}

bool Session::evaluatePython(const std::string& text, Value& result) {
    if (!enterNested()) return false;
    // The qualifier is needed: without it the name would find this member function instead of the
    // runner's free function.
    const bool ok = hostsim::evaluatePython(editor_, text, result);
    --nesting_;
    return ok;
}

// The time is stored before the guard, so an expression that sets the time does change it, and
// expressions later in the round see the new value.
void Session::setCurrentTime(double time) {
    scene_.setCurrentTime(time);
    // an expression that sets the time itself does not start another round
    if (evaluatingExpressions_) return;
    evaluatingExpressions_ = true;
    for (unsigned int id : scene_.nodesOfType("expression")) {
        const Node* node = scene_.find(id);
        if (node == nullptr) continue;  // deleted by an earlier expression
        // A copy, so the text stays intact while it runs even if the expression edits or deletes
        // its own node.
        const std::string text = node->attributes.at("expression").text();
        mel::Scope scope;  // each evaluation starts with fresh locals
        mel::RunOptions options;
        options.sourceName = "expression " + node->name;
        // The outcome is ignored, so an expression that fails does not keep the following ones
        // from running.
        interpreter_.run(text, scope, options);
    }
    evaluatingExpressions_ = false;
}

void Session::addBuiltins(const CommandSet& commands) {
    // A row replaces one of the same name from an earlier set. The table gets a new object and the
    // old one is not altered, so a command that is running keeps its own row.
    for (const BuiltinRow& row : commands)
        builtins_.insert_or_assign(row.name, std::make_shared<const BuiltinRow>(row));
    ++builtinsVersion_;
}

void Session::addBuiltin(const std::string& name, BuiltinCommand command) {
    builtins_.insert_or_assign(
        name, std::make_shared<const BuiltinRow>(BuiltinRow{"", {}, std::move(command), true}));
    // Part of the sum that commandsVersion() returns, so a change to the built-ins shows there as
    // well as a change in the plug-ins.
    ++builtinsVersion_;
}

bool Session::isBuiltinCommand(const std::string& name) const {
    return builtins_.count(name) != 0;
}

std::shared_ptr<const BuiltinRow> Session::builtin(const std::string& name) const {
    const auto found = builtins_.find(name);
    return found == builtins_.end() ? nullptr : found->second;
}

Value Session::runBuiltin(const BuiltinRow& row, const std::string& name,
                          std::vector<mel::CallArgument>& arguments) {
    if (row.readsOwnWords) return row.run(*this, CommandArguments(name, arguments));
    return row.run(*this, CommandArguments(name, arguments, row.flags));
}

std::vector<std::string> Session::builtinNames() const {
    std::vector<std::string> names;
    for (const auto& entry : builtins_) names.push_back(entry.first);
    // The table is unordered; sorting makes the listing the same from run to run.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> Session::commandNames() const {
    std::vector<std::string> names = builtinNames();
    for (const std::string& plugin : plugins_.names())
        for (const std::string& command : plugins_.commandsOf(plugins_.find(plugin)->id))
            names.push_back(command);
    return names;
}

bool Session::isCommand(const std::string& name) const {
    return isBuiltinCommand(name) || plugins_.hasCommand(name);
}

void Session::reportResult(const Value& result) {
    editor_.write(LineKind::result, result.text());
}

void Session::reportWarning(const std::string& text) {
    editor_.write(LineKind::warning, text);
}

Value Session::callCommand(const std::string& name, std::vector<mel::CallArgument>& arguments) {
    if (const std::shared_ptr<const BuiltinRow> row = builtin(name))
        return runBuiltin(*row, name, arguments);
    if (plugins_.hasCommand(name)) {
        const std::string refused = refusedWord(name, arguments);
        if (!refused.empty()) throw mel::RunError(refused);
        if (options_.strictFlags)
            if (const CommandHelp* table = flagTableOf(name))
                for (const std::string& warning : unknownFlags(*table, arguments))
                    editor_.write(LineKind::warning, warning);
        Value result = plugins_.invokeCommand(name, arguments);
        // a refused nesting fails every command on the way back up, and ends at the top
        if (nestingRefused_) {
            if (nesting_ == 0) nestingRefused_ = false;
            throw mel::ReportedFailure();
        }
        return result;
    }
    throw mel::RunError("Cannot find procedure \"" + name + "\".");
}

const CommandHelp* Session::flagTableOf(const std::string& command) {
    if (flagTablesVersion_ != plugins_.commandsVersion()) {
        flagTables_.clear();
        for (const std::string& pluginName : plugins_.names()) {
            const LoadedPlugin* plugin = plugins_.find(pluginName);
            for (CommandHelp& help : readFlagTable(plugin->path))
                flagTables_[help.name] = std::move(help);
        }
        flagTablesVersion_ = plugins_.commandsVersion();
    }
    const auto found = flagTables_.find(command);
    return found == flagTables_.end() ? nullptr : &found->second;
}

}  // namespace hostsim
