/*
 * Turns the shell's command line into a ShellOptions by way of one table, kShellOptions.
 * parseShellOptions looks a word up with optionNamed, fetches a value if the row asks for one, and
 * calls the row's apply, which stores the setting or reports on standard error and returns false.
 * Words that are not options become scripts, and a .py file ends the reading. shellHelp prints
 * from the same rows, so a new row is parsed and documented at once. Rows record settings, except
 * that --seed, --help and --version act while the line is still being read.
 */
#include "shell/shell_options.h"

#include <cstdlib>
#include <iostream>
#include <optional>

#include "text/number_text.h"

namespace hostsim {
namespace {

const char* const kHelpHead =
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
    "\n";

// Marks the options that set up the session alone (ShellOption::setsUpSession).
constexpr bool kSetsUpSession = true;

// An option that turns one of the session's switches on.
template <bool SessionOptions::*kSwitch>
bool turnOn(const std::string&, const std::string&, ShellOptions& options) {
    // The switch is a template argument, so an instance is a plain function that fits
    // ShellOption::apply, which has no room for captured state.
    options.session.*kSwitch = true;
    return true;
}

// The column where an option's help begins.
constexpr std::size_t kHelpColumn = 29;

// "FRAME" or "FRAME:TIMES" into a fault of the given kind; false when it does not read.
bool readFault(const std::string& text, RenderFault::Kind kind, RenderFault& fault) {
    // Without a colon the whole text is the frame: "12" gives frame 12 and times 0, which stands
    // for every render of it. "12:3" gives 12 and 3; "12:" fails, as the empty part after the
    // colon is no integer.
    const std::size_t colon = text.find(':');
    const auto frame = parseInt32(text.substr(0, colon));
    const auto times =
        colon == std::string::npos ? std::optional<int>(0) : parseInt32(text.substr(colon + 1));
    // The frame may be negative, the count may not. `fault` is left untouched on failure.
    if (!frame || !times || *times < 0) return false;
    fault = {kind, *frame, *times};
    return true;
}

// Serves the four fault options and tells them apart by the option word itself: "--render-hang"
// with "12:2" adds a hang for the first two renders of frame 12.
bool addFault(const std::string& option, const std::string& text, ShellOptions& options) {
    const std::string name = option.substr(9);  // after "--render-"
    // The index found in kNames is cast to RenderFault::Kind, so the two must keep the same order.
    // The search has no end test: a row may use addFault only if the rest of its name is in
    // kNames.
    int kind = 0;
    while (name != RenderFault::kNames[kind]) ++kind;
    RenderFault fault;
    if (!readFault(text, static_cast<RenderFault::Kind>(kind), fault)) {
        std::cerr << "hostsim: " << option << " needs FRAME or FRAME:TIMES, not " << text << "\n"
                  << kShellUsage;
        return false;
    }
    options.session.render.faults.push_back(fault);
    return true;
}

// Matches a whole name exactly; abbreviations and --option=value do not match. The pointer refers
// into kShellOptions, so it stays valid while the program runs.
const ShellOption* optionNamed(const std::string& word) {
    for (const ShellOption& option : kShellOptions) {
        const std::string names = option.names;
        for (std::size_t at = 0; at <= names.size();) {
            // For "-h, --help" the first pass compares positions 0 to 2, the second 4 to 10; `at`
            // then becomes 12, past the end, and the loop stops.
            const std::size_t comma = names.find(", ", at);
            const std::size_t end = comma == std::string::npos ? names.size() : comma;
            if (names.compare(at, end - at, word) == 0 && end - at == word.size()) return &option;
            at = end + 2;
        }
    }
    return nullptr;
}

// The size is tested first because the unsigned subtraction would wrap for a shorter text. Case
// counts, so FILE.PY is not taken for Python.
bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

const char* const kShellUsage =
    "usage: hostsim [OPTION ...] [SCRIPT.mel ...] [FILE.py [ARGUMENT ...]]\n"
    "       hostsim --batch-render SCENE [--render-frame N] [--render-log PATH]\n"
    "               [--render-seconds S] [--render-fail|--render-hang|--render-stall|\n"
    "               --render-crash FRAME]\n"
    "hostsim --help describes every option.\n";

// Row order is the order in --help. The vector is filled during dynamic initialization, so another
// file's static initializers cannot count on it. The lambdas must capture nothing, or they would
// not convert to `apply`.
const std::vector<ShellOption> kShellOptions = {
    {"-c", "TEXT", "run TEXT as a script",
     [](const std::string&, const std::string& text, ShellOptions& options) {
         // A -c entry has text and no source name, a script entry the reverse; sharing one list
         // keeps their order.
         options.texts.emplace_back("", text);
         return true;
     }},
    {"--python", nullptr,
     "the prompt (or standard input) is Python, with hostcmds\nimported; quit(), exit() or "
     "Ctrl-D ends it",
     [](const std::string&, const std::string&, ShellOptions& options) {
         options.pythonPrompt = true;
         return true;
     }},
    {"--journal", "FILE",
     "write every request the plug-ins make of the host to FILE,\none JSON object a line",
     [](const std::string&, const std::string& file, ShellOptions& options) {
         // The last --journal wins; the file is not opened here.
         options.journal = file;
         return true;
     }},
    {"--plugin-path", "DIR",
     "look for plug-ins in DIR too (repeatable; before the\nshipped ../plug-ins)",
     [](const std::string&, const std::string& folder, ShellOptions& options) {
         options.session.pluginPath.push_back(folder);
         return true;
     },
     kSetsUpSession},
    {"--refuse-register", "NAME",
     "refuse to register the command NAME (to try a plug-in's\nfailure paths; repeatable)",
     [](const std::string&, const std::string& name, ShellOptions& options) {
         options.session.refuseRegister.push_back(name);
         return true;
     },
     kSetsUpSession},
    {"--refuse-deregister", "NAME", "refuse to deregister the command NAME (repeatable)",
     [](const std::string&, const std::string& name, ShellOptions& options) {
         options.session.refuseDeregister.push_back(name);
         return true;
     },
     kSetsUpSession},
    {"--seed", "N", "seed the random draws the plug-ins make",
     [](const std::string&, const std::string& text, ShellOptions&) {
         // strtoul leaves `end` at the first character it did not use, so "42x" is refused. It
         // would read an empty text as 0 and wrap a negative number, hence the separate tests.
         char* end = nullptr;
         const unsigned long seed = std::strtoul(text.c_str(), &end, 10);
         if (text.empty() || *end != '\0' || text[0] == '-') {
             std::cerr << "hostsim: --seed needs a whole number, not " << text << "\n"
                       << kShellUsage;
             return false;
         }
         // Seeds the process-wide generator at once and stores nothing in `options`.
         std::srand(static_cast<unsigned int>(seed));
         return true;
     },
     kSetsUpSession},
    {"--virtual-time", nullptr,
     "every wait a plug-in asks for advances the session's clock\nat once and is journalled; "
     "renders run inside the host",
     turnOn<&SessionOptions::virtualTime>, kSetsUpSession},
    {"--virtual-time-limit", "S",
     "with --virtual-time: once the session's clock is S seconds\npast its start, a wait "
     "stops the running command as Ctrl-C\ndoes, with an error line (default: no limit)",
     [](const std::string&, const std::string& text, ShellOptions& options) {
         const auto seconds = parseDecimal(text);
         // parseDecimal turns a number too small for a double into zero, so "1e-400" is refused
         // here, as are limits over 1e12.
         if (!seconds || !(*seconds > 0) || *seconds > 1e12) {
             std::cerr << "hostsim: --virtual-time-limit needs a time above 0 seconds, not " << text
                       << "\n";
             return false;
         }
         options.session.virtualTimeLimitSeconds = *seconds;
         return true;
     },
     kSetsUpSession},
    {"--strict-flags", nullptr,
     "warn of a flag that a plug-in command's flag table does not\nhave, naming the nearest "
     "(the command runs as without it)",
     turnOn<&SessionOptions::strictFlags>, kSetsUpSession},
    {"--render-log", "PATH",
     "where the stand-in renderer writes its log (default: the\nscene file's path with .log "
     "added)",
     [](const std::string&, const std::string& path, ShellOptions& options) {
         options.session.render.logPath = path;
         return true;
     },
     kSetsUpSession},
    {"--render-seconds", "S", "how long the stand-in renderer takes a frame (default 1)",
     [](const std::string&, const std::string& text, ShellOptions& options) {
         const auto seconds = parseDecimal(text);
         if (!seconds || *seconds < 0 || *seconds > 86400) {
             std::cerr << "hostsim: --render-seconds needs a time from 0 to 86400 seconds\n";
             return false;
         }
         options.session.render.secondsPerFrame = *seconds;
         return true;
     },
     kSetsUpSession},
    {"--render-fail", "FRAME[:N]", "the renderer fails FRAME (an error line, then it stops)",
     addFault, kSetsUpSession},
    {"--render-hang", "FRAME[:N]", "the renderer writes nothing after FRAME's start", addFault,
     kSetsUpSession},
    {"--render-stall", "FRAME[:N]", "the renderer writes part of FRAME's log, then nothing",
     addFault, kSetsUpSession},
    {"--render-crash", "FRAME[:N]",
     "the renderer ends without finishing FRAME's log\n(N: only the first N renders of FRAME; "
     "default every one)",
     addFault, kSetsUpSession},
    {"--batch-render", "SCENE", "run as the stand-in renderer of the saved SCENE",
     [](const std::string&, const std::string& scene, ShellOptions& options) {
         options.batchRenderScene = scene;
         return true;
     }},
    {"--render-frame", "N", "with --batch-render: render frame N only",
     [](const std::string&, const std::string& text, ShellOptions& options) {
         const auto frame = parseInt32(text);
         if (!frame) {
             std::cerr << "hostsim: --render-frame needs a frame number, not " << text << "\n";
             return false;
         }
         // A flag of its own, since 0 and negative numbers are valid frames and `frame` alone
         // could not tell that one was chosen.
         options.session.render.oneFrame = true;
         options.session.render.frame = *frame;
         return true;
     }},
    {"-h, --help", nullptr, "show this text",
     [](const std::string&, const std::string&, ShellOptions&) {
         std::cout << shellHelp();
         // Exits during parsing, so later words are not looked at, while an error in an earlier
         // word comes first. The return is not reached but gives the lambda the bool result
         // `apply` requires.
         std::exit(0);
         return true;
     }},
    {"--version", nullptr, "show the version",
     [](const std::string&, const std::string&, ShellOptions&) {
         std::cout << "hostsim (BreltFX) " << BRELT_VERSION << "\n";
         std::exit(0);
         return true;
     }},
};

std::string shellHelp() {
    std::string text = kHelpHead;
    for (const ShellOption& option : kShellOptions) {
        std::string line = std::string("  ") + option.names;
        if (option.value != nullptr) line += std::string(" ") + option.value;
        // resize pads a short head but would cut one over 29 characters; the longest now have 26.
        line.resize(kHelpColumn, ' ');
        const std::string help = option.help;
        for (std::size_t at = 0; at < help.size();) {
            // With no newline left, find gives npos, the largest value, so min picks the end of
            // the text. An option with empty help would not be listed at all.
            const std::size_t end = std::min(help.find('\n', at), help.size());
            text += line + help.substr(at, end - at) + "\n";
            line.assign(kHelpColumn, ' ');
            at = end + 1;
        }
    }
    return text;
}

// Stops at the first error, leaving in `options` what earlier words had set.
bool parseShellOptions(int argc, char** argv, ShellOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (const ShellOption* option = optionNamed(word)) {
            std::string value;
            if (option->value != nullptr) {
                if (i + 1 >= argc) {
                    std::cerr << "hostsim: " << word << " needs a value\n" << kShellUsage;
                    return false;
                }
                // The next word is the value whatever it looks like, so "--render-frame -5" asks
                // for frame -5.
                value = argv[++i];
            }
            if (!option->apply(word, value, options)) return false;
        } else if (!word.empty() && word[0] == '-') {
            std::cerr << "hostsim: unknown option " << word << "\n" << kShellUsage;
            return false;
        } else {
            options.texts.emplace_back(word, "");
            options.scripts.push_back(word);
            if (endsWith(word, ".py")) {
                // a Python file takes every word after it as its own arguments
                options.pythonFile = word;
                // In "hostsim --seed 5 a.py --seed 6" the arguments are "--seed" and "6", and the
                // seed stays 5.
                options.pythonArguments.assign(argv + i + 1, argv + argc);
                break;
            }
        }
    }
    return true;
}

}  // namespace hostsim
