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
#include "runners/python_runner.h"
#include "runners/stand_in_renderer.h"
#include "session.h"
#include "shell/line_reader.h"
#include "text/number_text.h"

namespace {

const char* const kUsage =
    "usage: hostsim [OPTION ...] [SCRIPT.mel ...] [FILE.py [ARGUMENT ...]]\n"
    "       hostsim --batch-render SCENE [--render-frame N] [--render-log PATH]\n"
    "               [--render-seconds S] [--render-fail|--render-hang|--render-stall|\n"
    "               --render-crash FRAME]\n"
    "hostsim --help describes every option.\n";

const char* const kHelp =
    "usage: hostsim [OPTION ...] [SCRIPT.mel ...] [FILE.py [ARGUMENT ...]]\n"
    "       hostsim --batch-render SCENE [RENDER OPTION ...]\n"
    "\n"
    "The stand-in host's shell. It runs each SCRIPT.mel and each -c TEXT in the order given,\n"
    "then a FILE.py as Python (sys.argv holds FILE.py and the words after it);\n"
    "with neither, it reads statements from standard input: at a terminal from a mel> prompt\n"
    "(quit, exit or Ctrl-D ends it; Ctrl-C drops the line being typed or stops what runs,\n"
    "and a second Ctrl-C within 2 s ends a call that does not stop). The exit status is 0\n"
    "when every statement succeeded, 1 otherwise, 2 for a usage error, or what quit -exitCode\n"
    "or exit gave.\n"
    "\n"
    "  -c TEXT                    run TEXT as a script\n"
    "  --python                   the prompt (or standard input) is Python, with hostcmds\n"
    "                             imported; quit(), exit() or Ctrl-D ends it\n"
    "  --journal FILE             write every request the plug-ins make of the host to FILE,\n"
    "                             one JSON object a line\n"
    "  --plugin-path DIR          look for plug-ins in DIR too (repeatable; before the\n"
    "                             shipped ../plug-ins)\n"
    "  --refuse-register NAME     refuse to register the command NAME (to try a plug-in's\n"
    "                             failure paths; repeatable)\n"
    "  --refuse-deregister NAME   refuse to deregister the command NAME (repeatable)\n"
    "  --seed N                   seed the random draws the plug-ins make\n"
    "  --virtual-time             every wait a plug-in asks for advances the session's clock\n"
    "                             at once and is journalled; renders run inside the host\n"
    "  --render-log PATH          where the stand-in renderer writes its log (default: the\n"
    "                             scene file's path with .log added)\n"
    "  --render-seconds S         how long the stand-in renderer takes a frame (default 1)\n"
    "  --render-fail FRAME[:N]    the renderer fails FRAME (an error line, then it stops)\n"
    "  --render-hang FRAME[:N]    the renderer writes nothing after FRAME's start\n"
    "  --render-stall FRAME[:N]   the renderer writes part of FRAME's log, then nothing\n"
    "  --render-crash FRAME[:N]   the renderer ends without finishing FRAME's log\n"
    "                             (N: only the first N renders of FRAME; default every one)\n"
    "  --batch-render SCENE       run as the stand-in renderer of the saved SCENE\n"
    "  --render-frame N           with --batch-render: render frame N only\n"
    "  -h, --help                 show this text\n"
    "  --version                  show the version\n";

// "FRAME" or "FRAME:TIMES" into a fault of the given kind; false when it does not read.
bool readFault(const std::string& text, hostsim::RenderFault::Kind kind,
               hostsim::RenderFault& fault) {
    const std::size_t colon = text.find(':');
    const auto frame = hostsim::parseInt32(text.substr(0, colon));
    const auto times = colon == std::string::npos ? std::optional<int>(0)
                                                  : hostsim::parseInt32(text.substr(colon + 1));
    if (!frame || !times || *times < 0) return false;
    fault = {kind, *frame, *times};
    return true;
}

struct ShellOptions {
    hostsim::SessionOptions session;
    std::string batchRenderScene;  // run as the stand-in renderer of this scene
    std::string journal;
    std::vector<std::pair<std::string, std::string>> texts;  // (source name, text), in order
    // the Python file among the texts (the last thing named) and its arguments
    std::string pythonFile;
    std::vector<std::string> pythonArguments;
    std::vector<std::string> scripts;
    bool pythonPrompt = false;  // --python: the prompt (or standard input) is Python
};

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// False (after a message) for a usage error.
bool parseOptions(int argc, char** argv, ShellOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) {
                std::cerr << "hostsim: " << option << " needs a value\n" << kUsage;
                return false;
            }
            into = argv[++i];
            return true;
        };
        std::string text;
        if (option == "--journal") {
            if (!value(options.journal)) return false;
        } else if (option == "--refuse-register") {
            if (!value(text)) return false;
            options.session.refuseRegister.push_back(text);
        } else if (option == "--refuse-deregister") {
            if (!value(text)) return false;
            options.session.refuseDeregister.push_back(text);
        } else if (option == "--plugin-path") {
            if (!value(text)) return false;
            options.session.pluginPath.push_back(text);
        } else if (option == "--seed") {
            if (!value(text)) return false;
            char* end = nullptr;
            const unsigned long seed = std::strtoul(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0' || text[0] == '-') {
                std::cerr << "hostsim: --seed needs a whole number, not " << text << "\n" << kUsage;
                return false;
            }
            std::srand(static_cast<unsigned int>(seed));
        } else if (option == "--render-log") {
            if (!value(options.session.render.logPath)) return false;
        } else if (option == "--render-seconds") {
            if (!value(text)) return false;
            const auto seconds = hostsim::parseDecimal(text);
            if (!seconds || *seconds < 0 || *seconds > 86400) {
                std::cerr << "hostsim: --render-seconds needs a time from 0 to 86400 seconds\n";
                return false;
            }
            options.session.render.secondsPerFrame = *seconds;
        } else if (option == "--virtual-time") {
            options.session.virtualTime = true;
        } else if (option.rfind("--render-", 0) == 0 &&
                   (option == "--render-fail" || option == "--render-hang" ||
                    option == "--render-stall" || option == "--render-crash")) {
            if (!value(text)) return false;
            const std::string name = option.substr(9);
            int kind = 0;
            while (name != hostsim::RenderFault::kNames[kind]) ++kind;
            hostsim::RenderFault fault;
            if (!readFault(text, static_cast<hostsim::RenderFault::Kind>(kind), fault)) {
                std::cerr << "hostsim: " << option << " needs FRAME or FRAME:TIMES, not " << text
                          << "\n"
                          << kUsage;
                return false;
            }
            options.session.render.faults.push_back(fault);
        } else if (option == "--render-frame") {
            if (!value(text)) return false;
            const auto frame = hostsim::parseInt32(text);
            if (!frame) {
                std::cerr << "hostsim: --render-frame needs a frame number, not " << text << "\n";
                return false;
            }
            options.session.render.oneFrame = true;
            options.session.render.frame = *frame;
        } else if (option == "--batch-render") {
            if (!value(options.batchRenderScene)) return false;
        } else if (option == "--python") {
            options.pythonPrompt = true;
        } else if (option == "-c") {
            if (!value(text)) return false;
            options.texts.emplace_back("", text);
        } else if (option == "-h" || option == "--help") {
            std::cout << kHelp;
            std::exit(0);
        } else if (option == "--version") {
            std::cout << "hostsim (BreltFX) " << BRELT_VERSION << "\n";
            std::exit(0);
        } else if (!option.empty() && option[0] == '-') {
            std::cerr << "hostsim: unknown option " << option << "\n" << kUsage;
            return false;
        } else {
            options.texts.emplace_back(option, "");
            options.scripts.push_back(option);
            if (endsWith(option, ".py")) {
                // a Python file takes every word after it as its own arguments
                options.pythonFile = option;
                options.pythonArguments.assign(argv + i + 1, argv + argc);
                break;
            }
        }
    }
    return true;
}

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

