// What the host's own Python modules share, for the files that build them against Python's
// headers.
#ifndef HOSTSIM_RUNNERS_PYTHON_MODULE_H
#define HOSTSIM_RUNNERS_PYTHON_MODULE_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace hostsim {

// The definition of a module the host makes (PyModule_Create): its name, its docstring and its
// functions, with no state of its own; kept for the life of the process, as Python keeps it.
inline PyModuleDef moduleDefinition(const char* name, const char* doc, PyMethodDef* functions) {
    return {PyModuleDef_HEAD_INIT, name, doc, -1, functions, nullptr, nullptr, nullptr, nullptr};
}

}  // namespace hostsim

#endif
