// _hostsim: the host's side of the hostsim package. One session at a time in the process,
// opened with the shell's own options, its MEL run and its script-editor lines and journal
// read back. The commands themselves are the hostcmds module, which the shell's embedded
// Python imports too.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "commands/command_sets.h"
#include "runners/plugin_environment.h"
#include "runners/python_module.h"
#include "runners/python_runner.h"
#include "runners/stand_in_renderer.h"
#include "session.h"
#include "shell/shell_options.h"

namespace {

using hostsim::LineKind;

std::unique_ptr<hostsim::Session> current;
std::string currentOpenedAt;    // where the program opened it ("file.py:12")
PyObject* hostError = nullptr;  // hostcmds.HostError

// What a closed session showed and journalled, and how it ended, readable after its close.
struct Closed {
    unsigned long long serial = 0;
    std::vector<hostsim::ScriptEditor::Line> lines;
    std::vector<std::string> journal;
    bool quit = false;
    int exitCode = 0;
} lastClosed;

// The shell's option of that name that sets up a session, or null.
const hostsim::ShellOption* sessionOption(const std::string& name) {
    for (const hostsim::ShellOption& option : hostsim::kShellOptions)
        if (option.setsUpSession && name == option.names) return &option;
    return nullptr;
}

// Applies one option as the shell's command line would; false with a Python exception set.
bool applyOption(const std::string& name, PyObject* given, hostsim::ShellOptions& options) {
    const hostsim::ShellOption* option = sessionOption(name);
    if (option == nullptr) {
        PyErr_Format(PyExc_TypeError, "the host has no session option %s", name.c_str());
        return false;
    }
    std::string value;
    if (option->value != nullptr) {
        if (given == Py_None) {
            PyErr_Format(PyExc_TypeError, "%s takes %s", name.c_str(), option->value);
            return false;
        }
        Py_ssize_t size = 0;
        const char* text = PyUnicode_AsUTF8AndSize(given, &size);
        if (text == nullptr) return false;
        value.assign(text, static_cast<std::size_t>(size));
        if (value.find('\0') != std::string::npos) {
            PyErr_Format(PyExc_ValueError,
                         "%s holds a NUL byte (an embedded null character): nothing was opened",
                         name.c_str());
            return false;
        }
    }
    // the shell says on its standard error why a value does not do: that is the message
    std::ostringstream said;
    std::streambuf* const standardError = std::cerr.rdbuf(said.rdbuf());
    const bool applied = option->apply(name, value, options);
    std::cerr.rdbuf(standardError);
    if (applied) return true;
    std::string reason = said.str().substr(0, said.str().find('\n'));
    if (reason.rfind("hostsim: ", 0) == 0) reason.erase(0, 9);
    PyErr_SetString(PyExc_ValueError, reason.c_str());
    return false;
}

// open(options, package, where): `options` a list of (name, value or None) in the shell's
// spelling, `where` the place in the program that opens it.
PyObject* openSession(PyObject*, PyObject* args) {
    PyObject* words = nullptr;
    const char* package = nullptr;
    const char* where = nullptr;
    if (!PyArg_ParseTuple(args, "O!ss", &PyList_Type, &words, &package, &where)) return nullptr;
    if (current) {
        PyErr_Format(hostError,
                     "a hostsim session is already open in this process (opened at %s): close "
                     "it first",
                     currentOpenedAt.c_str());
        return nullptr;
    }
    hostsim::ShellOptions options;
    for (Py_ssize_t n = 0; n < PyList_GET_SIZE(words); ++n) {
        PyObject* pair = PyList_GET_ITEM(words, n);
        const char* name = nullptr;
        PyObject* value = nullptr;
        if (!PyArg_ParseTuple(pair, "sO", &name, &value)) return nullptr;
        if (!applyOption(name, value, options)) return nullptr;
    }
    const std::filesystem::path home(package);
    const std::filesystem::path shell = home / "bin" / "hostsim";
    options.session.render.executable = shell.string();
    hostsim::setPluginEnvironment(options.session.render, home / "bin");
    try {
        current = std::make_unique<hostsim::Session>(options.session);
    } catch (const std::exception& error) {
        PyErr_SetString(hostError, error.what());
        return nullptr;
    }
    current->useShellServices();
    current->journal().setKeepInMemory(true);
    currentOpenedAt = where;
    hostsim::attachToRunningPython();
    hostsim::takeCtrlCForCalls();
    hostsim::catchUpHostcmds();
    return PyLong_FromUnsignedLongLong(current->serial());
}

// Ends the renders still running, unloads every plug-in and forgets the scene, keeping what it
// showed and journalled.
void closeCurrent() {
    if (!current) return;
    lastClosed = {current->serial(), current->editor().lines(), current->journal().lines(),
                  current->quitting(), current->quitStatus()};
    hostsim::endRunningRenderers();
    current.reset();
    hostsim::giveCtrlCBack();
    hostsim::catchUpHostcmds();
}

// close(serial): closes that session if it is the one open; false when a call of it in
// progress closes it as it returns.
PyObject* closeSession(PyObject*, PyObject* args) {
    unsigned long long serial = 0;
    if (!PyArg_ParseTuple(args, "K", &serial)) return nullptr;
    if (!current || current->serial() != serial) Py_RETURN_TRUE;
    return PyBool_FromLong(hostsim::closeBetweenCalls(closeCurrent));
}

// is_open(serial): whether that session is the one open (any session without one).
PyObject* sessionIsOpen(PyObject*, PyObject* args) {
    unsigned long long serial = 0;
    if (!PyArg_ParseTuple(args, "|K", &serial)) return nullptr;
    return PyBool_FromLong(current != nullptr && (serial == 0 || current->serial() == serial));
}

// ended(serial): the exit code quit or exit gave that session, or None while it has not ended.
PyObject* sessionEnded(PyObject*, PyObject* args) {
    unsigned long long serial = 0;
    if (!PyArg_ParseTuple(args, "K", &serial)) return nullptr;
    if (current && current->serial() == serial && current->quitting())
        return PyLong_FromLong(current->quitStatus());
    if (lastClosed.serial == serial && lastClosed.quit) return PyLong_FromLong(lastClosed.exitCode);
    Py_RETURN_NONE;
}

// The lines and journal of session `serial`: the open one's, or the last closed one's.
bool readSession(PyObject* args, const std::vector<hostsim::ScriptEditor::Line>*& lines,
                 const std::vector<std::string>*& journal) {
    unsigned long long serial = 0;
    if (!PyArg_ParseTuple(args, "K", &serial)) return false;
    if (current && current->serial() == serial) {
        lines = &current->editor().lines();
        journal = &current->journal().lines();
        return true;
    }
    if (lastClosed.serial == serial) {
        lines = &lastClosed.lines;
        journal = &lastClosed.journal;
        return true;
    }
    PyErr_SetString(hostError, "this session's lines are no longer kept");
    return false;
}

const char* kindName(LineKind kind) {
    switch (kind) {
        case LineKind::output:
            return "output";
        case LineKind::info:
            return "info";
        case LineKind::warning:
            return "warning";
        case LineKind::error:
            return "error";
        case LineKind::result:
            return "result";
    }
    return "output";
}

// A list of one Python object an item, each made by `make`; null, with the exception set,
// when one cannot be made.
template <typename Items, typename Make>
PyObject* listOf(const Items& items, Make make) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(items.size()));
    for (std::size_t n = 0; list != nullptr && n < items.size(); ++n) {
        PyObject* item = make(items[n]);
        if (item == nullptr)
            Py_CLEAR(list);
        else
            PyList_SET_ITEM(list, static_cast<Py_ssize_t>(n), item);
    }
    return list;
}

