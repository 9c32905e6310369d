// Scene files from arbitrary bytes: the reader refuses or reads them and never crashes. A file
// of well-formed UTF-8 that reads, saves and reads back to the same file. (Bytes that are not
// UTF-8 are saved as the characters of their code points, so such a file changes once.)
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "scene/scene_file.h"
#include "text/json_string.h"

namespace {

// In the folder the fuzzer runs in, which .ci/run makes for it.
const std::string kInput = "fuzz_scene_input.scene";
const std::string kSaved = "fuzz_scene_saved.scene";
const std::string kResaved = "fuzz_scene_resaved.scene";

std::string contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), {});
}

void saveOrAbort(const hostsim::Scene& scene, const hostsim::SceneSettings& settings,
                 const std::string& path) {
    std::string error;
    if (!hostsim::saveScene(scene, settings, path, error)) {
        std::fprintf(stderr, "a scene that was read does not save: %s\n", error.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::ofstream(kInput, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    hostsim::FluidLimits limits;
    limits.voxels = 1u << 16;  // each input's memory stays small
    hostsim::Scene scene;
    hostsim::SceneSettings settings;
    std::string error;
    if (!hostsim::loadScene(scene, settings, kInput, limits, error)) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::size_t pos = 0;
    std::string decoded;
    if (!hostsim::readJsonString(hostsim::jsonString(bytes), pos, decoded) || decoded != bytes)
        return 0;  // not UTF-8 throughout
    saveOrAbort(scene, settings, kSaved);
    hostsim::Scene again;
    hostsim::SceneSettings againSettings;
    if (!hostsim::loadScene(again, againSettings, kSaved, limits, error)) {
        std::fprintf(stderr, "a saved scene does not read back: %s\n", error.c_str());
        std::abort();
    }
    saveOrAbort(again, againSettings, kResaved);
    if (contents(kSaved) != contents(kResaved)) {
        std::fprintf(stderr, "a scene read back saves differently\n");
        std::abort();
    }
    return 0;
}
