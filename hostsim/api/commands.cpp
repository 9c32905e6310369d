// MPxCommand, MFnPlugin and MGlobal: the calls through which plug-ins reach the host.
#include "api/api_access.h"
#include "host_api.h"
#include "plugins/plugin_manager.h"
#include "session.h"
#include "text/number_text.h"

namespace {

using hostsim::JournalEntry;
using hostsim::LineKind;
using hostsim::Session;

// Shared end of the MPxCommand and MGlobal display calls. `via` names the calling class and goes
// only into the journal, so the editor shows the same text whichever class sent it. With no active
// session the text is dropped without a word to the caller.
void display(LineKind kind, const MString& text, const char* via) {
    Session* session = Session::active();
    if (session == nullptr) return;
    // Whatever is neither info nor warning is journalled as an error.
    const char* op = kind == LineKind::info      ? "info"
                     : kind == LineKind::warning ? "warning"
                                                 : "error";
    session->journal().record(JournalEntry(op).text("text", text.asChar()).text("via", via));
    session->editor().write(kind, text.asChar());
}

// Callers record the script before they run it, so its entry stands ahead of whatever the run
// itself journals. The two flags are only written down here; neither is handed on to the session
// that executes the script.
void journalText(Session& session, const char* op, const MString& text, bool display, bool undo) {
    session.journal().record(JournalEntry(op)
                                 .text("text", text.asChar())
                                 .boolean("display", display)
                                 .boolean("undo", undo));
}

}  // namespace

// --- MPxCommand ---------------------------------------------------------------------------

MPxCommand::MPxCommand() = default;
MPxCommand::~MPxCommand() = default;
// The base command does nothing and reports success; a command class overrides this with its work.
MStatus MPxCommand::doIt(const MArgList&) {
    return MStatus::kSuccess;
}
MStatus MPxCommand::undoIt() {
    return MStatus::kSuccess;
}
MStatus MPxCommand::redoIt() {
    return MStatus::kSuccess;
}
// Undo is opt-in: a command that does not override this counts as not undoable.
bool MPxCommand::isUndoable() const {
    return false;
}
bool MPxCommand::hasSyntax() const {
    return false;
}

void MPxCommand::displayInfo(const MString& text) {
    display(LineKind::info, text, "MPxCommand");
}
void MPxCommand::displayWarning(const MString& text) {
    display(LineKind::warning, text, "MPxCommand");
}
void MPxCommand::displayError(const MString& text) {
    display(LineKind::error, text, "MPxCommand");
}

// The result is journalled in every active session, even when there is no slot to keep it in.
void MPxCommand::setResult(const MString& text) {
    Session* session = Session::active();
    if (session == nullptr) return;
    session->journal().record(JournalEntry("result").text("text", text.asChar()));
    // A null slot leaves the text in the journal only. Each call assigns the slot anew, so after
    // several calls the last text stands.
    if (std::optional<std::string>* result = session->plugins().currentResult())
        *result = text.asChar();
}

// --- MFnPlugin ----------------------------------------------------------------------------

MFnPlugin::MFnPlugin(MObject plugin, const char* vendor, const char* version, const char*,
                     MStatus* status)
    : plugin_(plugin) {
    Session* session = Session::active();
    // Stays null without a session, for a handle of another kind, or when the manager finds no
    // plug-in under the id.
    hostsim::LoadedPlugin* loaded =
        session != nullptr && MObjectAccess::kind(plugin) == MObjectAccess::kPlugin
            ? session->plugins().byId(MObjectAccess::id(plugin))
            : nullptr;
    // Vendor and version are taken only while the plug-in is loading, so a function set built
    // later, such as during unload, leaves the recorded values alone. Null strings are stored as
    // empty ones.
    if (loaded != nullptr && loaded->loading) {
        loaded->vendor = vendor != nullptr ? vendor : "";
        loaded->version = version != nullptr ? version : "";
    }
    // The object is constructed even on failure; a caller that passes no status learns of it from
    // the later register calls, which look the handle up again.
    if (status != nullptr) *status = loaded != nullptr ? MStatus::kSuccess : MStatus::kFailure;
}

MFnPlugin::~MFnPlugin() = default;

namespace {

// The plug-in behind the function set's object, when it is a loaded plug-in.
hostsim::LoadedPlugin* pluginOf(Session* session, const MObject& object) {
    // The kind is checked before the id is used, because an id alone does not say what it numbers:
    // a node handle with id 3 must not be taken for plug-in 3.
    if (session == nullptr || MObjectAccess::kind(object) != MObjectAccess::kPlugin) return nullptr;
    return session->plugins().byId(MObjectAccess::id(object));
}

}  // namespace

