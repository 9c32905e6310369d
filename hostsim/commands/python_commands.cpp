// Python and the host, both ways: MEL's python command runs Python text, and each call of the
// Python module hostcmds (a command's function, or mel) runs in the host, from the words Python
// gives it to the value or the exception Python gets back. The module's functions themselves
// live in hostcmds_module.cpp.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "commands/command_sets.h"
#include "commands/hostcmds_calls.h"
#include "runners/python_runner.h"
#include "session.h"

namespace hostsim {

namespace {

// python "TEXT": the value of an expression, or none for statements.
Value python(Session& session, const CommandArguments& args) {
    args.expectPositionals(1, 1, "expects the Python text to run.");
    Value result;
    if (!session.evaluatePython(args.fileText(args.positionals().front(), "the Python text"),
                                result))
        throw mel::ReportedFailure();
    return result;
}

}  // namespace

#if defined(BRELT_WITH_PYTHON)

namespace hostcmds {

PyObject* hostError = nullptr;

namespace {

std::atomic<Session*> stoppable{nullptr};  // of the call in progress

#if !defined(_WIN32)
// While a program holds the host as a module, Ctrl-C comes here: it stops the call in
// progress, and between calls it goes to the program's own handler as if this were not there.
struct sigaction programCtrlC;
bool ctrlCTaken = false;
void onCtrlC(int signal) {
    if (Session* const call = stoppable.load(std::memory_order_acquire)) {
        call->requestInterrupt();
        if (pythonRunning()) interruptPython();  // Python the call runs stops too
        return;
    }
    if (programCtrlC.sa_handler == SIG_IGN) return;
    if (programCtrlC.sa_handler != SIG_DFL) {
        programCtrlC.sa_handler(signal);
        return;
    }
    sigaction(SIGINT, &programCtrlC, nullptr);  // the default: the program ends
    raise(signal);
}
#endif

// A call of a program that holds the host as a module (the hostsim package): while the host
// runs it, Ctrl-C stops it as at the shell's prompt, the call one computation; the program's
// own handler takes Ctrl-C between calls. Nothing for a call from Python the host runs.
class CtrlCStopsTheCall {
  public:
    explicit CtrlCStopsTheCall(Session& session)
        : session_(session), applies_(pythonAttached() && !pythonRunning()) {
        if (!applies_) return;
        session.beginComputation();
        // (release, not sequentially consistent: a plain store, where a locked exchange would
        // cost a call as much as the rest of its bookkeeping)
        stoppable.store(&session, std::memory_order_release);
    }
    ~CtrlCStopsTheCall() {
        if (!applies_) return;
        stoppable.store(nullptr, std::memory_order_release);
        session_.endComputation();
    }
    CtrlCStopsTheCall(const CtrlCStopsTheCall&) = delete;
    CtrlCStopsTheCall& operator=(const CtrlCStopsTheCall&) = delete;
    // True, with KeyboardInterrupt raised, when Ctrl-C came while the call ran; with
    // HostError, when virtual time passed its limit.
    bool stopped() const {
        if (!applies_ || !session_.interruptRequested()) return false;
        const std::string& limit = session_.virtualLimitPassed();
        if (limit.empty())
            PyErr_SetNone(PyExc_KeyboardInterrupt);
        else
            PyErr_SetString(hostError, limit.c_str());
        return true;
    }

