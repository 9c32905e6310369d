// Python and the host, both ways: MEL's python command runs Python text, and the Python
// module hostcmds makes every command (built-in or a plug-in's) a Python function.
#include <csignal>
#include <cstring>
#include <deque>
#include <map>

#include "commands/command_help.h"
#include "commands/command_sets.h"
#include "runners/python_runner.h"
#include "session.h"

#if defined(BRELT_WITH_PYTHON)
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#endif

namespace hostsim {

namespace {

// python "TEXT": the value of an expression, or none for statements.
Value python(Session& session, const CommandArguments& args) {
    args.expectPositionals(1, 1, "expects the Python text to run.");
    Value result;
    if (!session.evaluatePython(args.positionals().front().text(), result))
        throw mel::ReportedFailure();
    return result;
}

#if defined(BRELT_WITH_PYTHON)

PyObject* hostError = nullptr;  // hostcmds.HostError

Session* stoppable = nullptr;  // of the call in progress
#if !defined(_WIN32)
void stopTheCall(int) {
    if (stoppable != nullptr) stoppable->requestInterrupt();
    if (pythonRunning()) interruptPython();  // Python the call runs stops too
}
#endif

// A call of a program that holds the host as a module (the hostsim package): while the host
// runs it, Ctrl-C stops it as at the shell's prompt, the call one computation, and the
// program's own handler is back after it. Nothing for a call from Python the host runs.
class CtrlCStopsTheCall {
  public:
    explicit CtrlCStopsTheCall(Session& session)
        : session_(session), applies_(pythonAttached() && !pythonRunning()) {
        if (!applies_) return;
        session.beginComputation();
        stoppable = &session;
#if !defined(_WIN32)
        struct sigaction ours = {};
        ours.sa_handler = stopTheCall;
        sigemptyset(&ours.sa_mask);
        sigaction(SIGINT, &ours, &program_);
#endif
    }
    ~CtrlCStopsTheCall() {
        if (!applies_) return;
#if !defined(_WIN32)
        sigaction(SIGINT, &program_, nullptr);
#endif
        stoppable = nullptr;
        session_.endComputation();
    }
    CtrlCStopsTheCall(const CtrlCStopsTheCall&) = delete;
    CtrlCStopsTheCall& operator=(const CtrlCStopsTheCall&) = delete;
    // True, with KeyboardInterrupt raised, when Ctrl-C came while the call ran.
    bool stopped() const {
        if (!applies_ || !session_.interruptRequested()) return false;
        PyErr_SetNone(PyExc_KeyboardInterrupt);
        return true;
    }