// The plug-in is looked up afresh on each call instead of being kept from the constructor. A
// non-null plug-in also proves there is a session, since pluginOf gives null without one. The
// syntax function is ignored.
MStatus MFnPlugin::registerCommand(const MString& name, MCreatorFunction creator,
                                   MCreateSyntaxFunction) {
    Session* session = Session::active();
    hostsim::LoadedPlugin* plugin = pluginOf(session, plugin_);
    if (plugin == nullptr) return MStatus::kFailure;
    return session->plugins().registerCommand(plugin->id, name.asChar(), creator)
               ? MStatus::kSuccess
               : MStatus::kFailure;
}

// Resolves the plug-in as registerCommand does and passes its id along with the name, so the
// manager knows who is asking.
MStatus MFnPlugin::deregisterCommand(const MString& name) {
    Session* session = Session::active();
    hostsim::LoadedPlugin* plugin = pluginOf(session, plugin_);
    if (plugin == nullptr) return MStatus::kFailure;
    return session->plugins().deregisterCommand(plugin->id, name.asChar()) ? MStatus::kSuccess
                                                                           : MStatus::kFailure;
}

// --- MGlobal ------------------------------------------------------------------------------

void MGlobal::displayInfo(const MString& text) {
    display(LineKind::info, text, "MGlobal");
}
void MGlobal::displayWarning(const MString& text) {
    display(LineKind::warning, text, "MGlobal");
}
void MGlobal::displayError(const MString& text) {
    display(LineKind::error, text, "MGlobal");
}

MStatus MGlobal::executeCommand(const MString& command, bool displayEnabled, bool undoEnabled) {
    Session* session = Session::active();
    if (session == nullptr) return MStatus::kFailure;
    journalText(*session, "mel", command, displayEnabled, undoEnabled);
    return session->executeMel(command.asChar()).ok ? MStatus::kSuccess : MStatus::kFailure;
}

// `result` is written only on success. A failure status can also mean that the script ran but its
// last value was not numeric; its effects then remain.
MStatus MGlobal::executeCommand(const MString& command, int& result, bool displayEnabled,
                                bool undoEnabled) {
    Session* session = Session::active();
    if (session == nullptr) return MStatus::kFailure;
    journalText(*session, "mel", command, displayEnabled, undoEnabled);
    const hostsim::mel::RunOutcome outcome = session->executeMel(command.asChar());
    const hostsim::Value& last = outcome.last;
    // A string counts as numeric when parseDecimal accepts it, so a number returned as text can
    // still be read as an int.
    const bool numeric = last.isNumber() || (last.type() == hostsim::Value::Type::string &&
                                             hostsim::parseDecimal(last.text()).has_value());
    if (!outcome.ok || !numeric) return MStatus::kFailure;
    result = last.asInt();
    return MStatus::kSuccess;
}

// An empty string comes back on failure, but a script may also yield one, so only the status tells
// the two apart.
MString MGlobal::executeCommandStringResult(const MString& command, bool displayEnabled,
                                            bool undoEnabled, MStatus* status) {
    Session* session = Session::active();
    if (session == nullptr) {
        if (status != nullptr) *status = MStatus::kFailure;
        return MString();
    }
    journalText(*session, "mel", command, displayEnabled, undoEnabled);
    const hostsim::mel::RunOutcome outcome = session->executeMel(command.asChar());
    if (status != nullptr) *status = outcome.ok ? MStatus::kSuccess : MStatus::kFailure;
    return outcome.ok ? MString(outcome.last.text().c_str()) : MString();
}

// Differs from the MEL calls in its journal word and in the session call; only success or failure
// comes back.
MStatus MGlobal::executePythonCommand(const MString& command, bool displayEnabled,
                                      bool undoEnabled) {
    Session* session = Session::active();
    if (session == nullptr) return MStatus::kFailure;
    journalText(*session, "python", command, displayEnabled, undoEnabled);
    return session->executePython(command.asChar()) ? MStatus::kSuccess : MStatus::kFailure;
}

// --- MComputation -------------------------------------------------------------------------

MComputation::MComputation() : running_(false) {}

// Ends a computation that is still running when the object leaves scope, as on an early return or
// an exception.
MComputation::~MComputation() {
    endComputation();
}

// A repeated begin on a running object is ignored, so one end balances it in the session. The
// three flags have no effect.
void MComputation::beginComputation(bool, bool, bool) {
    Session* session = Session::active();
    if (session == nullptr || running_) return;
    session->beginComputation();
    running_ = true;
}

// False until this object has begun a computation, whatever the session would answer.
bool MComputation::isInterruptRequested() {
    Session* session = Session::active();
    return running_ && session != nullptr && session->interruptRequested();
}

void MComputation::endComputation() {
    Session* session = Session::active();
    if (!running_ || session == nullptr) return;
    session->endComputation();
    // Cleared so that the destructor, coming after an explicit end, does not end the session's
    // computation twice.
    running_ = false;
}