  private:
    Session& session_;
    const bool applies_;
};

// The calls of hostcmds in progress (commands and mel), the thread of the outermost, a close
// of the session asked while they ran, and the commands' descriptions replaced meanwhile (a
// call further out may still read the one it found).
struct CallsInProgress {
    int depth = 0;
    PyThreadState* thread = nullptr;
    std::function<void()> closeAfterwards;
    std::vector<std::unique_ptr<const Called>> replaced;
} calls;

// This thread (its Python state), once no other thread's call of hostcmds is in progress (that
// call lets Python threads run where it waits). Asked holding Python's lock.
PyThreadState* afterOtherThreadsCalls() {
    PyThreadState* const thread = PyThreadState_Get();
    while (calls.depth > 0 && calls.thread != thread) {
        Py_BEGIN_ALLOW_THREADS std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Py_END_ALLOW_THREADS
    }
    return thread;
}

// Whether this thread runs the call of hostcmds in progress, holding Python's lock.
bool runsTheCallInProgress() {
    // (the current Python state is the lock holder's, whichever thread asks)
    return calls.depth > 0 && PyGILState_Check() && PyThreadState_Get() == calls.thread;
}

// One call of hostcmds, from its first look at its arguments to its return: the session it
// runs in stays open until the outermost returns.
class HostCall {
  public:
    HostCall() {
        PyThreadState* const thread = afterOtherThreadsCalls();
        if (calls.depth++ == 0) calls.thread = thread;
    }
    ~HostCall() {
        if (--calls.depth == 0 && !calls.replaced.empty()) calls.replaced.clear();
        catchUpFunctions();  // the call may have loaded or unloaded a plug-in
    }
    HostCall(const HostCall&) = delete;
    HostCall& operator=(const HostCall&) = delete;
    // What the call returns: `result`, unless the session was closed during the call and
    // this is the outermost, which closes it and raises HostError instead.
    PyObject* returning(PyObject* result) {
        if (calls.depth != 1 || !calls.closeAfterwards) return result;
        const std::function<void()> close = std::move(calls.closeAfterwards);
        calls.closeAfterwards = nullptr;
        close();
        Py_XDECREF(result);
        PyErr_SetString(hostError, "the session was closed during the call");
        return nullptr;
    }
};

// Where a call's words go as Python gives them: into a built-in command's arguments, read
// as they come, or into the words of any other command (a plug-in's, one that reads its own).
// Each has flag(written, known), `known` what the command's table says of it (null: not known
// there), and value(value).
class IntoArguments {
  public:
    explicit IntoArguments(CommandArguments& arguments) : arguments_(arguments) {}
    void flag(std::string_view written, const FlagSpec* known) {
        arguments_.addFlag(written, known);
    }
    void value(Value value) { arguments_.addValue(std::move(value)); }

  private:
    CommandArguments& arguments_;
};

class IntoWords {
  public:
    explicit IntoWords(std::vector<mel::CallArgument>& words) : words_(words) {}
    void flag(std::string_view written, const FlagSpec*) {
        words_.push_back({true, std::string(written), Value()});
    }
    void value(Value value) { words_.push_back({false, "", std::move(value)}); }

