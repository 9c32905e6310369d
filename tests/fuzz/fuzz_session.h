// A stand-in host for fuzzing: nothing an input says may touch files or libraries outside the
// run, and each input's memory stays small.
#ifndef BRELT_TESTS_FUZZ_SESSION_H
#define BRELT_TESTS_FUZZ_SESSION_H

#include <memory>
#include <string>

#include "session.h"

inline hostsim::SessionOptions fuzzOptions() {
    hostsim::SessionOptions options;
    options.fluidLimits.voxels = 1u << 16;
    return options;
}

// Commands that reach the file system or load code give a plain failure instead.
inline void sealOff(hostsim::Session& session) {
    for (const char* name : {"file", "fluidImage", "batchRender", "loadPlugin", "unloadPlugin"})
        session.addBuiltin(name, [name](hostsim::Session&, const auto&) -> hostsim::Value {
            throw hostsim::mel::RunError(std::string(name) + ": not while fuzzing.");
        });
    session.editor().setRecording(false);
    // loops may run forever and texts double: each input stays short and small
    hostsim::mel::RunLimits limits;
    limits.statements = 100000;
    limits.textBytes = 1 << 20;
    limits.arrayElements = 1 << 16;
    session.interpreter().setLimits(limits);
    session.startBatchRender = [](const std::string&, std::string& error) {
        error = "no renders while fuzzing";
        return false;
    };
}

#endif
