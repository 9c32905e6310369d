// The loader: what it accepts, what it refuses and why, and that nothing of a refused or
// unloaded library stays reachable.
#include <gtest/gtest.h>

#include "host_test.h"
#include "plugins/plugin_manager.h"

namespace {

struct RefusalCase {
    const char* name;
    std::string path;
    const char* reason;  // part of the error line
    friend void PrintTo(const RefusalCase& tested, std::ostream* out) { *out << tested.name; }
};

std::string fixture(const char* file) {
    return std::string(BRELT_FIXTURE_DIR) + "/" + file;
}

class LoaderRefuses : public HostTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(LoaderRefuses, WithAnErrorLineNamingTheCause) {
    const RefusalCase& c = GetParam();
    EXPECT_FALSE(run("loadPlugin \"" + c.path + "\""));
    EXPECT_NE(transcript().find(std::string("// Error: loadPlugin: ")), std::string::npos)
        << transcript();
    EXPECT_NE(transcript().find(c.reason), std::string::npos) << transcript();
    EXPECT_TRUE(session().plugins().names().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, LoaderRefuses,
    ::testing::Values(
        RefusalCase{"MissingFile", fixture("absent.mll"), "no such plug-in file"},
        RefusalCase{"UnknownName", "absentPlugin",
                    "no plug-in named \"absentPlugin\" in the plug-in path"},
        RefusalCase{"NotALibrary", fixture("not_a_library.mll"), "is not a plug-in library"},
        RefusalCase{"NoInitialize", fixture("fixture_no_initialize.mll"),
                    "exports no initializePlugin"},
        RefusalCase{"NoUninitialize", fixture("fixture_no_uninitialize.mll"),
                    "exports no uninitializePlugin"},
        RefusalCase{"NoApiVersion", fixture("fixture_no_api_version.mll"),
                    "exports no MApiVersion"},
        RefusalCase{"ShortApiVersion", fixture("fixture_short_api_version.mll"),
                    "declares no valid MApiVersion"},
        RefusalCase{
            "InitializeFails", fixture("fixture_init_fails.mll"),
            "initializePlugin of \"fixture_init_fails\" failed; the plug-in is not loaded."},
        RefusalCase{"InitializeThrows", fixture("fixture_init_throws.mll"),
                    "initializePlugin threw: fixture failure."}),
    CaseName());

class Loader : public HostTest {};

TEST_F(Loader, RefusesALibraryOfTheOtherWordSize) {
#if defined(BRELT_OTHER_WORD_SIZE_FIXTURE)
    const int host = static_cast<int>(sizeof(void*) * 8);
    const int other = host == 64 ? 32 : 64;
    EXPECT_FALSE(run("loadPlugin \"" + fixture("fixture_other_word_size.mll") + "\""));
    EXPECT_EQ(transcript(), "// Error: loadPlugin: \"" + fixture("fixture_other_word_size.mll") +
                                "\" is a " + std::to_string(other) + "-bit library; this host is " +
                                std::to_string(host) + "-bit and loads only " +
                                std::to_string(host) + "-bit plug-ins.\n");
#else
    GTEST_SKIP() << "this build cannot make a library of the other word size";
#endif
}

TEST_F(Loader, LoadsByNameFromThePluginPathAndRefusesASecondLoad) {
    ASSERT_TRUE(run("loadPlugin BreltParse_For_Maya"));
    EXPECT_EQ(session().plugins().names(), std::vector<std::string>{"BreltParse_For_Maya"});
    clear();
    EXPECT_FALSE(run("loadPlugin \"" BRELT_PLUGIN_DIR "/BreltParse_For_Maya.mll\""));
    EXPECT_EQ(transcript(),
              "// Error: loadPlugin: plug-in \"BreltParse_For_Maya\" is already loaded.\n");
    EXPECT_TRUE(journal().empty());  // initializePlugin was not called again
}

TEST_F(Loader, PluginInfoAnswersWhatThePluginDeclared) {
    ASSERT_TRUE(run("loadPlugin BreltParse_For_Maya"));
    clear();
    EXPECT_TRUE(
        run("pluginInfo -q -vendor BreltParse_For_Maya; pluginInfo -q -version "
            "BreltParse_For_Maya; pluginInfo -q -apiVersion BreltParse_For_Maya; "
            "pluginInfo -q -loaded BreltParse_For_Maya"));
    EXPECT_EQ(transcript(),
              "// Result: BreltFX - Odra\n// Result: v1.2\n// Result: 200806\n// Result: 1\n");
    clear();
    ASSERT_TRUE(run("unloadPlugin BreltParse_For_Maya"));
    EXPECT_TRUE(run("pluginInfo -q -loaded BreltParse_For_Maya"));
    EXPECT_FALSE(run("pluginInfo -q -vendor BreltParse_For_Maya"));
    EXPECT_NE(transcript().find("no plug-in named \"BreltParse_For_Maya\" is loaded."),
              std::string::npos);
}

TEST_F(Loader, UnloadedCommandsAreGoneAndUnknownNamesRefused) {
    ASSERT_TRUE(run("loadPlugin BreltParse_For_Maya; unloadPlugin BreltParse_For_Maya"));
    EXPECT_FALSE(session().isCommand("breltScriptsParse"));
    clear();
    EXPECT_FALSE(run("breltSecretCmd"));
    EXPECT_FALSE(run("unloadPlugin BreltParse_For_Maya"));
    EXPECT_EQ(transcript(),
              "// Error: line 1, column 1: Cannot find procedure \"breltSecretCmd\".\n"
              "// Error: unloadPlugin: no plug-in named \"BreltParse_For_Maya\" is loaded.\n");
}

// Found by fuzzing: clang's AddressSanitizer pads global variables, so a sanitized plug-in's
// MApiVersion symbol is larger than seven bytes.
TEST_F(Loader, AcceptsAnApiVersionFollowedByPadding) {
    EXPECT_TRUE(run("loadPlugin \"" + fixture("fixture_padded_api_version.mll") + "\""));
    clear();
    EXPECT_TRUE(run("pluginInfo -q -apiVersion fixture_padded_api_version"));
    EXPECT_EQ(transcript(), "// Result: 201200\n");
}

TEST_F(Loader, LoadsAgainAfterAnUnload) {
    for (int cycle = 0; cycle < 3; ++cycle) {
        ASSERT_TRUE(run("loadPlugin BreltParse_For_Maya"));
        ASSERT_TRUE(run("breltSecretCmd"));
        ASSERT_TRUE(run("unloadPlugin BreltParse_For_Maya"));
    }
}

TEST_F(Loader, RefusesACommandNameThatIsTaken) {
    ASSERT_TRUE(run("loadPlugin BreltParse_For_Maya"));
    EXPECT_FALSE(session().plugins().registerCommand(99, "print", nullptr));
    EXPECT_FALSE(session().plugins().registerCommand(99, "breltSecretCmd", nullptr));
    EXPECT_FALSE(session().plugins().deregisterCommand(99, "breltSecretCmd"));  // not its own
    EXPECT_TRUE(session().isCommand("breltSecretCmd"));
}

TEST_F(Loader, AnExceptionFromACommandBecomesAFailureAndALine) {
    ASSERT_TRUE(run("loadPlugin \"" + fixture("fixture_command_throws.mll") + "\""));
    clear();
    EXPECT_FALSE(run("fixtureThrow; print \"still running\""));
    EXPECT_EQ(transcript(), "// Error: fixtureThrow: doIt threw: fixture failure.\nstill running");
}

TEST_F(Loader, APluginCannotUnloadItselfWhileItsCommandRuns) {
    ASSERT_TRUE(run("loadPlugin BreltParse_For_Maya"));
    clear();
    EXPECT_TRUE(run("breltScriptsParse -t 0 -m \"unloadPlugin BreltParse_For_Maya\""));
    EXPECT_EQ(transcript(),
              "// Error: unloadPlugin: \"BreltParse_For_Maya\" cannot be unloaded "
              "while its own code is running.\n");
    EXPECT_TRUE(session().isCommand("breltScriptsParse"));
}

}  // namespace

namespace {

// Type numbers moved between host versions: each plug-in is answered in its own numbering.
TEST_F(Loader, HasFnAnswersInTheNumberingOfThePluginWhoseCommandRuns) {
    session().scene().createNode("fluidShape", "fluidShape1");
    ASSERT_TRUE(run("loadPlugin \"" + fixture("fixture_probe_201000.mll") + "\"; loadPlugin \"" +
                    fixture("fixture_probe_201104.mll") + "\""));
    clear();
    EXPECT_TRUE(run("probe201000 fluidShape1; probe201104 fluidShape1; probe201104 nothing"));
    EXPECT_EQ(transcript(),
              "// Result: 893:1 894:0\n// Result: 893:0 894:1\n// Result: 893:0 894:0\n");
}

}  // namespace
