// Python text through an embedded CPython interpreter, one per process.
#ifndef HOSTSIM_PYTHON_RUNNER_H
#define HOSTSIM_PYTHON_RUNNER_H

#include <string>
#include <vector>

#include "mel/value.h"

struct _object;  // Python's PyObject

namespace hostsim {

class ScriptEditor;

// Runs `text` as Python statements. What it prints goes to the script editor; an exception
// is shown as an error line and gives false: a text of several lines with its traceback.
bool runPython(ScriptEditor& editor, const std::string& text);

// Runs `text` as MEL's python command does: an expression gives its value (None gives none);
// statements run and give none.
bool evaluatePython(ScriptEditor& editor, const std::string& text, Value& result);

// Runs the Python file `path` (its `text`) as `python FILE ARGS...` would: `sys.argv` is
// [path, arguments...], `__file__` is path, and a failure shows the traceback with the file's
// name and lines. sys.exit(N), quit() and exit() (SystemExit) end it as they end python3: no
// traceback, `exitStatus` set to the status (0 for None, N for a whole number, 1 for anything
// else, whose text is shown as an error line), and true.
bool runPythonFile(ScriptEditor& editor, const std::string& path, const std::string& text,
                   const std::vector<std::string>& arguments, int& exitStatus);
// The Python prompt. Whether the lines typed so far (joined by line breaks) are a whole entry:
// false while a block or a bracket is open and no empty line has ended it; an entry with a
// syntax error is whole, and running it shows the error.
bool pythonInputComplete(const std::string& text);
// Runs one entry as Python's own prompt does: an expression's value is shown (its repr);
// quit() or exit() sets `exited` instead of failing.
bool runPythonEntry(ScriptEditor& editor, const std::string& text, bool& exited);

// A module built into the interpreter, importable by its name; added before Python's first use
// (later ones are not added). Nothing happens in a build without Python.
using PythonModuleInit = _object* (*)();
void addPythonModule(const char* name, PythonModuleInit init);
// Called, holding Python's lock, as the host starts each Python text: a module of the host's
// catches up there with what the session changed while no Python ran (one hook; null: none).
void setBeforeEachPythonText(void (*hook)());

// The host as a module of a running python3 (the hostsim package), at each session's start:
// the host's modules (hostcmds) go into sys.modules, the Python text the host runs gets fresh
// globals, and prints into the script editor only while it runs. Nothing happens in a build
// without Python.
void attachToRunningPython();
// Whether the host is a module of a running python3.
bool pythonAttached();

// Conversions between MEL values and Python objects, for such modules: ints, floats, strings,
// lists and tuples (as arrays), None; anything else by its str(). valueOf is false, with a
// Python exception that names `where` and the element's place in it ("argument 1[0][2]"),
// for a list that contains itself or is nested more than 100 deep, a text that is not valid
// UTF-8 and a number too large for a double; whatever runs while converting (an element's
// __str__) cannot free what is being converted. pythonOf gives a new reference.
bool valueOf(_object* object, const std::string& where, Value& value);
_object* pythonOf(const Value& value);

// Before the host ends, as python3 does: waits for every Python thread that is not a daemon
// (Ctrl-C ends the wait, as it ends python3's); false when the wait was interrupted.
bool waitForPythonThreads(ScriptEditor& editor);

// Whether this build of the host embeds Python.
bool pythonAvailable();

// Whether Python code runs now; safe to ask from a signal handler.
bool pythonRunning();
// From a signal handler (Ctrl-C): raises KeyboardInterrupt in the Python code that runs.
void interruptPython();
// From a command that ended the session (quit, exit) while Python code runs: that Python text
// stops at once, with no error line, and no handler of its own runs on.
void stopPythonText();

}  // namespace hostsim

#endif