// Set while the prompt waits for a line: Ctrl-C then discards the line being typed.
volatile std::sig_atomic_t atPrompt = 0;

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
        if (interruptible->interruptRequested() && now - pendingSince < kSecondPressSeconds) {
            static const char kEnding[] =
                "\nhostsim: the running call does not stop at Ctrl-C; ending the session "
                "without saving anything\n";
            writeToStandardError(kEnding, sizeof kEnding - 1);
            onTermination(signal);
        }
        if (!interruptible->interruptRequested() || now - pendingSince >= kSecondPressSeconds)
            pendingSince = now;
        interruptible->requestInterrupt();
        if (hostsim::pythonRunning()) hostsim::interruptPython();
        return;
    }
    if (hostsim::pythonRunning()) {
        hostsim::interruptPython();
        return;
    }
    if (atPrompt != 0) return;  // the prompt's read ends (EINTR) and drops the line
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

// Tab at the MEL prompt: a command's name at the start of a statement, its flags after it.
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
    if (statement.compare(wordAt, 1, "-") != 0) return {};
    const std::size_t commandEnd = statement.find_first_of(" \t", commandAt);
    return hostsim::flagWordsOf(session, statement.substr(commandAt, commandEnd - commandAt));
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
    bool ok = true;
    std::string pending;
    std::string line;
    for (;;) {
        session.editor().endLine();  // the prompt starts a line of its own
        atPrompt = 1;
        const hostsim::LineReader::Got got =
            reader.read(pending.empty() ? language.prompt : language.continuation, line);
        atPrompt = 0;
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

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
    // the same bytes as everywhere else: no CR added before each line feed
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    ShellOptions options;
    if (!parseOptions(argc, argv, options)) return 2;
    for (const std::string& script : options.scripts) {
        std::error_code ignored;
        if (!options.journal.empty() &&
            (script == options.journal ||
             std::filesystem::equivalent(script, options.journal, ignored))) {
            std::cerr << "hostsim: the journal " << options.journal
                      << " is also a script to run; writing it would empty the script\n"
                      << kUsage;
            return 2;
        }
    }
    if (options.pythonPrompt && !hostsim::pythonAvailable()) {
        std::cerr << "hostsim: --python: this build of the stand-in host has no Python\n";
        return 2;
    }
    const std::filesystem::path self = selfPath(argv[0]);
    if (!options.batchRenderScene.empty())
        return hostsim::runBatchRender(options.session.render, options.session.fluidLimits,
                                       options.batchRenderScene);
    // the shipped plug-ins sit in ../plug-ins beside the shell's own folder
    options.session.pluginPath.push_back((self.parent_path().parent_path() / "plug-ins").string());
    // and the shipped scripts in ../scripts, where source finds them by name
    options.session.scriptPath.push_back((self.parent_path().parent_path() / "scripts").string());
    options.session.render.executable = self.string();
    // KVT -farm slurm renders with this shell's own renderer unless told otherwise
    const std::string taskCommand = hostsim::farmTaskCommand(options.session.render);
#if defined(_WIN32)
    if (std::getenv("BRELT_KVT_TASK_COMMAND") == nullptr)
        _putenv_s("BRELT_KVT_TASK_COMMAND", taskCommand.c_str());
#else
    setenv("BRELT_KVT_TASK_COMMAND", taskCommand.c_str(), 0);
    // and a detached sequence is followed by the kvt_follow shipped beside it
    setenv("BRELT_KVT_FOLLOW", (self.parent_path() / "kvt_follow").string().c_str(), 0);
#endif

    hostsim::Session session(options.session);
    session.useShellServices();
    interruptible = &session;
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onTermination);
#if !defined(_WIN32)
    std::signal(SIGHUP, onTermination);
    // a write past the file-size limit fails with "File too large", an error line of its
    // statement, rather than ending the session
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    session.editor().setEcho(stdout);
    session.editor().setRecording(false);
    if (!options.journal.empty() && !session.journal().open(options.journal)) {
        std::cerr << "hostsim: cannot write the journal " << options.journal << ": "
                  << std::strerror(errno) << "\n";
        return 2;
    }

    bool ok = true;
    if (options.texts.empty()) {
        if (standardInputIsATerminal()) {
            if (options.pythonPrompt) hostsim::runPython(session.editor(), "import hostcmds");
            ok = runInteractive(session, options.pythonPrompt ? kPythonPrompt : kMelPrompt);
        } else {
            std::stringstream input;
            input << std::cin.rdbuf();
            ok = options.pythonPrompt
                     ? hostsim::runPythonFile(session.editor(), "<stdin>", input.str(), {})
                     : session.runTopLevel(input.str());
        }
    }
    for (const auto& [source, text] : options.texts) {
        if (session.quitting()) break;  // quit or exit: the texts after it do not run
        if (!source.empty()) {
            std::ifstream file(source, std::ios::binary);
            if (!file) {
                session.editor().write(hostsim::LineKind::error,
                                       "cannot read the script \"" + source + "\".");
                ok = false;
                continue;
            }
            std::stringstream content;
            content << file.rdbuf();
            if (source == options.pythonFile)
                ok = hostsim::runPythonFile(session.editor(), source, content.str(),
                                            options.pythonArguments) &&
                     ok;
            else
                ok = session.runTopLevel(content.str(), source) && ok;
        } else {
            ok = session.runTopLevel(text) && ok;
        }
    }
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
