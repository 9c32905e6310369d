#include <gtest/gtest.h>

#include <cmath>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "host_test.h"
#include "output/journal.h"
#include "test_folder.h"

namespace {

TEST(Journal, NumbersReadBackExactly) {
    const std::string line = hostsim::JournalEntry("emit")
                                 .singleFloat("value", 0.1f)
                                 .number("x", 1.0 / 3.0)
                                 .integer("i", -4)
                                 .boolean("b", false)
                                 .number("n", std::nan(""))
                                 .texts("args", {"-t", "1"})
                                 .line();
    EXPECT_EQ(line,
              "{\"op\":\"emit\",\"value\":0.1,\"x\":0.3333333333333333,\"i\":-4,\"b\":false,"
              "\"n\":\"nan\",\"args\":[\"-t\",\"1\"]}");
}

class JournalFile : public HostTest {
  protected:
    static std::string contents(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), {});
    }
};

// Each entry is in the file as soon as it is made: a process that ends abruptly leaves the
// journal of everything before the end.
TEST_F(JournalFile, EveryEntryIsWrittenThroughAtOnce) {
    const std::string path = (testTempFolder() / "journal_through.jsonl").generic_string();
    ASSERT_TRUE(session().journal().open(path));
    ASSERT_TRUE(run("loadPlugin BreltParse_For_Maya"));
    EXPECT_EQ(contents(path),
              "{\"op\":\"register\",\"name\":\"breltScriptsParse\",\"ok\":true}\n"
              "{\"op\":\"register\",\"name\":\"breltSecretCmd\",\"ok\":true}\n"
              "{\"op\":\"info\",\"text\":\"BreltFX - BreltScript Parser Load Success. \\n\","
              "\"via\":\"MGlobal\"}\n");
    restart();
    std::filesystem::remove(path);
}

// The host's own unloading at the end of a session comes after an entry that marks it, so
// a reader can tell it from an unload a script asked for.
TEST_F(JournalFile, TheSessionsEndIsMarkedBeforeItsUnloading) {
    const std::string path = (testTempFolder() / "journal_end.jsonl").generic_string();
    ASSERT_TRUE(session().journal().open(path));
    ASSERT_TRUE(
        run("loadPlugin BreltParse_For_Maya; loadPlugin QuorralBatch; "
            "unloadPlugin BreltParse_For_Maya"));
    const std::string before = contents(path);
    restart();
    const std::string after = contents(path).substr(before.size());
    EXPECT_EQ(after,
              "{\"op\":\"sessionEnd\",\"unloading\":[\"QuorralBatch\"]}\n"
              "{\"op\":\"deregister\",\"name\":\"KVT\",\"ok\":true}\n");
    std::filesystem::remove(path);
}

// A journal that cannot be written says so once, and the session knows it lost entries.
TEST_F(JournalFile, AWriteFailureIsAnErrorLine) {
#if defined(_WIN32)
    GTEST_SKIP() << "no /dev/full here";
#else
    ASSERT_TRUE(session().journal().open("/dev/full"));
    EXPECT_TRUE(run("loadPlugin BreltParse_For_Maya"));
    EXPECT_EQ(transcript(),
              "// Error: cannot write the journal /dev/full: No space left on device; this entry "
              "and those after it are lost.\n"
              "BreltFX - BreltScript Parser Load Success. \n\n"
              "// Result: BreltParse_For_Maya\n");
    EXPECT_TRUE(session().journal().writeFailed());
#endif
}

}  // namespace
