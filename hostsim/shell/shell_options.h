// The shell's options: one table that the parser, --help and the tests all read.
#ifndef BRELT_HOSTSIM_SHELL_SHELL_OPTIONS_H
#define BRELT_HOSTSIM_SHELL_SHELL_OPTIONS_H

#include <string>
#include <utility>
#include <vector>

#include "session.h"

namespace hostsim {

struct ShellOptions {
    SessionOptions session;
    std::string batchRenderScene;  // run as the stand-in renderer of this scene
    std::string journal;
    std::vector<std::pair<std::string, std::string>> texts;  // (source name, text), in order
    // the Python file among the texts (the last thing named) and its arguments
    std::string pythonFile;
    std::vector<std::string> pythonArguments;
    std::vector<std::string> scripts;
    bool pythonPrompt = false;  // --python: the prompt (or standard input) is Python
};

struct ShellOption {
    const char* names;  // "-c", or "-h, --help"
    const char* value;  // what it takes ("TEXT"), or nullptr for nothing
    const char* help;   // its lines in --help, '\n' between
    // Applies it; false after saying on the standard error why its value does not do.
    bool (*apply)(const std::string& option, const std::string& value, ShellOptions& options);
    // It sets up the session alone (not what the shell runs or writes): a session opened from
    // Python (the hostsim module) takes it too.
    bool setsUpSession = false;
};

extern const std::vector<ShellOption> kShellOptions;

// The short usage a usage error ends with.
extern const char* const kShellUsage;

// The whole --help text.
std::string shellHelp();

// Reads the command line; false (after a message) for a usage error.
bool parseShellOptions(int argc, char** argv, ShellOptions& options);

}  // namespace hostsim

#endif