  private:
    Session& session_;
    const bool applies_;
#if !defined(_WIN32)
    struct sigaction program_ = {};
#endif
};

// One use of a flag that takes values: a tuple gives it several values, anything else one.
bool addUse(const std::string& flag, const std::string& where, PyObject* value,
            std::vector<mel::CallArgument>& words) {
    mel::CallArgument word;
    word.isFlag = true;
    word.flag = flag;
    words.push_back(word);
    if (PyTuple_Check(value)) {
        for (Py_ssize_t i = 0; i < PyTuple_Size(value); ++i) {
            Value element;
            if (!valueOf(PyTuple_GetItem(value, i), where + "[" + std::to_string(i) + "]", element))
                return false;
            words.push_back({false, "", std::move(element)});
        }
        return true;
    }
    Value single;
    if (!valueOf(value, where, single)) return false;
    words.push_back({false, "", std::move(single)});
    return true;
}

// One keyword argument as words: a flag that takes no value is there when true; a tuple is
// one flag's several values; a list repeats the flag, once per element (each element a value,
// or a tuple of values). False, with the Python exception set, for a value that cannot be a
// word.
bool addFlag(const BuiltinRow* row, const std::string& flag, PyObject* value,
             std::vector<mel::CallArgument>& words) {
    bool takesValue = true;
    if (row != nullptr && !row->readsOwnWords)
        if (const FlagSpec* known = findFlag(row->flags, flag)) takesValue = known->takesValue;
    if (!takesValue) {
        const int present = PyObject_IsTrue(value);
        if (present < 0) return false;
        if (present == 1) {
            mel::CallArgument word;
            word.isFlag = true;
            word.flag = flag;
            words.push_back(word);
        }
        return true;
    }
    const std::string where = "flag " + flag;
    if (!PyList_Check(value)) return addUse(flag, where, value, words);
    // a copy that holds each use while the ones before it are converted
    PyObject* uses = PySequence_Tuple(value);
    bool added = uses != nullptr;
    for (Py_ssize_t i = 0; added && i < PyTuple_GET_SIZE(uses); ++i)
        added =
            addUse(flag, where + "[" + std::to_string(i) + "]", PyTuple_GET_ITEM(uses, i), words);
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

// hostcmds.NAME(*args, **flags): `self` is the command's name. Every value is converted
// before the command runs, so that one it refuses changes nothing.
PyObject* callCommand(PyObject* self, PyObject* args, PyObject* flags) {
    Session* session = Session::active();
    Py_ssize_t nameSize = 0;
    const char* name = PyUnicode_AsUTF8AndSize(self, &nameSize);
    if (session == nullptr || name == nullptr) {
        PyErr_SetString(hostError, "no host session is running");
        return nullptr;
    }
    // The row of the command called last, kept while the host's commands stay as they were:
    // a loop calling one command looks it up once.
    static struct {
        PyObject* self = nullptr;  // held, so that no other name takes its address
        unsigned long long session = 0, commands = 0;
        std::string command;
        std::shared_ptr<const BuiltinRow> row;
    } last;
    if (self != last.self || session->serial() != last.session ||
        session->commandsVersion() != last.commands) {
        Py_INCREF(self);
        Py_XDECREF(last.self);
        last.self = self;
        last.session = session->serial();
        last.commands = session->commandsVersion();
        last.command.assign(name, static_cast<std::size_t>(nameSize));
        last.row = session->builtin(last.command);
    }
    // found once: the call runs the row found here, whatever calls inside it find
    const std::string command = last.command;
    const std::shared_ptr<const BuiltinRow> row = last.row;
    std::vector<mel::CallArgument> words;
    words.reserve(static_cast<std::size_t>(PyTuple_GET_SIZE(args) +
                                           (flags != nullptr ? 2 * PyDict_Size(flags) : 0)));
    for (Py_ssize_t i = 0; i < PyTuple_Size(args); ++i) {
        Value value;
        if (!valueOf(PyTuple_GetItem(args, i), "argument " + std::to_string(i + 1), value))
            return nullptr;
        words.push_back({false, "", std::move(value)});
    }
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    for (Py_ssize_t at = 0; flags != nullptr && PyDict_Next(flags, &at, &key, &value);) {
        const char* flag = PyUnicode_Check(key) ? PyUnicode_AsUTF8(key) : nullptr;
        if (flag == nullptr) {
            PyErr_Clear();
            PyErr_SetString(PyExc_TypeError, "a flag's name must be a text of valid UTF-8");
            return nullptr;
        }
        Py_INCREF(value);
        const bool added = addFlag(row.get(), flag, value, words);
        Py_DECREF(value);
        if (!added) return nullptr;
    }
    const CtrlCStopsTheCall ctrlC(*session);
    try {
        const Value result =
            row ? session->runBuiltin(*row, command, words) : session->callCommand(command, words);
        if (ctrlC.stopped()) return nullptr;
        return stopIfTheSessionEnded(*session, pythonOf(result));
    } catch (const mel::RunError& error) {
        if (ctrlC.stopped()) return nullptr;
        PyErr_SetString(hostError, error.what());
    } catch (const mel::ReportedFailure&) {
        if (ctrlC.stopped()) return nullptr;
        if (session->quitting()) return stopIfTheSessionEnded(*session, nullptr);
        const std::string& line = session->editor().lastError();
        PyErr_SetString(hostError,
                        line.empty() ? (std::string(name) + " failed").c_str() : line.c_str());
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (...) {
        PyErr_SetString(hostError, (std::string(name) + " failed").c_str());
    }
    return nullptr;
}

// (through void (*)(): the C API keeps every kind of method in one pointer type)
PyMethodDef commandMethod = {
    "command", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(callCommand)),
    METH_VARARGS | METH_KEYWORDS, "A host command."};

// The method of one command, its docstring saying what the command takes. Each lives for the
// rest of the process (functions made from it may be kept); a command whose description
// changes (its plug-in loaded again) gets another.
const PyMethodDef* methodOf(Session& session, const std::string& name) {
    struct Method {
        std::string doc;
        PyMethodDef definition;
    };
    static std::deque<Method> methods;
    static std::map<std::string, std::size_t> latest;
    const std::string doc = describeCommand(session, name);
    const auto found = latest.find(name);
    if (found != latest.end() && methods[found->second].doc == doc)
        return &methods[found->second].definition;
    methods.push_back({doc, commandMethod});
    methods.back().definition.ml_doc = methods.back().doc.c_str();
    latest[name] = methods.size() - 1;
    return &methods.back().definition;
}

// hostcmds.NAME for any command the host knows now.
PyObject* moduleAttribute(PyObject* module, PyObject* name) {
    Session* session = Session::active();
    const char* text = PyUnicode_AsUTF8(name);
    if (session == nullptr || text == nullptr || !session->isCommand(text)) {
        PyErr_Format(PyExc_AttributeError, "the host has no command named %U", name);
        return nullptr;
    }
    return PyCFunction_NewEx(const_cast<PyMethodDef*>(methodOf(*session, text)), name, module);
}

PyObject* moduleNames(PyObject*, PyObject*) {
    Session* session = Session::active();
    PyObject* names = PyList_New(0);
    if (session == nullptr) return names;
    for (const std::string& command : session->commandNames()) {
        PyObject* item = PyUnicode_FromString(command.c_str());
        PyList_Append(names, item);
        Py_DECREF(item);
    }
    for (const char* own : {"HostError", "mel"}) {
        PyObject* item = PyUnicode_FromString(own);
        PyList_Append(names, item);
        Py_DECREF(item);
    }
    return names;
}

// hostcmds.mel(text): runs MEL, stopping at its first failing statement, and returns its last
// statement's value; a failure raises HostError with the text's error lines (the last one
// where the editor keeps no lines, as in the shell).
PyObject* runMel(PyObject*, PyObject* args) {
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

PyMethodDef moduleMethods[] = {
    {"__getattr__", moduleAttribute, METH_O, "A host command by its name."},
    {"__dir__", moduleNames, METH_NOARGS, "Every command the host knows now."},
    {"mel", runMel, METH_VARARGS, "Runs MEL text and returns its last statement's value."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef moduleDefinition = {PyModuleDef_HEAD_INIT,
                                "hostcmds",
                                "The stand-in host's commands as Python functions.",
                                -1,
                                moduleMethods,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr};

PyObject* createModule() {
    PyObject* module = PyModule_Create(&moduleDefinition);
    if (module == nullptr) return nullptr;
    hostError = PyErr_NewException("hostcmds.HostError", PyExc_RuntimeError, nullptr);
    Py_XINCREF(hostError);
    PyModule_AddObject(module, "HostError", hostError);
    return module;
}

#endif

}  // namespace

const CommandSet& pythonCommands() {
#if defined(BRELT_WITH_PYTHON)
    // the module goes in with the command, before the interpreter's first use
    static const bool added = (addPythonModule("hostcmds", createModule), true);
    (void)added;
#endif
    static const CommandSet commands = {
        {"python", {}, python},
    };
    return commands;
}

}  // namespace hostsim
