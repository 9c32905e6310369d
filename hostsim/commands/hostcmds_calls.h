// The two halves of the Python module hostcmds: its calls (python_commands.cpp: a command's
// function or mel, from the words Python gives to what Python gets back) and its functions
// (hostcmds_module.cpp: one for each command the host knows, held by the module).
#ifndef HOSTSIM_COMMANDS_HOSTCMDS_CALLS_H
#define HOSTSIM_COMMANDS_HOSTCMDS_CALLS_H

#if defined(BRELT_WITH_PYTHON)
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>

namespace hostsim::hostcmds {

extern PyObject* hostError;  // hostcmds.HostError

class Called;  // a command as a function calls it (python_commands.cpp)

// A function of hostcmds: the command of its name, found again once the host's commands have
// changed (another session, a plug-in loaded or unloaded, a command added).
struct CommandFunction {
    PyObject_HEAD vectorcallfunc vectorcall;
    PyObject* name;                        // a text
    unsigned long long session, commands;  // what `called` was found in
    const Called* called;                  // owned; null until the first call
};

// A function's vector call: its command, run with the call's words.
PyObject* callCommand(PyObject* self, PyObject* const* args, std::size_t positional,
                      PyObject* keywords);
// hostcmds.mel(text).
PyObject* runMel(PyObject*, PyObject* args);
// A description no longer wanted: gone at once, or once the calls in progress have returned.
void retire(const Called* called);

// The module, made as Python first imports it.
PyObject* createModule();
// Takes out the functions of hostcmds that the host's commands no longer stand behind, and
// makes those of new commands; asked after every call and before each Python text the host
// runs (the quick answer comes first).
void catchUpFunctions();

}  // namespace hostsim::hostcmds

#endif

#endif
