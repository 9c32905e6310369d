// The Python module hostcmds: a function for each command the host knows now, held in the
// module's own dictionary, made again only for the commands that come or go.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "commands/command_help.h"
#include "commands/command_sets.h"
#include "commands/hostcmds_calls.h"
#include "session.h"

#if defined(BRELT_WITH_PYTHON)
#include <structmember.h>

#include "runners/python_module.h"

namespace hostsim::hostcmds {

namespace {

// The host's commands that the functions of hostcmds were made for: the session's serial and
// the version of its commands (0 and 0: none).
struct CommandsSeen {
    unsigned long long session = 0, commands = 0;
} functionsMadeFor;
void remakeFunctions(const Session* host);  // (below, with the functions)

}  // namespace

void catchUpFunctions() {
    const Session* host = Session::active();
    if (host == nullptr ? functionsMadeFor.session == 0
                        : host->serial() == functionsMadeFor.session &&
                              host->commandsVersion() == functionsMadeFor.commands)
        return;
    remakeFunctions(host);
}

namespace {

PyTypeObject* functionType = nullptr;  // hostcmds.Command

CommandFunction& functionOf(PyObject* self) {
    return *reinterpret_cast<CommandFunction*>(self);
}

void deleteFunction(PyObject* self) {
    retire(functionOf(self).called);
    Py_XDECREF(functionOf(self).name);
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

PyObject* functionName(PyObject* self, void*) {
    Py_INCREF(functionOf(self).name);
    return functionOf(self).name;
}

// The docstring, the command's `help NAME`, made when it is read: a loop that looks a
// function up never pays for it.
PyObject* functionDoc(PyObject* self, void*) {
    Session* session = Session::active();
    const char* name = PyUnicode_AsUTF8(functionOf(self).name);
    if (session == nullptr || name == nullptr) Py_RETURN_NONE;
    try {
        const std::string doc = describeCommand(*session, name);
        if (doc.empty()) Py_RETURN_NONE;  // (no command of that name now)
        return PyUnicode_DecodeUTF8(doc.data(), static_cast<Py_ssize_t>(doc.size()), "replace");
    } catch (const std::exception& error) {
        PyErr_SetString(hostError, error.what());
        return nullptr;
    }
}

PyObject* functionRepr(PyObject* self) {
    return PyUnicode_FromFormat("<host command %U>", functionOf(self).name);
}

// A new function of hostcmds for the command `name` (a text); null with the exception set.
PyObject* newFunction(PyObject* name) {
    if (functionType == nullptr) {
        static PyMemberDef members[] = {
            {"__vectorcalloffset__", T_PYSSIZET,
             static_cast<Py_ssize_t>(offsetof(CommandFunction, vectorcall)), READONLY, nullptr},
            {nullptr, 0, 0, 0, nullptr},
        };
        static PyGetSetDef properties[] = {
            {"__name__", functionName, nullptr, nullptr, nullptr},
            {"__qualname__", functionName, nullptr, nullptr, nullptr},
            {"__doc__", functionDoc, nullptr, nullptr, nullptr},
            {nullptr, nullptr, nullptr, nullptr, nullptr},
        };
        static PyType_Slot slots[] = {
            {Py_tp_dealloc, reinterpret_cast<void*>(deleteFunction)},
            {Py_tp_call, reinterpret_cast<void*>(PyVectorcall_Call)},
            {Py_tp_repr, reinterpret_cast<void*>(functionRepr)},
            {Py_tp_members, members},
            {Py_tp_getset, properties},
            {0, nullptr},
        };
        static PyType_Spec description = {
            "hostcmds.Command", sizeof(CommandFunction), 0,
            Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_VECTORCALL | Py_TPFLAGS_DISALLOW_INSTANTIATION,
            slots};
        functionType = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&description));
        if (functionType == nullptr) return nullptr;
    }
    auto* function = PyObject_New(CommandFunction, functionType);
    if (function == nullptr) return nullptr;
    function->vectorcall = callCommand;
    Py_INCREF(name);
    function->name = name;
    function->session = function->commands = 0;
    function->called = nullptr;
    return reinterpret_cast<PyObject*>(function);
}

// The functions of hostcmds, one for each command the host knows, in the module's own
// dictionary: there Python finds a module's attribute at once (CPython finds it slower, at
// every look, in a module that answers for missing names itself). Made again as the commands
// change; a function whose command stays is kept, so that a loop finds the same one.
struct KeptFunctions {
    PyObject* dictionary = nullptr;          // the module's, held
    std::map<std::string, PyObject*> names;  // each held, its function held by the dictionary

