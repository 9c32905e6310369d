// Python text through an embedded CPython interpreter, one per process.
#ifndef HOSTSIM_PYTHON_RUNNER_H
#define HOSTSIM_PYTHON_RUNNER_H

#include <string>

namespace hostsim {

class ScriptEditor;

// Runs `text` as Python statements. What it prints goes to the script editor; an exception
// is shown as an error line and gives false.
bool runPython(ScriptEditor& editor, const std::string& text);

// Whether this build of the host embeds Python.
bool pythonAvailable();

}  // namespace hostsim

#endif