  private:
    std::vector<mel::CallArgument>& words_;
};

// One use of a flag that takes values: a tuple gives it several values, anything else one.
template <typename Sink>
bool addUse(std::string_view flag, const FlagSpec* known, const std::string& where, PyObject* value,
            Sink& words) {
    words.flag(flag, known);
    if (PyTuple_Check(value)) {
        for (Py_ssize_t i = 0; i < PyTuple_Size(value); ++i) {
            Value element;
            if (!valueOf(PyTuple_GetItem(value, i), where + "[" + std::to_string(i) + "]", element))
                return false;
            words.value(std::move(element));
        }
        return true;
    }
    Value single;
    if (!valueOf(value, where, single)) return false;
    words.value(std::move(single));
    return true;
}

// One keyword argument as words: a flag that takes no value is there when true; a tuple is
// one flag's several values; a list repeats the flag, once per element (each element a value,
// or a tuple of values). False, with the Python exception set, for a value that cannot be a
// word.
template <typename Sink>
bool addFlag(const FlagSpec* known, std::string_view flag, PyObject* value, Sink& words) {
    if (known != nullptr && !known->takesValue) {
        // (True and False asked first: they are what a flag is given)
        const int present = value == Py_True ? 1 : value == Py_False ? 0 : PyObject_IsTrue(value);
        if (present < 0) return false;
        if (present == 1) words.flag(flag, known);
        return true;
    }
    const std::string where = "flag " + std::string(flag);
    if (!PyList_Check(value)) return addUse(flag, known, where, value, words);
    // a copy that holds each use while the ones before it are converted
    PyObject* uses = PySequence_Tuple(value);
    bool added = uses != nullptr;
    for (Py_ssize_t i = 0; added && i < PyTuple_GET_SIZE(uses); ++i)
        added = addUse(flag, known, where + "[" + std::to_string(i) + "]",
                       PyTuple_GET_ITEM(uses, i), words);
    Py_XDECREF(uses);
    return added;
}

// After a command that ended the session (quit, exit), the Python text that called it stops.
PyObject* stopIfTheSessionEnded(Session& session, PyObject* result) {
    if (!session.quitting()) return result;
    if (!pythonRunning()) {
        // a program that holds the host as a module goes on: only the session has ended
        if (result == nullptr && !PyErr_Occurred())
            PyErr_SetString(hostError, "the host session has ended (quit or exit)");
        return result;
    }
    Py_XDECREF(result);
    stopPythonText();
    return nullptr;
}

// A keyword's name (a text: Python refuses any other) as a flag's: false, with the Python
// exception set, for one that is not valid UTF-8, or holds a NUL byte (which would cut it
// short).
bool flagName(PyObject* key, std::string_view& flag) {
    Py_ssize_t size = 0;
    const char* name = PyUnicode_AsUTF8AndSize(key, &size);
    if (name == nullptr) {
        PyErr_Clear();
        PyErr_SetString(PyExc_TypeError, "a flag's name must be a text of valid UTF-8");
        return false;
    }
    flag = std::string_view(name, static_cast<std::size_t>(size));
    if (std::strlen(name) == flag.size()) return true;
    PyErr_SetString(PyExc_ValueError,
                    "a flag's name holds a NUL byte (an embedded null character)");
    return false;
}

}  // namespace

// A command as hostcmds calls it: its name and, for a built-in one, its row.
class Called {
  public:
    Called(std::string name, std::shared_ptr<const BuiltinRow> builtin)
        : command(std::move(name)), row(std::move(builtin)) {
        // never to move: a flag found here is read while Python code (a value's __str__)
        // may call the command again and add a name
        keywords_.reserve(kKeywordsKept);
    }
    ~Called() {
        if (Py_IsInitialized())  // (after Python's end, its objects are gone with it)
            for (const Keyword& keyword : keywords_) Py_DECREF(keyword.name);
    }
    Called(const Called&) = delete;
    Called& operator=(const Called&) = delete;

    // A built-in command reads its flags against its table; any other gets them as words.
    bool readsFlags() const { return row != nullptr && !row->readsOwnWords; }
    // A keyword's name as a flag, and what the row's table says of it (null: nothing, or no
    // table is read); false, with the Python exception set, for a name that cannot be a
    // flag's. Each name is read once: a loop calling the command with the same keywords
    // passes the same name objects, found here by their address.
    bool flagOf(PyObject* name, std::string_view& flag, const FlagSpec*& known) const {
        for (const Keyword& keyword : keywords_)
            if (keyword.name == name) {
                flag = keyword.flag;
                known = keyword.known;
                return true;
            }
        if (!flagName(name, flag)) return false;
        known = readsFlags() ? findFlag(row->flags, flag) : nullptr;
        if (keywords_.size() < kKeywordsKept) {
            Py_INCREF(name);  // held, so that no other object takes its address
            keywords_.push_back({name, std::string(flag), known});
        }
        return true;
    }

    const std::string command;
    const std::shared_ptr<const BuiltinRow> row;

