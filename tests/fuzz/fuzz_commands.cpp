// Every command's flag reading through the stand-in host: the first byte picks the command,
// the rest are its words, one a line. KVT waits in virtual time and is interrupted after a
// few polls; nothing is removed or rendered for real.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_session.h"
#include "plugins/plugin_manager.h"
#include "text/number_text.h"

namespace {

hostsim::Session* session = nullptr;
int sleeps = 0;

void virtualSleep(unsigned int) {
    if (++sleeps > 8) session->requestInterrupt();
}
int noRemoval(const char*) {
    return 0;
}
double virtualNow() {
    return 5000.0 * sleeps;
}
// A report is never written: a MEL text handed to a plug-in could name any path.
int noWriting(const char*, const char*, std::size_t) {
    return 1;
}
const BreltOsOverride kVirtual = {virtualSleep, noRemoval, virtualNow, nullptr,
                                  noWriting,    nullptr,   nullptr};

const char* const kCommands[] = {"breltFluid", "KVT", "emberPush", "breltScriptsParse",
                                 "breltSecretCmd"};

hostsim::Session& host() {
    if (session == nullptr) {
        hostsim::SessionOptions options = fuzzOptions();
        options.pluginPath.push_back(BRELT_PLUGIN_DIR);
        session = new hostsim::Session(options);
        if (!session->runTopLevel(
                "loadPlugin BreltFX_Swellkit_ForMaya2010; loadPlugin QuorralBatch; "
                "loadPlugin emberPush; loadPlugin BreltParse_For_Maya")) {
            std::fputs(session->editor().transcript().c_str(), stderr);
            std::abort();  // a plug-in that does not load would leave nothing to fuzz
        }
        session->setOsOverride(&kVirtual);
        sealOff(*session);
    }
    return *session;
}

// A word as the interpreter would hand it over: a flag, a number or a string.
hostsim::mel::CallArgument argumentOf(const std::string& word) {
    hostsim::mel::CallArgument argument;
    if (word.size() > 1 && word[0] == '-' && std::isalpha(static_cast<unsigned char>(word[1]))) {
        argument.isFlag = true;
        argument.flag = word.substr(1);
    } else if (auto integer = hostsim::parseInt32(word)) {
        argument.value = hostsim::Value::ofInt(*integer);
    } else if (auto real = hostsim::parseDecimal(word)) {
        argument.value = hostsim::Value::ofReal(*real);
    } else {
        argument.value = hostsim::Value::ofString(word);
    }
    return argument;
}

}  // namespace

// The plug-ins are mapped before fuzzing starts: libFuzzer must know their coverage counters
// from the first run on.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    host();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    hostsim::Session& fuzzed = host();
    // the same small scene for every input: a fluid, a mesh and particles in and around it
    const unsigned int layout = fuzzed.scene().layout();
    fuzzed.scene() = hostsim::Scene();
    fuzzed.scene().continueLayoutAfter(layout);
    fuzzed.interpreter().globals().clear();
    fuzzed.runTopLevel(
        "create3DFluid 8 8 8 4 4 4; polyCube; "
        "particle -p 0 0 0 -p 1.9 1.9 1.9 -p 5 0 0; "
        "createNode renderGlobals -n defaultRenderGlobals");
    sleeps = 0;

    const std::string command = kCommands[data[0] % (sizeof kCommands / sizeof *kCommands)];
    std::vector<hostsim::mel::CallArgument> arguments;
    std::string word;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (std::size_t i = 0; i <= text.size() && arguments.size() < 64; ++i) {
        if (i == text.size() || text[i] == '\n') {
            // a log path stays inside the run's folder
            if (command == "KVT" && word.find('/') != std::string::npos) word = "fuzz.log";
            arguments.push_back(argumentOf(word));
            word.clear();
        } else {
            word += text[i];
        }
    }
    try {
        fuzzed.callCommand(command, arguments);
    } catch (const hostsim::mel::RunError&) {
    } catch (const hostsim::mel::ReportedFailure&) {
    }
    fuzzed.endComputation();
    return 0;
}