// lines(serial): every script-editor line of that session so far, as (kind, text).
PyObject* editorLines(PyObject*, PyObject* args) {
    const std::vector<hostsim::ScriptEditor::Line>* lines = nullptr;
    const std::vector<std::string>* journal = nullptr;
    if (!readSession(args, lines, journal)) return nullptr;
    return listOf(*lines, [](const hostsim::ScriptEditor::Line& line) {
        return Py_BuildValue("(ss#)", kindName(line.kind), line.text.data(),
                             static_cast<Py_ssize_t>(line.text.size()));
    });
}

// journal(serial): that session's journal entries so far, each its line of JSON.
PyObject* journalLines(PyObject*, PyObject* args) {
    const std::vector<hostsim::ScriptEditor::Line>* lines = nullptr;
    const std::vector<std::string>* journal = nullptr;
    if (!readSession(args, lines, journal)) return nullptr;
    return listOf(*journal, [](const std::string& entry) {
        return PyUnicode_DecodeUTF8(entry.data(), static_cast<Py_ssize_t>(entry.size()), "replace");
    });
}

PyMethodDef methods[] = {
    {"open", openSession, METH_VARARGS,
     "open(options, package, where): opens a session; returns its serial."},
    {"close", closeSession, METH_VARARGS,
     "close(serial): closes that session; False when a call of it closes it as it returns."},
    {"is_open", sessionIsOpen, METH_VARARGS, "is_open([serial]): whether a session is open."},
    {"ended", sessionEnded, METH_VARARGS, "ended(serial): the code quit gave it, or None."},
    {"lines", editorLines, METH_VARARGS, "lines(serial): its script editor's lines."},
    {"journal", journalLines, METH_VARARGS, "journal(serial): its journal's entries."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef definition = hostsim::moduleDefinition(
    "hostsim._hostsim", "The stand-in host's side of the hostsim package.", methods);

}  // namespace

PyMODINIT_FUNC PyInit__hostsim() {
    PyObject* module = PyModule_Create(&definition);
    if (module == nullptr) return nullptr;
    // hostcmds, with its HostError, importable from the start
    hostsim::pythonCommands();
    hostsim::attachToRunningPython();
    PyObject* hostcmds = PyImport_ImportModule("hostcmds");
    hostError = hostcmds != nullptr ? PyObject_GetAttrString(hostcmds, "HostError") : nullptr;
    Py_XDECREF(hostcmds);
    if (hostError == nullptr) {
        Py_DECREF(module);
        return nullptr;
    }
    Py_INCREF(hostError);
    PyModule_AddObject(module, "HostError", hostError);
    return module;
}
