// hostsim: the stand-in host's shell, a script editor on the command line.
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <time.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "commands/command_help.h"
#include "mel/syntax.h"
#include "runners/plugin_environment.h"
#include "runners/python_runner.h"
#include "runners/stand_in_renderer.h"
#include "session.h"
#include "shell/line_reader.h"
#include "shell/shell_options.h"
#include "text/number_text.h"

namespace {

using hostsim::kShellUsage;
using hostsim::ShellOptions;

std::filesystem::path selfPath(const char* argv0) {
    std::error_code error;
#if defined(_WIN32)
    char name[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, name, MAX_PATH);
    if (length > 0 && length < MAX_PATH) return std::filesystem::path(std::string(name, length));
#else
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) return self;
#endif
    return std::filesystem::absolute(argv0, error);
}

bool standardInputIsATerminal() {
#if defined(_WIN32)
    return _isatty(_fileno(stdin)) != 0;
#else
    return isatty(STDIN_FILENO) != 0;
#endif
}

// The session Ctrl-C interrupts.
hostsim::Session* interruptible = nullptr;

// The shell ends on this signal: the renders it started end with it, and it says so.
void writeToStandardError(const char* text, std::size_t size);

extern "C" void onTermination(int signal) {
    if (hostsim::endRunningRenderersAtOnce() > 0) {
        static const char kEnding[] = "hostsim: ending, and the batch renders it started with it\n";
        writeToStandardError(kEnding, sizeof kEnding - 1);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// While the shell takes entries at its prompt, a Ctrl-C outside a computation does not end the
// shell: in the prompt's read (kReading) it discards the line being typed; after an entry was
// read and before it runs (kBetweenEntries) it stops that entry as it starts. One that comes as
// a computation ends, before the next prompt shows, is dropped with the next read.
constexpr std::sig_atomic_t kBetweenEntries = 1, kReading = 2;
volatile std::sig_atomic_t atPrompt = 0;
volatile std::sig_atomic_t entryInterrupted = 0;

// When the Ctrl-C that is still waiting to be taken up was pressed, in seconds.
volatile double pendingSince = 0.0;
constexpr double kSecondPressSeconds = 2.0;

double monotonicSeconds() {
#if defined(_WIN32)
    return static_cast<double>(GetTickCount64()) / 1000.0;
#else
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);  // safe in a signal handler
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
#endif
}

void writeToStandardError(const char* text, std::size_t size) {
#if defined(_WIN32)
    _write(2, text, static_cast<unsigned int>(size));
#else
    const ssize_t ignored = write(STDERR_FILENO, text, size);
    (void)ignored;
#endif
}

// Ctrl-C asks what runs to stop at its next safe point (a statement, a slice of a long
// command, a plug-in's poll) and raises KeyboardInterrupt in Python code that runs; at the
// prompt it discards the line. A second Ctrl-C within two seconds while the first is still
// not taken up means a call that does not stop: the shell ends. Outside the prompt's session
// (a script, -c) it ends the shell as usual unless a computation asked for it.
extern "C" void onInterrupt(int signal) {
    if (interruptible != nullptr && interruptible->computing()) {
        const double now = monotonicSeconds();
        if (interruptible->interruptPending() && now - pendingSince < kSecondPressSeconds) {
            static const char kEnding[] =
                "\nhostsim: the running call does not stop at Ctrl-C; ending the session "
                "without saving anything\n";
            writeToStandardError(kEnding, sizeof kEnding - 1);
            onTermination(signal);
        }
        if (!interruptible->interruptPending() || now - pendingSince >= kSecondPressSeconds)
            pendingSince = now;
        interruptible->requestInterrupt();
        if (hostsim::pythonRunning()) hostsim::interruptPython();
        return;
    }
    if (hostsim::pythonRunning()) {
        hostsim::interruptPython();
        return;
    }
    if (atPrompt == kReading) {
        hostsim::LineReader::interrupt();  // the prompt's read ends and drops the line
        return;
    }
    if (atPrompt == kBetweenEntries) {
        entryInterrupted = 1;  // pressed after Enter: the entry read stops as it starts
        return;
    }
    onTermination(signal);
}

// What a prompt reads and how: the MEL prompt and the Python prompt differ only here.
struct PromptLanguage {
    const char* prompt;
    const char* continuation;
    const char* historyName;  // in the home folder
    // Whether the lines typed so far (each ended by a line break) are a whole entry.
    bool (*whole)(const std::string& typed);
    // Runs one entry; sets `ended` when it ends the session.
    bool (*run)(hostsim::Session& session, const std::string& entry, bool& ended);
    std::vector<std::string> (*complete)(hostsim::Session& session, const std::string& before);
    const char* afterCompletion;  // after a word Tab completed
};

bool wholeMel(const std::string& typed) {
    try {
        hostsim::mel::parse(typed);
    } catch (const hostsim::mel::SyntaxError& error) {
        return !error.atEnd();  // a bracket or a block comment left open goes on
    }
    return true;
}

bool runMel(hostsim::Session& session, const std::string& entry, bool& ended) {
    const bool ok = session.runTopLevel(entry);
    ended = session.quitting();
    return ok;
}

// Python's prompt takes the lines without the last line break: a block ends at an empty line.
bool wholePython(const std::string& typed) {
    return hostsim::pythonInputComplete(typed.substr(0, typed.size() - 1));
}

bool runPythonAtPrompt(hostsim::Session& session, const std::string& entry, bool& ended) {
    bool exited = false;
    const bool ok =
        hostsim::runPythonEntry(session.editor(), entry.substr(0, entry.size() - 1), exited);
    ended = exited || session.quitting();
    return ok;
}

// The files and folders a path being typed may go on to: `word` is the path so far, after an
// opening quote if it has one; files only with `extension` (any when empty). A folder ends
// with '/', a quoted file with its closing quote.
std::vector<std::string> pathsFrom(const std::string& word, const std::string& extension) {
    const bool quoted = !word.empty() && word[0] == '"';
    const std::string path = quoted ? word.substr(1) : word;
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string opening = quoted ? "\"" : "";
    std::vector<std::string> paths;
    std::error_code unreadable;
    for (std::filesystem::directory_iterator entry(folder.empty() ? "." : folder, unreadable), end;
         !unreadable && entry != end; entry.increment(unreadable)) {
        const std::string name = entry->path().filename().string();
        std::error_code unknown;
        if (entry->is_directory(unknown))
            paths.push_back(opening + folder + name + "/");
        else if (extension.empty() || entry->path().extension() == extension)
            paths.push_back(opening + folder + name + opening);
    }
    return paths;
}

// Tab at the MEL prompt: a command's name at the start of a statement, its flags after it,
// plug-in names after loadPlugin and unloadPlugin, scripts after source.
std::vector<std::string> completeMel(hostsim::Session& session, const std::string& before) {
    const std::size_t statementStart = before.find_last_of(";{}`(");
    const std::string statement =
        before.substr(statementStart == std::string::npos ? 0 : statementStart + 1);
    const std::size_t wordAt = hostsim::LineReader::wordStart(statement);
    const std::size_t commandAt = statement.find_first_not_of(" \t");
    if (commandAt == std::string::npos || commandAt >= wordAt) {
        std::vector<std::string> names = session.commandNames();
        for (const std::vector<std::string>& more :
             {session.interpreter().procedureNames(), hostsim::mel::Interpreter::ownCommands()})
            names.insert(names.end(), more.begin(), more.end());
        return names;
    }
    const std::size_t commandEnd = statement.find_first_of(" \t", commandAt);
    const std::string command = statement.substr(commandAt, commandEnd - commandAt);
    const std::string word = statement.substr(wordAt);
    if (word.compare(0, 1, "-") == 0) return hostsim::flagWordsOf(session, command);
    const bool aPath = word.find('/') != std::string::npos;
    if (command == "loadPlugin")
        return aPath ? pathsFrom(word, ".mll") : session.plugins().available();
    if (command == "unloadPlugin") return session.plugins().names();
    if (command == "source") return pathsFrom(word, ".mel");
    return {};
}

// Tab at the Python prompt: the commands of hostcmds.
std::vector<std::string> completePython(hostsim::Session& session, const std::string& before) {
    const std::string word = before.substr(hostsim::LineReader::wordStart(before));
    const std::string module = "hostcmds.";
    std::vector<std::string> names;
    if (word.compare(0, module.size(), module) != 0) return names;
    for (const std::string& name : session.commandNames()) names.push_back(module + name);
    return names;
}

const PromptLanguage kMelPrompt = {"mel> ",     "...> ", ".hostsim_history", wholeMel, runMel,
                                   completeMel, " "};
const PromptLanguage kPythonPrompt = {
    ">>> ", "... ", ".hostsim_python_history", wholePython, runPythonAtPrompt, completePython, "("};

std::string historyFile(const PromptLanguage& language) {
    const char* home = std::getenv("HOME");
    return home != nullptr && *home != '\0' ? std::string(home) + "/" + language.historyName : "";
}

// Reads entries from a terminal: an entry left open continues on the next line; Ctrl-C drops
// what was typed or stops what runs; quit, exit or Ctrl-D ends it.
bool runInteractive(hostsim::Session& session, const PromptLanguage& language) {
    hostsim::LineReader reader(historyFile(language));
    reader.setCompleter(
        [&session, &language](const std::string& before) {
            return language.complete(session, before);
        },
        language.afterCompletion);
#if !defined(_WIN32)
    // without SA_RESTART, so that Ctrl-C ends the prompt's read instead of resuming it
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
#endif
    struct AtPrompt {
        AtPrompt() { atPrompt = kBetweenEntries; }
        ~AtPrompt() { atPrompt = 0; }
    } const takingEntries;
    bool ok = true;
    std::string pending;
    std::string line;
    for (;;) {
        session.editor().endLine();  // the prompt starts a line of its own
        entryInterrupted = 0;
        atPrompt = kReading;
        const hostsim::LineReader::Got got =
            reader.read(pending.empty() ? language.prompt : language.continuation, line);
        atPrompt = kBetweenEntries;
        if (got == hostsim::LineReader::Got::interrupted) {
            std::fputs("\n", stdout);
            pending.clear();
            continue;
        }
        if (got == hostsim::LineReader::Got::end) break;
        if (pending.empty() && line.find_first_not_of(" \t") == std::string::npos) continue;
        pending += line + "\n";
        if (!language.whole(pending)) continue;
        reader.remember(pending);
        // the whole entry is one computation: Ctrl-C stops it and gives back the prompt
        bool ended = false;
        session.beginComputation();
        if (entryInterrupted) session.requestInterrupt();
        ok = language.run(session, pending, ended) && ok;
        session.endComputation();
        pending.clear();
        if (ended) return ok;
    }
    bool ended = false;
    if (!pending.empty()) ok = language.run(session, pending, ended) && ok;
    std::cout << "\n";
    return ok;
}

// A journal that is also a script to run would be emptied by writing it; --python needs a
// build with Python. Each said as the shell's usage error.
bool optionsFit(const ShellOptions& options) {
    for (const std::string& script : options.scripts) {
        std::error_code ignored;
        if (!options.journal.empty() &&
            (script == options.journal ||
             std::filesystem::equivalent(script, options.journal, ignored))) {
            std::cerr << "hostsim: the journal " << options.journal
                      << " is also a script to run; writing it would empty the script\n"
                      << kShellUsage;
            return false;
        }
    }
    if (options.pythonPrompt && !hostsim::pythonAvailable()) {
        std::cerr << "hostsim: --python: this build of the stand-in host has no Python\n";
        return false;
    }
    return true;
}

// What ships beside the shell `self`: the plug-ins in ../plug-ins, the scripts in ../scripts
// (where source finds them by name), its own renderer, and the plug-ins' environment.
void useShippedParts(ShellOptions& options, const std::filesystem::path& self) {
    const std::filesystem::path home = self.parent_path().parent_path();
    options.session.pluginPath.push_back((home / "plug-ins").string());
    options.session.scriptPath.push_back((home / "scripts").string());
    options.session.render.executable = self.string();
    // KVT -farm slurm renders with this shell's own renderer, and a detached sequence is
    // followed by the kvt_follow beside it, unless the environment names others
    hostsim::setPluginEnvironment(options.session.render, self.parent_path());
}

void catchSignals(hostsim::Session& session) {
    interruptible = &session;
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onTermination);
#if !defined(_WIN32)
    std::signal(SIGHUP, onTermination);
    // a write past the file-size limit fails with "File too large", an error line of its
    // statement, rather than ending the session
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

// With no texts given: the prompt at a terminal, else standard input read whole and run.
bool runStandardInput(hostsim::Session& session, const ShellOptions& options) {
    if (standardInputIsATerminal()) {
        if (options.pythonPrompt) hostsim::runPython(session.editor(), "import hostcmds");
        return runInteractive(session, options.pythonPrompt ? kPythonPrompt : kMelPrompt);
    }
    std::stringstream input;
    input << std::cin.rdbuf();
    int exitStatus = -1;
    const bool ok = options.pythonPrompt ? hostsim::runPythonFile(session.editor(), "<stdin>",
                                                                  input.str(), {}, exitStatus)
                                         : session.runTopLevel(input.str());
    if (exitStatus >= 0) session.requestQuit(exitStatus);
    return ok;
}

// One script file: MEL, or the --python file with its arguments.
bool runScriptFile(hostsim::Session& session, const ShellOptions& options,
                   const std::string& source) {
    std::ifstream file(source, std::ios::binary);
    if (!file) {
        session.editor().write(hostsim::LineKind::error, "cannot read the script \"" + source +
                                                             "\": " + std::strerror(errno) + ".");
        return false;
    }
    std::stringstream content;
    content << file.rdbuf();
    if (source != options.pythonFile) return session.runTopLevel(content.str(), source);
    int exitStatus = -1;  // sys.exit, quit() or exit() in the file
    const bool ok = hostsim::runPythonFile(session.editor(), source, content.str(),
                                           options.pythonArguments, exitStatus);
    if (exitStatus >= 0) session.requestQuit(exitStatus);
    return ok;
}

// The texts and scripts given, in order, until one quits.
bool runTexts(hostsim::Session& session, const ShellOptions& options) {
    bool ok = true;
    for (const auto& [source, text] : options.texts) {
        if (session.quitting()) break;  // quit or exit: the texts after it do not run
        ok = (source.empty() ? session.runTopLevel(text)
                             : runScriptFile(session, options, source)) &&
             ok;
    }
    return ok;
}

// The shell's exit status once its texts have run, after Python's threads and the renderers
// still running have ended.
int endSession(hostsim::Session& session, bool ok) {
    // Python's threads that are not daemons finish first, as under python3
    if (!hostsim::waitForPythonThreads(session.editor())) ok = false;
    // Plug-ins still loaded are unloaded as the session ends; that is not part of the output.
    session.editor().setEcho(nullptr);
    interruptible = nullptr;
    if (const int ended = hostsim::endRunningRenderers())
        std::cerr << "hostsim: ended " << ended << " batch render" << (ended == 1 ? "" : "s")
                  << " still running as the shell ended\n";
    if (session.quitting() && session.quitStatus() >= 0) return session.quitStatus();
    // a journal that lost entries is a failed run too: it no longer tells what happened
    return ok && !session.journal().writeFailed() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
    // the same bytes as everywhere else: no CR added before each line feed
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    ShellOptions options;
    if (!hostsim::parseShellOptions(argc, argv, options) || !optionsFit(options)) return 2;
    const std::filesystem::path self = selfPath(argv[0]);
    if (!options.batchRenderScene.empty())
        return hostsim::runBatchRender(options.session.render, options.session.fluidLimits,
                                       options.batchRenderScene);
    useShippedParts(options, self);

    hostsim::Session session(options.session);
    session.useShellServices();
    catchSignals(session);
    session.editor().setEcho(stdout);
    session.editor().setRecording(false);
    if (!options.journal.empty() && !session.journal().open(options.journal)) {
        std::cerr << "hostsim: cannot write the journal " << options.journal << ": "
                  << std::strerror(errno) << "\n";
        return 2;
    }
    bool ok = options.texts.empty() ? runStandardInput(session, options) : true;
    ok = runTexts(session, options) && ok;
    return endSession(session, ok);
}
