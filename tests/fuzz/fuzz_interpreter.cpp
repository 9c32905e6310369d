// The command-language interpreter on arbitrary text: a failure is an error line and a failing
// status; nothing may crash, hang or trip a sanitizer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    hostsim::Session session(fuzzOptions());
    sealOff(session);
    session.runTopLevel(std::string(reinterpret_cast<const char*>(data), size), "fuzz");
    return 0;
}