    // Makes the dictionary's functions those of `now`; false, with the exception set, when
    // Python has no memory for one.
    bool become(const std::vector<std::string>& now) {
        std::map<std::string, PyObject*> kept;
        for (const std::string& command : now) {
            const auto found = names.find(command);
            if (found != names.end()) {
                kept.insert(names.extract(found));
                continue;
            }
            PyObject* name = PyUnicode_DecodeUTF8(command.data(),
                                                  static_cast<Py_ssize_t>(command.size()), nullptr);
            PyObject* function = name != nullptr ? newFunction(name) : nullptr;
            if (function == nullptr || PyDict_SetItem(dictionary, name, function) != 0) {
                Py_XDECREF(name);
                Py_XDECREF(function);
                names.merge(kept);  // as they were, to be made whole at the next try
                return false;
            }
            Py_DECREF(function);
            kept.emplace(command, name);
        }
        for (const auto& [command, name] : names) {  // commands gone
            PyObject* there = PyDict_GetItem(dictionary, name);
            // (unless the program has put something of its own there)
            if (there != nullptr && Py_IS_TYPE(there, functionType))
                PyDict_DelItem(dictionary, name);
            Py_DECREF(name);
        }
        names = std::move(kept);
        return true;
    }
} kept;

void remakeFunctions(const Session* host) {
    if (kept.dictionary == nullptr) return;
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);  // (a call may be returning an exception)
    if (kept.become(host != nullptr ? host->commandNames() : std::vector<std::string>()))
        functionsMadeFor = {host != nullptr ? host->serial() : 0,
                            host != nullptr ? host->commandsVersion() : 0};
    PyErr_Clear();  // (tried again at the next call)
    PyErr_Restore(type, value, traceback);
}

// dir(hostcmds): the functions it holds, each a command the host knows now, and its own names.
PyObject* moduleNames(PyObject*, PyObject*) {
    catchUpFunctions();
    PyObject* names = PyList_New(0);
    for (const auto& entry : kept.names)
        if (names != nullptr && PyList_Append(names, entry.second) != 0) Py_CLEAR(names);
    for (const char* own : {"HostError", "mel"}) {
        PyObject* item = names != nullptr ? PyUnicode_FromString(own) : nullptr;
        if (item == nullptr || PyList_Append(names, item) != 0) Py_CLEAR(names);
        Py_XDECREF(item);
    }
    return names;
}

PyMethodDef moduleMethods[] = {
    {"__dir__", moduleNames, METH_NOARGS, "Every command the host knows now."},
    {"mel", runMel, METH_VARARGS, "Runs MEL text and returns its last statement's value."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef hostcmdsDefinition = hostsim::moduleDefinition(
    "hostcmds", "The stand-in host's commands as Python functions.", moduleMethods);

}  // namespace

PyObject* createModule() {
    PyObject* module = PyModule_Create(&hostcmdsDefinition);
    if (module == nullptr) return nullptr;
    // a new module (the program has taken the last one out of sys.modules) starts empty
    Py_XDECREF(kept.dictionary);
    kept.dictionary = PyModule_GetDict(module);
    Py_INCREF(kept.dictionary);
    for (const auto& entry : kept.names) Py_DECREF(entry.second);
    kept.names.clear();
    functionsMadeFor = {};
    remakeFunctions(Session::active());
    hostError = PyErr_NewException("hostcmds.HostError", PyExc_RuntimeError, nullptr);
    Py_XINCREF(hostError);
    PyModule_AddObject(module, "HostError", hostError);
    return module;
}

}  // namespace hostsim::hostcmds

#endif

namespace hostsim {

void catchUpHostcmds() {
#if defined(BRELT_WITH_PYTHON)
    hostcmds::catchUpFunctions();
#endif
}

}  // namespace hostsim