  private:
    struct Keyword {
        PyObject* name;
        std::string flag;
        const FlagSpec* known;
    };
    static constexpr std::size_t kKeywordsKept = 16;
    mutable std::vector<Keyword> keywords_;
};

void retire(const Called* called) {
    if (called == nullptr) return;
    if (calls.depth > 0)
        calls.replaced.emplace_back(called);
    else
        delete called;
}

namespace {

// The command that `function` calls in `session` now.
const Called& calledIn(CommandFunction& function, Session& session) {
    if (function.called != nullptr && function.session == session.serial() &&
        function.commands == session.commandsVersion())
        return *function.called;
    Py_ssize_t size = 0;
    const char* name = PyUnicode_AsUTF8AndSize(function.name, &size);  // (checked when made)
    std::string command(name, static_cast<std::size_t>(size));
    std::shared_ptr<const BuiltinRow> row = session.builtin(command);
    const Called* found = new Called(std::move(command), std::move(row));
    retire(function.called);
    function.called = found;
    function.session = session.serial();
    function.commands = session.commandsVersion();
    return *found;
}

// A call's words as Python's vector call gives them (the positional values first in `args`,
// then one value for each name in `keywords`), each converted into `sink`; false, with the
// Python exception set, for one that cannot be a word. Every value is converted before the
// command runs, so that one it refuses changes nothing.
template <typename Sink>
bool convertWords(const Called& called, PyObject* const* args, Py_ssize_t positional,
                  PyObject* keywords, Sink& sink) {
    for (Py_ssize_t i = 0; i < positional; ++i) {
        Value value;
        if (!valueOf(args[i], "argument " + std::to_string(i + 1), value)) return false;
        sink.value(std::move(value));
    }
    std::string_view flag;
    const FlagSpec* known = nullptr;
    const Py_ssize_t named = keywords != nullptr ? PyTuple_GET_SIZE(keywords) : 0;
    for (Py_ssize_t n = 0; n < named; ++n)
        if (!called.flagOf(PyTuple_GET_ITEM(keywords, n), flag, known) ||
            !addFlag(known, flag, args[positional + n], sink))
            return false;
    return true;
}

// What `run` (the command, its words converted) gives Python: its value, or the exception
// its failure or Ctrl-C raises.
template <typename Run>
PyObject* resultOf(Session& session, const Called& called, Run run) {
    const std::string& command = called.command;
    const CtrlCStopsTheCall ctrlC(session);
    try {
        const Value result = run();
        if (ctrlC.stopped()) return nullptr;
        return stopIfTheSessionEnded(session, pythonOf(result));
    } catch (const mel::RunError& error) {
        if (ctrlC.stopped()) return nullptr;
        PyErr_SetString(hostError, error.what());
    } catch (const mel::ReportedFailure&) {
        if (ctrlC.stopped()) return nullptr;
        if (session.quitting()) return stopIfTheSessionEnded(session, nullptr);
        // named as a built-in's error names it: a plug-in's own line says only what went wrong
        const std::string& line = session.editor().lastError();
        std::string message = line.empty() ? command + " failed" : line;
        if (called.row == nullptr && message.rfind(command + ": ", 0) != 0)
            message = command + ": " + message;
        PyErr_SetString(hostError, message.c_str());
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (...) {
        PyErr_SetString(hostError, (command + " failed").c_str());
    }
    return nullptr;
}

// hostcmds.NAME(*args, **flags): the command of `function` run with the call's words.
PyObject* runCommand(CommandFunction& function, PyObject* const* args, Py_ssize_t positional,
                     PyObject* keywords) {
    Session* session = Session::active();
    if (session == nullptr) {
        PyErr_SetString(hostError, "no host session is running");
        return nullptr;
    }
    // found once: the call runs the command found here, whatever calls inside it find
    const Called& called = calledIn(function, *session);
    const BuiltinRow* row = called.row.get();
    if (called.readsFlags()) {
        // a built-in command's flags are read as they are converted
        CommandArguments arguments(called.command);
        IntoArguments into(arguments);
        if (!convertWords(called, args, positional, keywords, into)) return nullptr;
        return resultOf(*session, called, [&] {
            arguments.finish();
            return row->run(*session, arguments);
        });
    }
    std::vector<mel::CallArgument> words;
    words.reserve(
        static_cast<std::size_t>(positional) +
        2 * static_cast<std::size_t>(keywords != nullptr ? PyTuple_GET_SIZE(keywords) : 0));
    IntoWords into(words);
    if (!convertWords(called, args, positional, keywords, into)) return nullptr;
    return resultOf(*session, called, [&] {
        return row != nullptr ? session->runBuiltin(*row, called.command, words)
                              : session->callCommand(called.command, words);
    });
}

}  // namespace

PyObject* callCommand(PyObject* self, PyObject* const* args, std::size_t positional,
                      PyObject* keywords) {
    HostCall call;
    return call.returning(runCommand(*reinterpret_cast<CommandFunction*>(self), args,
                                     PyVectorcall_NARGS(positional), keywords));
}

namespace {

// hostcmds.mel(text): runs MEL, stopping at its first failing statement, and returns its last
// statement's value; a failure raises HostError with the text's error lines (the last one
// where the editor keeps no lines, as in the shell).
PyObject* runMelText(PyObject* args) {
    const char* text = nullptr;
    if (!PyArg_ParseTuple(args, "s", &text)) return nullptr;
    Session* session = Session::active();
    if (session == nullptr) {
        PyErr_SetString(hostError, "no host session is running");
        return nullptr;
    }
    if (session->quitting()) return stopIfTheSessionEnded(*session, nullptr);
    const std::size_t before = session->editor().lines().size();
    const CtrlCStopsTheCall ctrlC(*session);
    const mel::RunOutcome outcome = session->executeMel(text);
    if (ctrlC.stopped()) return nullptr;
    if (session->quitting()) return stopIfTheSessionEnded(*session, pythonOf(outcome.last));
    if (!outcome.ok) {
        std::string errors;
        const auto& lines = session->editor().lines();
        for (std::size_t n = before; n < lines.size(); ++n)
            if (lines[n].kind == LineKind::error)
                errors += (errors.empty() ? "" : "\n") + lines[n].text;
        if (errors.empty()) errors = session->editor().lastError();
        PyErr_SetString(hostError, errors.empty() ? "the MEL text failed" : errors.c_str());
        return nullptr;
    }
    return pythonOf(outcome.last);
}

}  // namespace

PyObject* runMel(PyObject*, PyObject* args) {
    HostCall call;
    return call.returning(runMelText(args));
}

}  // namespace hostcmds

using hostcmds::afterOtherThreadsCalls;
using hostcmds::calls;
using hostcmds::runsTheCallInProgress;
#if !defined(_WIN32)
using hostcmds::ctrlCTaken;
using hostcmds::onCtrlC;
using hostcmds::programCtrlC;
#endif

#endif

void letPythonThreadsRun() {
#if defined(BRELT_WITH_PYTHON)
    static int countdown = 0;
    if (calls.depth == 0 || --countdown > 0) return;
    countdown = 1024;  // a clock read at most every thousand looks
    static std::chrono::steady_clock::time_point last;
    const auto now = std::chrono::steady_clock::now();
    if (now - last < std::chrono::milliseconds(10)) return;
    last = now;
    if (!runsTheCallInProgress()) return;
    // a thread that has waited for the lock takes it now (Python switches on request)
    Py_BEGIN_ALLOW_THREADS Py_END_ALLOW_THREADS
#endif
}

void waitLettingPythonRun(unsigned int milliseconds) {
#if defined(BRELT_WITH_PYTHON)
    if (runsTheCallInProgress()) {
        Py_BEGIN_ALLOW_THREADS std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        Py_END_ALLOW_THREADS return;
    }
#endif
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void takeCtrlCForCalls() {
#if defined(BRELT_WITH_PYTHON) && !defined(_WIN32)
    if (ctrlCTaken) return;
    struct sigaction ours = {};
    ours.sa_handler = onCtrlC;
    sigemptyset(&ours.sa_mask);
    ctrlCTaken = sigaction(SIGINT, &ours, &programCtrlC) == 0;
#endif
}

void giveCtrlCBack() {
#if defined(BRELT_WITH_PYTHON) && !defined(_WIN32)
    if (!ctrlCTaken) return;
    // unless the program has set a handler of its own since
    struct sigaction now = {};
    if (sigaction(SIGINT, nullptr, &now) == 0 && now.sa_handler == onCtrlC)
        sigaction(SIGINT, &programCtrlC, nullptr);
    ctrlCTaken = false;
#endif
}

bool closeBetweenCalls(const std::function<void()>& close) {
#if defined(BRELT_WITH_PYTHON)
    afterOtherThreadsCalls();
    if (calls.depth > 0) {
        calls.closeAfterwards = close;
        return false;
    }
#endif
    close();
    return true;
}

const CommandSet& pythonCommands() {
#if defined(BRELT_WITH_PYTHON)
    // the module goes in with the command, before the interpreter's first use
    static const bool added = (addPythonModule("hostcmds", hostcmds::createModule),
                               setBeforeEachPythonText(hostcmds::catchUpFunctions), true);
    (void)added;
#endif
    static const CommandSet commands = {
        {"python", {}, python},
    };
    return commands;
}

}  // namespace hostsim
