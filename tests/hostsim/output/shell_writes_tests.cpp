// Files the shell writes when the machine is not on its side: another session saving the same
// path at the same time, a file-size limit. Every sample of the file is a whole scene, a
// write past the limit is an error line of its statement, and nothing is left half-written.
// These run real processes, so only on POSIX systems.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "shell_process.h"
#include "test_folder.h"

namespace {

#if !defined(_WIN32)

// The names in `folder`, sorted.
std::set<std::string> namesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

std::string savesOf(const std::string& scene, const std::filesystem::path& path, int times) {
    std::string text = scene + "; file -rename \"" + path.string() + "\";";
    for (int i = 0; i < times; ++i) text += " file -s;";
    return text;
}

TEST(ShellWrites, TwoSessionsSavingOnePathEachPublishAWholeScene) {
    const std::filesystem::path folder = freshTestFolder("saves");
    const std::filesystem::path logs = freshTestFolder("saves_logs");
    const std::filesystem::path path = folder / "shared.scene";
    const std::string small = "create3DFluid 3 3 3 1 1 1", large = "create3DFluid 30 30 30 1 1 1";
    std::string whole[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(waitFor(startShell({"-c", savesOf(i == 0 ? small : large, path, 1)},
                                     logs / "reference.err")),
                  0);
        whole[i] = contents(path);
    }
    ASSERT_NE(whole[0], whole[1]);

    const pid_t first = startShell({"-c", savesOf(small, path, 300)}, logs / "first.err");
    const pid_t second = startShell({"-c", savesOf(large, path, 300)}, logs / "second.err");
    int samples = 0, torn = 0;
    for (; samples < 2000; ++samples) {
        const std::string sample = contents(path);
        if (sample != whole[0] && sample != whole[1]) ++torn;
    }
    EXPECT_EQ(waitFor(first), 0) << contents(logs / "first.err");
    EXPECT_EQ(waitFor(second), 0) << contents(logs / "second.err");
    EXPECT_EQ(torn, 0) << "of " << samples << " samples";
    EXPECT_EQ(namesIn(folder), std::set<std::string>{"shared.scene"});
}

TEST(ShellWrites, AWritePastTheFileSizeLimitIsAnErrorLineAndTheShellGoesOn) {
    const std::filesystem::path folder = freshTestFolder("limit");
    const std::filesystem::path scene = folder / "kept.scene", journal = folder / "journal.jsonl";
    std::string cloud = "particle";  // a scene too large for the limit
    for (int i = 0; i < 6000; ++i) cloud += " -p " + std::to_string(i) + ".25 1.5 2.75";
    std::string invocations = "loadPlugin BreltParse_For_Maya;";
    for (int i = 0; i < 3000; ++i) invocations += " breltScriptsParse -type 1 -isBoolean 1;";
    // (in a script of its own: the limit for the shell alone; sh counts it in 512-byte blocks)
    const std::filesystem::path script = folder / "run.sh";
    std::ofstream(script) << "ulimit -f 64\nexec \"" << BRELT_SHELL << "\" --journal \""
                          << journal.string() << "\" -c 'create3DFluid 2 2 2 1 1 1; file -rename \""
                          << scene.string() << "\"; file -s' -c '" << cloud << "; file -s'"
                          << " -c '" << invocations << "' -c 'print \"after\\n\"' > \""
                          << (folder / "out").string() << "\" 2>&1\n";
    const int status = std::system(("sh \"" + script.string() + "\"").c_str());
    std::filesystem::remove(script);
    ASSERT_TRUE(WIFEXITED(status)) << "the shell was ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string shown = contents(folder / "out");
    EXPECT_NE(shown.find("File too large; the file is as it was"), std::string::npos) << shown;
    EXPECT_NE(shown.find("cannot write the journal"), std::string::npos) << shown;
    EXPECT_NE(shown.find("after\n"), std::string::npos) << shown;
    // the small scene of the first save is the one on disk, and nothing half-written is left
    EXPECT_NE(contents(scene).find("fluid "), std::string::npos);
    EXPECT_LT(std::filesystem::file_size(scene), 64u * 512u);
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"journal.jsonl", "kept.scene", "out"}));
    std::istringstream lines(contents(journal));
    int entries = 0;
    for (std::string line; std::getline(lines, line); ++entries)
        EXPECT_TRUE(nlohmann::json::accept(line)) << line;
    EXPECT_GT(entries, 0);
    const std::string written = contents(journal);
    EXPECT_TRUE(written.empty() || written.back() == '\n');
}

#endif

}  // namespace
