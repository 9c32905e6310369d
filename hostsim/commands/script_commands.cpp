// MEL that runs MEL: eval (a text) and source (a script file found on the script path).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "commands/command_sets.h"
#include "session.h"

namespace hostsim {
namespace {

// Both run at the top level, as the host does: the caller's local variables are not seen.
Value runText(Session& session, const std::string& text, const std::string& sourceName) {
    mel::RunOutcome outcome = session.executeMel(text, sourceName);
    if (!outcome.ok) throw mel::ReportedFailure();
    return outcome.last;
}

Value eval(Session& session, const CommandArguments& args) {
    args.expectPositionals(1, SIZE_MAX, "expects the text to run.");
    std::string text;
    for (const Value& part : args.positionals()) text += (text.empty() ? "" : " ") + part.text();
    return runText(session, text, "");
}

std::vector<std::string> scriptFolders(const Session& session) {
    std::vector<std::string> folders;
#if defined(_WIN32)
    const char separator = ';';
#else
    const char separator = ':';
#endif
    if (const char* path = std::getenv("HOSTSIM_SCRIPT_PATH")) {
        std::stringstream parts(path);
        std::string folder;
        while (std::getline(parts, folder, separator))
            if (!folder.empty()) folders.push_back(folder);
    }
    for (const std::string& folder : session.options().scriptPath) folders.push_back(folder);
    return folders;
}

// The file as named, else NAME.mel, in the current folder, then NAME or NAME.mel in each
// folder of the script path.
std::string findScript(const Session& session, const std::string& name) {
    namespace fs = std::filesystem;
    std::error_code error;
    for (const std::string& candidate : {name, name + ".mel"})
        if (fs::is_regular_file(candidate, error)) return candidate;
    const fs::path given(name);
    if (given.is_absolute()) return "";
    for (const std::string& folder : scriptFolders(session))
        for (const std::string& candidate : {name, name + ".mel"}) {
            const fs::path path = fs::path(folder) / candidate;
            if (fs::is_regular_file(path, error)) return path.string();
        }
    return "";
}

Value source(Session& session, const CommandArguments& args) {
    args.expectPositionals(1, 1, "expects one script file.");
    const std::string name = args.fileText(args.positionals().front(), "the script");
    const std::string path = findScript(session, name);
    if (path.empty())
        args.fail("cannot find the script \"" + name +
                  "\" (looked in the current folder and the script path: HOSTSIM_SCRIPT_PATH, "
                  "then the shipped scripts).");
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    if (!file) args.fail("cannot read the script \"" + path + "\".");
    return runText(session, content.str(), path);
}

}  // namespace

const CommandSet& scriptCommands() {
    static const CommandSet commands = {
        {"eval", {}, eval},
        {"source", {}, source},
    };
    return commands;
}

}  // namespace hostsim
