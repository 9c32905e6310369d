#include "runners/python_runner.h"

#include "output/script_editor.h"

#if defined(BRELT_WITH_PYTHON)
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#endif

namespace hostsim {

#if defined(BRELT_WITH_PYTHON)
namespace {

// The editor of the runPython call in progress.
ScriptEditor* outputEditor = nullptr;

// sys.stdout and sys.stderr write through this, so Python output lands in the script editor
// in order with everything else.
PyObject* editorWrite(PyObject*, PyObject* args) {
    const char* text = nullptr;
    if (!PyArg_ParseTuple(args, "s", &text)) return nullptr;
    if (outputEditor != nullptr) outputEditor->write(LineKind::output, text);
    Py_RETURN_NONE;
}

PyMethodDef editorMethods[] = {
    {"write", editorWrite, METH_VARARGS, "Write text to the script editor."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef editorModule = {PyModuleDef_HEAD_INIT,
                            "_hostsim_editor",
                            nullptr,
                            -1,
                            editorMethods,
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr};

PyObject* createEditorModule() {
    return PyModule_Create(&editorModule);
}

const char* const kRedirect =
    "import sys, _hostsim_editor\n"
    "class _EditorStream:\n"
    "    def write(self, text):\n"
    "        _hostsim_editor.write(text)\n"
    "        return len(text)\n"
    "    def flush(self):\n"
    "        pass\n"
    "sys.stdout = _EditorStream()\n"
    "sys.stderr = _EditorStream()\n";

PyObject* mainDictionary() {
    static PyObject* globals = nullptr;
    if (globals == nullptr) {
        PyImport_AppendInittab("_hostsim_editor", createEditorModule);
        PyConfig config;
        PyConfig_InitIsolatedConfig(&config);
        config.install_signal_handlers = 0;  // Ctrl-C belongs to the shell
        Py_InitializeFromConfig(&config);
        PyConfig_Clear(&config);
        globals = PyModule_GetDict(PyImport_AddModule("__main__"));
        PyObject* done = PyRun_String(kRedirect, Py_file_input, globals, globals);
        Py_XDECREF(done);
    }
    return globals;
}

// "NameError: name 'x' is not defined", as the interpreter itself would word it.
std::string describeException() {
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    std::string message = "Python exception";
    PyObject* module = PyImport_ImportModule("traceback");
    PyObject* lines = module != nullptr ? PyObject_CallMethod(module, "format_exception_only", "OO",
                                                              type, value ? value : Py_None)
                                        : nullptr;
    if (lines != nullptr) {
        PyObject* empty = PyUnicode_FromString("");
        PyObject* joined = PyUnicode_Join(empty, lines);
        if (joined != nullptr) {
            if (const char* text = PyUnicode_AsUTF8(joined)) message = text;
            while (!message.empty() && message.back() == '\n') message.pop_back();
        }
        Py_XDECREF(joined);
        Py_XDECREF(empty);
    }
    PyErr_Clear();
    Py_XDECREF(lines);
    Py_XDECREF(module);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    return message;
}

}  // namespace

bool runPython(ScriptEditor& editor, const std::string& text) {
    ScriptEditor* const outer = outputEditor;
    outputEditor = &editor;
    PyObject* globals = mainDictionary();
    PyObject* result = PyRun_String(text.c_str(), Py_file_input, globals, globals);
    if (result == nullptr) editor.write(LineKind::error, describeException());
    outputEditor = outer;
    if (result == nullptr) return false;
    Py_DECREF(result);
    return true;
}

bool pythonAvailable() {
    return true;
}

#else

bool runPython(ScriptEditor& editor, const std::string&) {
    editor.write(LineKind::error, "Python is not available in this build of the stand-in host.");
    return false;
}

bool pythonAvailable() {
    return false;
}

#endif

}  // namespace hostsim
