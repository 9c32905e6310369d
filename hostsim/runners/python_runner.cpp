#include "runners/python_runner.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "output/script_editor.h"

#if defined(BRELT_WITH_PYTHON)
#include "runners/python_module.h"
#endif

namespace hostsim {

#if defined(BRELT_WITH_PYTHON)
namespace {

// The editor of the runPython call in progress.
ScriptEditor* outputEditor = nullptr;

// sys.stdout and sys.stderr are the module _hostsim_editor, whose write puts Python's output
// in the script editor, in order with everything else (a module of C functions: nothing to
// compile as a session opens).
PyObject* editorWrite(PyObject*, PyObject* args) {
    PyObject* text = nullptr;
    if (!PyArg_ParseTuple(args, "U", &text)) return nullptr;
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(text, &size);
    if (utf8 == nullptr) return nullptr;
    if (std::strlen(utf8) != static_cast<std::size_t>(size)) {
        PyErr_SetString(PyExc_ValueError, "embedded null character");
        return nullptr;
    }
    if (outputEditor != nullptr) outputEditor->write(LineKind::output, utf8);
    return PyLong_FromSsize_t(PyUnicode_GetLength(text));  // as a stream's write answers
}

PyObject* editorFlush(PyObject*, PyObject*) {
    Py_RETURN_NONE;
}

PyMethodDef editorMethods[] = {
    {"write", editorWrite, METH_VARARGS, "Write text to the script editor."},
    {"flush", editorFlush, METH_NOARGS, "Nothing to flush: the editor has every line."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef editorModule = moduleDefinition("_hostsim_editor", nullptr, editorMethods);

PyObject* createEditorModule() {
    return PyModule_Create(&editorModule);
}

// The host's own modules, importable by name in the Python text it runs: the editor's
// stream first, then those added (hostcmds).
std::vector<std::pair<const char*, PythonModuleInit>>& hostModules() {
    static std::vector<std::pair<const char*, PythonModuleInit>> modules = {
        {"_hostsim_editor", createEditorModule}};
    return modules;
}

// Where the host's Python text runs: in the interpreter the shell embeds, or, when the host
// is a module of a running python3 (attachToRunningPython), in that one. Chosen once: the
// embedded one until the host attaches.
class PythonPlace {
  public:
    virtual ~PythonPlace() = default;
    // The globals the text runs in, the interpreter made ready first.
    virtual PyObject* globals() = 0;
    // Python's output while a text runs goes to the script editor; `saved` keeps what was
    // there for closeStreams.
    virtual void openStreams(PyObject* (&saved)[2]) = 0;
    virtual void closeStreams(PyObject* (&saved)[2]) = 0;
};

bool initialized = false;
volatile std::sig_atomic_t running = 0;  // runPython calls in progress
bool stopping = false;  // a command ended the session: no more Python runs in this text
void (*beforeEachText)() = nullptr;

// While stopping, every line the Python text reaches raises again, so that no handler of its
// own can carry on past the end of the session.
int stopAtEveryLine(PyObject*, PyFrameObject*, int, PyObject*) {
    PyErr_SetString(PyExc_SystemExit, "the session has ended");
    return -1;
}

// Python's own SIGINT handler stands in its table, so that interruptPython can raise
// KeyboardInterrupt, while the process keeps the shell's handler.
void letCtrlCRaiseKeyboardInterrupt() {
#if defined(_WIN32)
    void (*shellHandler)(int) = std::signal(SIGINT, SIG_DFL);
    PyRun_SimpleString("import signal\nsignal.signal(signal.SIGINT, signal.default_int_handler)\n");
    std::signal(SIGINT, shellHandler);
#else
    struct sigaction shellHandler = {};
    sigaction(SIGINT, nullptr, &shellHandler);
    PyRun_SimpleString("import signal\nsignal.signal(signal.SIGINT, signal.default_int_handler)\n");
    sigaction(SIGINT, &shellHandler, nullptr);
#endif
}

// The shell's own interpreter, started at the first Python text: its `__main__` holds the
// globals, with sys at hand, and it always prints into the script editor.
class EmbeddedPython : public PythonPlace {
  public:
    PyObject* globals() override {
        if (globals_ != nullptr) return globals_;
        for (const auto& [name, init] : hostModules())
            PyImport_AppendInittab(name, reinterpret_cast<PyObject* (*)()>(init));
        PyConfig config;
        PyConfig_InitIsolatedConfig(&config);
        config.install_signal_handlers = 0;  // Ctrl-C belongs to the shell
        Py_InitializeFromConfig(&config);
        PyConfig_Clear(&config);
        initialized = true;
        globals_ = PyModule_GetDict(PyImport_AddModule("__main__"));
        PyObject* sys = PyImport_ImportModule("sys");
        if (sys != nullptr) PyDict_SetItemString(globals_, "sys", sys);
        Py_XDECREF(sys);
        PyObject* editor = PyImport_ImportModule("_hostsim_editor");
        if (editor != nullptr) {
            PySys_SetObject("stdout", editor);
            PySys_SetObject("stderr", editor);
        }
        Py_XDECREF(editor);
        PyErr_Clear();
        letCtrlCRaiseKeyboardInterrupt();
        return globals_;
    }
    void openStreams(PyObject* (&)[2]) override {}
    void closeStreams(PyObject* (&)[2]) override {}

  private:
    PyObject* globals_ = nullptr;
};

// A running python3's interpreter, the host one of its modules: each session's text gets
// fresh globals, and prints into the script editor only while it runs; the program around
// the host keeps its own streams otherwise.
class AttachedPython : public PythonPlace {
  public:
    // At each session's start: the host's modules go into sys.modules (those not there yet).
    void attach() {
        PyObject* modules = PyImport_GetModuleDict();
        for (const auto& [name, init] : hostModules())
            if (PyDict_GetItemString(modules, name) == nullptr) {
                PyObject* module = reinterpret_cast<PyObject* (*)()>(init)();
                if (module != nullptr) PyDict_SetItemString(modules, name, module);
                Py_XDECREF(module);
            }
        if (editorStream_ == nullptr) {  // held for the rest of the process
            editorStream_ = PyDict_GetItemString(modules, "_hostsim_editor");
            Py_XINCREF(editorStream_);
        }
        initialized = true;
        Py_XDECREF(globals_);
        globals_ = PyDict_New();
        PyDict_SetItemString(globals_, "__builtins__", PyEval_GetBuiltins());
        PyObject* name = PyUnicode_FromString("__main__");
        PyDict_SetItemString(globals_, "__name__", name);
        Py_XDECREF(name);
    }
    PyObject* globals() override { return globals_; }
    void openStreams(PyObject* (&saved)[2]) override {
        for (int n = 0; n < 2; ++n) {
            saved[n] = PySys_GetObject(kStreams[n]);
            Py_XINCREF(saved[n]);
            PySys_SetObject(kStreams[n], editorStream_);
        }
    }
    void closeStreams(PyObject* (&saved)[2]) override {
        for (int n = 0; n < 2; ++n) {
            PySys_SetObject(kStreams[n], saved[n]);
            Py_XDECREF(saved[n]);
        }
    }

  private:
    static constexpr const char* kStreams[2] = {"stdout", "stderr"};
    PyObject* globals_ = nullptr;
    PyObject* editorStream_ = nullptr;
};

EmbeddedPython embedded;
AttachedPython attachedPython;
PythonPlace* place = &embedded;

PyObject* mainDictionary() {
    return place->globals();
}

// One text's run, from its start to whichever way it ends: its editor takes Python's output,
// the run is counted, and the end of a stopped session's last run lifts the stop.
class TextRun {
  public:
    explicit TextRun(ScriptEditor& editor) : outer_(outputEditor) {
        outputEditor = &editor;
        running = running + 1;
        mainDictionary();
        if (beforeEachText != nullptr) beforeEachText();
        place->openStreams(saved_);
    }
    ~TextRun() {
        place->closeStreams(saved_);
        running = running - 1;
        if (running == 0 && stopping) {
            stopping = false;
            PyEval_SetTrace(nullptr, nullptr);
        }
        outputEditor = outer_;
    }
    TextRun(const TextRun&) = delete;
    TextRun& operator=(const TextRun&) = delete;

  private:
    ScriptEditor* const outer_;
    PyObject* saved_[2] = {nullptr, nullptr};
};

// The exception as the interpreter itself words it: "NameError: name 'x' is not defined",
// or with `withTraceback` the whole traceback, each frame with its line number.
std::string describeException(bool withTraceback) {
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    std::string message = "Python exception";
    PyObject* module = PyImport_ImportModule("traceback");
    PyObject* lines = nullptr;
    if (module != nullptr && withTraceback && traceback != nullptr)
        lines = PyObject_CallMethod(module, "format_exception", "OOO", type,
                                    value ? value : Py_None, traceback);
    else if (module != nullptr)
        lines = PyObject_CallMethod(module, "format_exception_only", "OO", type,
                                    value ? value : Py_None);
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

// Runs compiled code in the session's globals; null after a failure, the exception set.
PyObject* runCode(PyObject* code) {
    if (code == nullptr) return nullptr;
    PyObject* result = PyEval_EvalCode(code, mainDictionary(), mainDictionary());
    Py_DECREF(code);
    return result;
}

// Runs `text`, its output and any exception shown in `editor`; with `result`, an expression
// gives its value there.
// The status a SystemExit being raised asks for, as python3 gives it: 0 for None, the number
// for a whole number, else 1 with the object's text shown; the exception is cleared.
int exitStatusOf(ScriptEditor& editor) {
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    PyObject* code = value != nullptr ? PyObject_GetAttrString(value, "code") : nullptr;
    PyErr_Clear();
    int status = 0;
    if (code != nullptr && code != Py_None) {
        int overflow = 0;
        const long number = PyLong_Check(code) ? PyLong_AsLongAndOverflow(code, &overflow) : 0;
        if (PyLong_Check(code) && overflow == 0 && !PyErr_Occurred()) {
            status = static_cast<int>(number & 0xff);  // as the system keeps an exit status
        } else {
            PyErr_Clear();
            PyObject* text = PyObject_Str(code);
            const char* utf8 = text != nullptr ? PyUnicode_AsUTF8(text) : nullptr;
            if (utf8 != nullptr) editor.write(LineKind::error, utf8);
            PyErr_Clear();
            Py_XDECREF(text);
            status = 1;
        }
    }
    Py_XDECREF(code);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    return status;
}

bool run(ScriptEditor& editor, const std::string& text, Value* result,
         const char* fileName = "<python>", int mode = Py_file_input, bool* exited = nullptr,
         int* exitStatus = nullptr) {
    const TextRun textRun(editor);
    PyObject* code = nullptr;
    if (result != nullptr) {
        code = Py_CompileString(text.c_str(), fileName, Py_eval_input);
        if (code == nullptr) PyErr_Clear();  // not an expression: statements, then
    }
    const bool expression = code != nullptr;
    if (!expression) code = Py_CompileString(text.c_str(), fileName, mode);
    PyObject* done = runCode(code);
    if (done != nullptr && expression && !valueOf(done, "the result", *result)) {
        Py_DECREF(done);
        done = nullptr;
    }
    if (done != nullptr) {
        Py_DECREF(done);
        return true;
    }
    if (stopping) {
        PyErr_Clear();  // the session is ending: the text stops without an error line
        return true;
    }
    if (exitStatus != nullptr && PyErr_ExceptionMatches(PyExc_SystemExit)) {
        *exitStatus = exitStatusOf(editor);  // the file ends as python3 ends it
        return true;
    }
    if (exited != nullptr && PyErr_ExceptionMatches(PyExc_SystemExit)) {
        PyErr_Clear();  // quit() or exit() at the prompt ends it
        *exited = true;
        return true;
    }
    const bool severalLines =
        text.find('\n') < text.find_last_not_of("\n") || std::string(fileName) != "<python>";
    editor.write(LineKind::error, describeException(severalLines));
    return false;
}

}  // namespace

bool runPython(ScriptEditor& editor, const std::string& text) {
    return run(editor, text, nullptr);
}

bool evaluatePython(ScriptEditor& editor, const std::string& text, Value& result) {
    result = Value();
    return run(editor, text, &result);
}

bool runPythonFile(ScriptEditor& editor, const std::string& path, const std::string& text,
                   const std::vector<std::string>& arguments, int& exitStatus) {
    exitStatus = -1;
    PyObject* globals = mainDictionary();
    std::vector<std::string> words = {path};
    words.insert(words.end(), arguments.begin(), arguments.end());
    PyObject* argv = PyList_New(0);
    for (const std::string& word : words) {
        PyObject* item = PyUnicode_DecodeFSDefault(word.c_str());
        PyList_Append(argv, item);
        Py_XDECREF(item);
    }
    PySys_SetObject("argv", argv);
    Py_DECREF(argv);
    PyObject* file = PyUnicode_DecodeFSDefault(path.c_str());
    PyDict_SetItemString(globals, "__file__", file);
    Py_XDECREF(file);
    return run(editor, text, nullptr, path.c_str(), Py_file_input, nullptr, &exitStatus);
}

bool pythonInputComplete(const std::string& text) {
    mainDictionary();
    PyObject* codeop = PyImport_ImportModule("codeop");
    PyObject* compiled = codeop == nullptr ? nullptr
                                           : PyObject_CallMethod(codeop, "compile_command", "sss",
                                                                 text.c_str(), "<stdin>", "single");
    // None: more lines needed; a syntax error is complete, and running it shows the error
    const bool complete = compiled != Py_None;
    PyErr_Clear();
    Py_XDECREF(compiled);
    Py_XDECREF(codeop);
    return complete;
}

bool runPythonEntry(ScriptEditor& editor, const std::string& text, bool& exited) {
    exited = false;
    return run(editor, text + "\n", nullptr, "<stdin>", Py_single_input, &exited);
}

bool pythonAvailable() {
    return true;
}

bool pythonRunning() {
    return running != 0;
}

void interruptPython() {
    if (initialized) PyErr_SetInterruptEx(SIGINT);
}

void stopPythonText() {
    if (!initialized || running == 0) return;
    stopping = true;
    PyEval_SetTrace(stopAtEveryLine, nullptr);
    PyErr_SetString(PyExc_SystemExit, "the session has ended");
}

bool pythonAttached() {
    return place == &attachedPython;
}

void attachToRunningPython() {
    attachedPython.attach();
    place = &attachedPython;
}

void addPythonModule(const char* name, PythonModuleInit init) {
    if (!initialized) hostModules().emplace_back(name, init);
}

void setBeforeEachPythonText(void (*hook)()) {
    beforeEachText = hook;
}

// While it lives, Ctrl-C interrupts a blocking wait (a lock's, a join's) instead of the wait
// resuming after the shell's handler, so that Python raises KeyboardInterrupt there as python3
// does.
class CtrlCEndsWaits {
  public:
    CtrlCEndsWaits() {
#if !defined(_WIN32)
        struct sigaction interrupting = {};
        saved_ = sigaction(SIGINT, nullptr, &shell_) == 0;
        if (!saved_) return;
        interrupting = shell_;
        interrupting.sa_flags &= ~SA_RESTART;
        sigaction(SIGINT, &interrupting, nullptr);
#endif
    }
    ~CtrlCEndsWaits() {
#if !defined(_WIN32)
        if (saved_) sigaction(SIGINT, &shell_, nullptr);
#endif
    }
    CtrlCEndsWaits(const CtrlCEndsWaits&) = delete;
    CtrlCEndsWaits& operator=(const CtrlCEndsWaits&) = delete;

  private:
#if !defined(_WIN32)
    struct sigaction shell_ = {};
    bool saved_ = false;
#endif
};

bool waitForPythonThreads(ScriptEditor& editor) {
    if (!initialized) return true;
    const CtrlCEndsWaits ctrlC;
    // as python3 does as it ends: threading's exit hooks (concurrent.futures' workers told to
    // end), every thread that is not a daemon joined (also one started meanwhile), then the
    // atexit handlers
    PyObject* modules = PyImport_GetModuleDict();
    const bool joined =
        PyDict_GetItemString(modules, "threading") == nullptr ||
        run(editor, "import threading\nthreading._shutdown()\n", nullptr, "<threads>");
    return run(editor, "import atexit\natexit._run_exitfuncs()\n", nullptr, "<atexit>") && joined;
}

namespace {

constexpr std::size_t kDeepestNesting = 100;  // lists and tuples inside one another

bool refuse(PyObject* type, const std::string& where, const std::string& what) {
    PyErr_SetString(type, (where + " " + what).c_str());
    return false;
}

// `open`: the lists and tuples being converted, outermost first.
bool convert(PyObject* object, const std::string& where, std::vector<PyObject*>& open,
             Value& value) {
    if (object == Py_None) {
        value = Value();
        return true;
    }
    if (PyBool_Check(object)) {
        value = Value::ofInt(object == Py_True ? 1 : 0);
        return true;
    }
    if (PyLong_Check(object)) {
        int overflow = 0;
        const long long whole = PyLong_AsLongLongAndOverflow(object, &overflow);
        if (overflow == 0 && whole >= INT32_MIN && whole <= INT32_MAX) {
            value = Value::ofInt(static_cast<int>(whole));
            return true;
        }
        const double real = PyLong_AsDouble(object);
        if (real == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();
            return refuse(PyExc_OverflowError, where, "is a number too large for the host");
        }
        value = Value::ofReal(real);
        return true;
    }
    if (PyFloat_Check(object)) {
        value = Value::ofReal(PyFloat_AsDouble(object));
        return true;
    }
    if (PyList_Check(object) || PyTuple_Check(object)) {
        if (std::find(open.begin(), open.end(), object) != open.end())
            return refuse(PyExc_TypeError, where, "contains itself");
        if (open.size() >= kDeepestNesting)
            return refuse(PyExc_TypeError, where,
                          "is nested more than " + std::to_string(kDeepestNesting) + " deep");
        // a copy that holds every element, so that code run while converting one (its
        // __str__) cannot free the others
        PyObject* items = PySequence_Tuple(object);
        if (items == nullptr) return false;
        open.push_back(object);
        std::vector<Value> elements(static_cast<std::size_t>(PyTuple_GET_SIZE(items)));
        bool converted = true;
        for (std::size_t i = 0; converted && i < elements.size(); ++i)
            converted = convert(PyTuple_GET_ITEM(items, static_cast<Py_ssize_t>(i)),
                                where + "[" + std::to_string(i) + "]", open, elements[i]);
        open.pop_back();
        Py_DECREF(items);
        if (converted) value = Value::ofArray(std::move(elements));
        return converted;
    }
    PyObject* text = PyObject_Str(object);
    if (text == nullptr) return false;
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(text, &size);
    if (utf8 != nullptr) value = Value::ofString(std::string(utf8, static_cast<std::size_t>(size)));
    Py_DECREF(text);
    if (utf8 == nullptr) {
        PyErr_Clear();
        return refuse(PyExc_ValueError, where, "is a text that is not valid UTF-8");
    }
    // no host text holds one: a path would end there and name another file
    if (value.string().find('\0') != std::string::npos)
        return refuse(PyExc_ValueError, where, "holds a NUL byte (an embedded null character)");
    return true;
}

}  // namespace

bool valueOf(PyObject* object, const std::string& where, Value& value) {
    std::vector<PyObject*> open;
    return convert(object, where, open, value);
}

PyObject* pythonOf(const Value& value) {
    switch (value.type()) {
        case Value::Type::none:
            Py_RETURN_NONE;
        case Value::Type::integer:
            return PyLong_FromLong(value.asInt());
        case Value::Type::real:
            return PyFloat_FromDouble(value.asReal());
        case Value::Type::string:
            return PyUnicode_DecodeUTF8(value.string().data(),
                                        static_cast<Py_ssize_t>(value.string().size()), "replace");
        case Value::Type::array:
            break;
    }
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(value.size()));
    for (std::size_t i = 0; i < value.size(); ++i)
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), pythonOf(value.at(i)));
    return list;
}

#else

bool runPython(ScriptEditor& editor, const std::string&) {
    editor.write(LineKind::error, "Python is not available in this build of the stand-in host.");
    return false;
}

bool evaluatePython(ScriptEditor& editor, const std::string& text, Value& result) {
    result = Value();
    return runPython(editor, text);
}

bool runPythonFile(ScriptEditor& editor, const std::string&, const std::string& text,
                   const std::vector<std::string>&, int& exitStatus) {
    exitStatus = -1;
    return runPython(editor, text);
}

bool pythonInputComplete(const std::string&) {
    return true;
}

bool runPythonEntry(ScriptEditor& editor, const std::string& text, bool& exited) {
    exited = false;
    return runPython(editor, text);
}

bool pythonAvailable() {
    return false;
}

bool pythonRunning() {
    return false;
}

void interruptPython() {}

void stopPythonText() {}

void attachToRunningPython() {}

bool pythonAttached() {
    return false;
}

void addPythonModule(const char*, PythonModuleInit) {}

void setBeforeEachPythonText(void (*)()) {}

bool waitForPythonThreads(ScriptEditor&) {
    return true;
}

#endif

}  // namespace hostsim
