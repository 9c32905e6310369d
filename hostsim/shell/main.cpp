// hostsim: the stand-in host's shell, a script editor on the command line.
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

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

#include "mel/syntax.h"
#include "runners/stand_in_renderer.h"
#include "session.h"
#include "text/number_text.h"

namespace {

const char* const kUsage =
    "usage: hostsim [--journal FILE] [--refuse-register NAME] [--refuse-deregister NAME]\n"
    "               [--plugin-path DIR] [--seed N] [--virtual-time] [--render-log PATH]\n"
    "               [--render-seconds S] [--render-fail|--render-hang|--render-stall|\n"
    "               --render-crash FRAME[:TIMES]] [-c TEXT] [SCRIPT.mel ...]\n"
    "       hostsim --batch-render SCENE [--render-frame N] [--render-log PATH]\n"
    "               [--render-seconds S]\n"
    "               [--render-fail|--render-hang|--render-stall|--render-crash FRAME]\n";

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
    std::vector<std::string> scripts;
};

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
        } else if (option == "-c") {
            if (!value(text)) return false;
            options.texts.emplace_back("", text);
        } else if (option == "-h" || option == "--help") {
            std::cout << kUsage;
            std::exit(0);
        } else if (!option.empty() && option[0] == '-') {
            std::cerr << "hostsim: unknown option " << option << "\n" << kUsage;
            return false;
        } else {
            options.texts.emplace_back(option, "");
            options.scripts.push_back(option);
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

// Ctrl-C interrupts a computation that asked for it (a KVT wait); otherwise it ends the shell
// as usual.
hostsim::Session* interruptible = nullptr;

// The shell ends on this signal: the renders it started end with it, and it says so.
extern "C" void onTermination(int signal) {
    if (hostsim::endRunningRenderersAtOnce() > 0) {
        static const char kEnding[] = "hostsim: ending, and the batch renders it started with it\n";
#if defined(_WIN32)
        _write(2, kEnding, sizeof kEnding - 1);
#else
        const ssize_t ignored = write(STDERR_FILENO, kEnding, sizeof kEnding - 1);
        (void)ignored;
#endif
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

extern "C" void onInterrupt(int signal) {
    if (interruptible != nullptr && interruptible->computing()) {
        interruptible->requestInterrupt();
        return;
    }
    onTermination(signal);
}

// Reads statements from a terminal: a statement left open (a bracket, a string) continues
// on the next line.
bool runInteractive(hostsim::Session& session) {
    bool ok = true;
    std::string pending;
    std::string line;
    for (;;) {
        std::cout << (pending.empty() ? "mel> " : "...> ") << std::flush;
        if (!std::getline(std::cin, line)) break;
        pending += line + "\n";
        try {
            hostsim::mel::parse(pending);
        } catch (const hostsim::mel::SyntaxError& error) {
            if (error.atEnd()) continue;
        }
        ok = session.runTopLevel(pending) && ok;
        pending.clear();
    }
    if (!pending.empty()) ok = session.runTopLevel(pending) && ok;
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
    const std::filesystem::path self = selfPath(argv[0]);
    if (!options.batchRenderScene.empty())
        return hostsim::runBatchRender(options.session.render, options.session.fluidLimits,
                                       options.batchRenderScene);
    // the shipped plug-ins sit in ../plug-ins beside the shell's own folder
    options.session.pluginPath.push_back((self.parent_path().parent_path() / "plug-ins").string());
    options.session.render.executable = self.string();
    // KVT -farm slurm renders with this shell's own renderer unless told otherwise
    const std::string taskCommand = hostsim::farmTaskCommand(options.session.render);
#if defined(_WIN32)
    if (std::getenv("BRELT_KVT_TASK_COMMAND") == nullptr)
        _putenv_s("BRELT_KVT_TASK_COMMAND", taskCommand.c_str());
#else
    setenv("BRELT_KVT_TASK_COMMAND", taskCommand.c_str(), 0);
#endif

    hostsim::Session session(options.session);
    session.useShellServices();
    interruptible = &session;
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onTermination);
#if !defined(_WIN32)
    std::signal(SIGHUP, onTermination);
#endif
    session.editor().setEcho(stdout);
    session.editor().setRecording(false);
    if (!options.journal.empty() && !session.journal().open(options.journal)) {
        std::cerr << "hostsim: cannot write the journal " << options.journal << "\n";
        return 2;
    }

    bool ok = true;
    if (options.texts.empty()) {
        if (standardInputIsATerminal()) {
            ok = runInteractive(session);
        } else {
            std::stringstream input;
            input << std::cin.rdbuf();
            ok = session.runTopLevel(input.str());
        }
    }
    for (const auto& [source, text] : options.texts) {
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
    // a journal that lost entries is a failed run too: it no longer tells what happened
    return ok && !session.journal().writeFailed() ? 0 : 1;
}
