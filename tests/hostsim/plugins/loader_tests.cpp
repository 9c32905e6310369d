// The loader: what it accepts, what it refuses and why, and that nothing of a refused or
// unloaded library stays reachable.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host_test.h"
#include "plugins/plugin_manager.h"
#include "test_folder.h"

namespace {

// Runs loadPlugin, unloadPlugin, pluginInfo and help as MEL text and compares the outcome with the
// transcript, the journal and the plug-in manager's list of names. Refusals that differ only in
// library and cause are rows of a table behind one parameterised test; the other cases are tests
// of their own, on a fixture library or on a plug-in from BRELT_PLUGIN_DIR. Where a test checks
// exact output or an empty journal, it calls clear() after its set-up, since the lines of the
// earlier load would otherwise be part of the comparison. Tests that change the current folder put
// it back before they check anything, because that folder belongs to the whole process.
struct RefusalCase {
    const char* name;
    std::string path;
    const char* reason;  // part of the error line
    // GoogleTest finds this friend by argument-dependent lookup and uses it in its messages;
    // without it a failing case would be shown as a dump of the struct's bytes.
    friend void PrintTo(const RefusalCase& tested, std::ostream* out) { *out << tested.name; }
};

// Only joins the path and does not look for the file, which is why the MissingFile case can use it
// for a library that does not exist.
std::string fixture(const char* file) {
    return std::string(BRELT_FIXTURE_DIR) + "/" + file;
}

class LoaderRefuses : public HostTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(LoaderRefuses, WithAnErrorLineNamingTheCause) {
    const RefusalCase& c = GetParam();
    EXPECT_FALSE(run("loadPlugin \"" + c.path + "\""));
    // Prefix and cause are looked for separately because what stands between them differs by case:
    // some lines name the path first, others start with the cause.
    EXPECT_NE(transcript().find(std::string("// Error: loadPlugin: ")), std::string::npos)
        << transcript();
    EXPECT_NE(transcript().find(c.reason), std::string::npos) << transcript();
    // This matters most for InitializeFails and InitializeThrows, where the plug-in's code has
    // already run by the time the load is given up.
    EXPECT_TRUE(session().plugins().names().empty());
}

// The first strings become the names of the tests, so they must be unique and usable in an
// identifier. UnknownName has neither folder nor extension and so is answered as a name missing
// from the plug-in path, while MissingFile is answered as a missing file. The two version cases
// lie on either side of the served range: 200700 is below 200800, and 999999 is above 201200.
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
                    "initializePlugin threw: fixture failure."},
        RefusalCase{"ApiVersionTooNew", fixture("fixture_api_999999.mll"),
                    "declares host API 999999; this host serves 200800 to 201200."},
        RefusalCase{"ApiVersionTooOld", fixture("fixture_api_200700.mll"),
                    "declares host API 200700; this host serves 200800 to 201200."}),
    CaseName());

class Loader : public HostTest {};

TEST_F(Loader, RefusesALibraryOfTheOtherWordSize) {
#if defined(BRELT_OTHER_WORD_SIZE_FIXTURE)
    // The pointer size of this test program stands for the host's, as the session runs inside it:
    // 8 bytes give 64, so the fixture must be a 32-bit library, and the reverse.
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
    // The first load was by name and this one is by full path, so the refusal must come from the
    // plug-in's name and not from the text that was typed.
    EXPECT_FALSE(run("loadPlugin \"" BRELT_PLUGIN_DIR "/BreltParse_For_Maya.mll\""));
    EXPECT_EQ(transcript(),
              "// Error: loadPlugin: plug-in \"BreltParse_For_Maya\" is already loaded.\n");
    EXPECT_TRUE(journal().empty());  // initializePlugin was not called again
}

// A library cut short is refused from its headers before the system loader maps it (which
// would crash on the missing pages).
TEST_F(Loader, RefusesALibraryCutShort) {
    const std::string whole = BRELT_PLUGIN_DIR "/emberPush.mll";
    std::ifstream in(whole, std::ios::binary);
    // The empty braces are the end-of-stream iterator, so this reads the library to its last byte.
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const std::filesystem::path folder = freshTestFolder("loader");
    // The library must be longer than 16384 bytes: each size has to be a real cut, and write()
    // below takes that many bytes from the buffer. Even the 1024-byte cut is expected to hold
    // enough of the headers to tell how long the file should be.
    for (const std::size_t size :
         {std::size_t{1024}, std::size_t{4096}, std::size_t{16384}, bytes.size() / 2}) {
        const std::string cut =
            (folder / ("cut_" + std::to_string(size) + ".mll")).generic_string();
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before loadPlugin opens the file.
        std::ofstream(cut, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(size));
        clear();
        EXPECT_FALSE(run("loadPlugin \"" + cut + "\""));
        const std::string refusal = "// Error: loadPlugin: \"" + cut +
                                    "\" is not a plug-in library: it is cut short: its headers "
                                    "place data up to byte ";
        // rfind from position 0 can match only at the start, so this asks whether the transcript
        // begins with the refusal. The byte the headers point to is left out, as it depends on how
        // the library was built; the size of the cut is known and is checked next.
        EXPECT_EQ(transcript().rfind(refusal, 0), 0u) << transcript();
        EXPECT_NE(transcript().find(", but the file holds " + std::to_string(size) + " bytes.\n"),
                  std::string::npos)
            << transcript();
    }
    EXPECT_TRUE(session().plugins().names().empty());
}

// Headers placed further in than most libraries place them are read there all the same: an
// ELF library cut short whose program headers lie past its first pages, and no section table.
TEST_F(Loader, RefusesALibraryCutShortWhoseHeadersLieFurtherIn) {
    std::ifstream in(BRELT_PLUGIN_DIR "/emberPush.mll", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.compare(0, 5,
                      "\x7f"
                      "ELF\x02") != 0 ||
        bytes[5] != 1)
        GTEST_SKIP() << "the plug-ins of this build are not 64-bit little-endian ELF";
    const auto field = [&](std::size_t at, int width) {
        std::uint64_t value = 0;
        for (int i = width - 1; i >= 0; --i)
            value =
                value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
        return static_cast<std::size_t>(value);
    };
    const std::size_t table = field(32, 8), size = field(54, 2) * field(56, 2);
    const std::size_t moved = 64 * 1024;
    bytes.replace(moved, size, bytes.substr(table, size));
    for (int i = 0; i < 8; ++i) {
        bytes[32 + static_cast<std::size_t>(i)] = static_cast<char>(moved >> (8 * i));
        bytes[40 + static_cast<std::size_t>(i)] = 0;  // no section table: the segments tell
    }
    const std::string cut = (freshTestFolder("loader") / "moved.mll").generic_string();
    std::ofstream(cut, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(moved + size + 1));
    EXPECT_FALSE(run("loadPlugin \"" + cut + "\""));
    EXPECT_NE(transcript().find("is not a plug-in library: it is cut short"), std::string::npos)
        << transcript();
}

// The same file under another name is the plug-in already loaded: refused before any of its
// code runs again, so its state (the fluid tool's stored range) stays.
TEST_F(Loader, RefusesTheLoadedFileUnderAnotherName) {
    // Loaded by its own file name this would be plug-in "Swellkit", so a comparison of names alone
    // would not notice that it is the library already loaded.
    const std::filesystem::path link = freshTestFolder("loader") / "Swellkit.mll";
    std::error_code error;
    // With an error_code a failure is returned and not thrown, so a system that does not let this
    // user make links skips the test.
    std::filesystem::create_symlink(BRELT_PLUGIN_DIR "/BreltFX_Swellkit_ForMaya2010.mll", link,
                                    error);
    if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
    ASSERT_TRUE(run("loadPlugin BreltFX_Swellkit_ForMaya2010"));
    clear();
    EXPECT_FALSE(run("loadPlugin \"" + link.generic_string() + "\""));
    // The first path is the link as it was typed, the second the file the loaded plug-in came
    // from.
    EXPECT_EQ(transcript(), "// Error: loadPlugin: \"" + link.generic_string() +
                                "\" is plug-in \"BreltFX_Swellkit_ForMaya2010\", which is already "
                                "loaded from \"" BRELT_PLUGIN_DIR
                                "/BreltFX_Swellkit_ForMaya2010.mll\".\n");
    EXPECT_TRUE(journal().empty());  // initializePlugin did not run on the mapped copy
    EXPECT_EQ(session().plugins().names(),
              std::vector<std::string>{"BreltFX_Swellkit_ForMaya2010"});
}

// A file name without a folder is the file in the current folder, as checked, not a namesake
// the system loader would find on its search path.
TEST_F(Loader, AFileNameWithoutAFolderLoadsTheFileThatWasChecked) {
    const std::filesystem::path folder = freshTestFolder("loader");
    // The new name makes the result plain: "Here" in the list of names can only come from this
    // copy. The folder has to be fresh, since copy_file fails when the target exists.
    std::filesystem::copy_file(BRELT_PLUGIN_DIR "/BreltParse_For_Maya.mll", folder / "Here.mll");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    // The result is kept and checked later; an ASSERT here could leave the test with the current
    // folder still changed.
    const bool loaded = run("loadPlugin \"Here.mll\"");
    std::filesystem::current_path(before);
    EXPECT_TRUE(loaded) << transcript();
    EXPECT_EQ(session().plugins().names(), std::vector<std::string>{"Here"});
}

// help names the plug-ins that loadPlugin NAME would find, loaded or not.
TEST_F(Loader, HelpListsThePluginsInThePluginPath) {
    ASSERT_TRUE(run("loadPlugin emberPush"));
    clear();
    ASSERT_TRUE(run("help"));
    // The loaded emberPush appears twice, under its commands and in the path's list. That list is
    // matched as a whole, capitals before small letters, so a plug-in added to the folder has to
    // be added here too.
    EXPECT_NE(
        transcript().find("Commands of the plug-in emberPush:\n  emberPush\n"
                          "Plug-ins in the plug-in path (loadPlugin NAME loads one):\n"
                          "  BreltFX_Swellkit_ForMaya2010, BreltParse_For_Maya, QuorralBatch, "
                          "emberPush\n"),
        std::string::npos)
        << transcript();
}

// help NAME of a plug-in command lists its flags from the table beside the plug-in file; a
// plug-in without one is still described.
TEST_F(Loader, HelpOfAPluginCommandListsItsFlags) {
    ASSERT_TRUE(run("loadPlugin emberPush; loadPlugin QuorralBatch"));
    clear();
    ASSERT_TRUE(run("help emberPush; help KVT"));
    for (const char* line :
         {": it emits density, heat and fuel from particles into a fluid.\n"
          "  -fn, -fluidname (a fluid shape): the fluid to emit into\n",
          "  -vod, -voxelOffsetdecay (a factor): how fast the spread fades\n",
          "  -so, -submitOption (an sbatch option, repeatable): added to the submission\n"})
        EXPECT_NE(transcript().find(line), std::string::npos) << line << transcript();
    clear();
    // This fixture has no flag table beside it, so help has to fall back on a general sentence.
    ASSERT_TRUE(
        run("loadPlugin \"" + fixture("fixture_probe_201000.mll") + "\"; help probe201000"));
    EXPECT_NE(transcript().find("the plug-in reads its own flags"), std::string::npos)
        << transcript();
}

// Before its plug-in is loaded a command is described from the table beside the plug-in
// file, and help says what loads it; the interpreter's own commands are described and listed.
TEST_F(Loader, HelpKnowsCommandsNotLoadedYetAndTheInterpretersOwn) {
    ASSERT_TRUE(run("help KVT"));
    EXPECT_NE(transcript().find("KVT, a command of the plug-in QuorralBatch ("), std::string::npos)
        << transcript();
    // The text between the opening bracket above and the closing one here is not checked.
    for (const char* line : {"), not loaded (loadPlugin QuorralBatch loads it): it renders",
                             "  -so, -submitOption (an sbatch option, repeatable)"})
        EXPECT_NE(transcript().find(line), std::string::npos) << line << transcript();
    clear();
    ASSERT_TRUE(run("help whatIs; help exists; help"));
    for (const char* line : {"whatIs, a command of the interpreter: it says what a name is",
                             "exists, a command of the interpreter: it gives 1 when",
                             "Commands of the interpreter:\n  clear, exists, size, whatIs\n"})
        EXPECT_NE(transcript().find(line), std::string::npos) << line << transcript();
    clear();
    EXPECT_FALSE(run("help nosuch"));
    // Describing KVT must not have loaded QuorralBatch.
    EXPECT_EQ(session().plugins().names(), std::vector<std::string>{});
}

// "NAME.mll" not in the current folder is looked for in the plug-in path, as "NAME" is.
TEST_F(Loader, AFileNameOfThePluginPathLoadsAsItsName) {
    // An empty current folder makes sure that emberPush.mll can only be found through the plug-in
    // path.
    const std::filesystem::path folder = freshTestFolder("loader");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    const bool loaded = run("loadPlugin emberPush.mll");
    const bool missing = run("loadPlugin nosuch.mll");
    std::filesystem::current_path(before);
    EXPECT_TRUE(loaded) << transcript();
    EXPECT_FALSE(missing);
    EXPECT_EQ(session().plugins().names(), std::vector<std::string>{"emberPush"});
    // After both searches fail the line still speaks of a missing file, in contrast to the "no
    // plug-in named" answer for a bare name.
    EXPECT_NE(transcript().find("// Error: loadPlugin: no such plug-in file: \"nosuch.mll\".\n"),
              std::string::npos)
        << transcript();
}

// What a plug-in's own code throws stops in the frame: the frame's error line, a failing
// status, and nothing for the host's own ladder to catch.
TEST_F(Loader, TheFrameTurnsWhatAPluginThrowsIntoALineAndAFailure) {
    ASSERT_TRUE(run("loadPlugin \"" + fixture("fixture_frame_throws.mll") + "\""));
    const struct {
        const char* command;
        const char* shown;
    } cases[] = {
        {"frameThrows", "Failure Error : the command stopped on an exception: thrown in doIt."},
        {"frameRunsOut", "Failure Error : the command stopped on an exception: out of memory."},
        {"frameThrowsInt",
         "Failure Error : the command stopped on an exception: an exception of an unknown type."},
        {"frameThrowsWhenMade",
         "Failure Error : making the command stopped on an exception: thrown while made."},
    };
    for (const auto& c : cases) {
        clear();
        EXPECT_FALSE(run(c.command));
        // Position 0 means that the frame's line comes first, with nothing reported before it.
        EXPECT_EQ(transcript().find("// Error: " + std::string(c.shown) + "\n"), 0u)
            << transcript();
        // "threw" is the word of the host's own report, as in "doIt threw:"; its absence shows
        // that the exception did not get that far.
        EXPECT_EQ(transcript().find("threw"), std::string::npos) << transcript();
    }
    clear();
    EXPECT_FALSE(run("loadPlugin \"" + fixture("fixture_frame_load_throws.mll") + "\""));
    // The first line is the frame's and the second the host's answer to the failing status: it
    // says "failed", as for InitializeFails, and not "threw".
    EXPECT_EQ(transcript(),
              "// Error: Failure Error : loading the plug-in stopped on an exception: thrown "
              "while loading.\n"
              "// Error: loadPlugin: initializePlugin of \"fixture_frame_load_throws\" failed; "
              "the plug-in is not loaded.\n");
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
    // Asking whether a plug-in is loaded is a valid question after the unload, so it succeeds;
    // asking for its vendor is an error.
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
    // The counterpart of the ShortApiVersion case: a symbol that is too small is refused, while
    // extra bytes after the version are ignored and 201200 is still read.
    EXPECT_TRUE(run("loadPlugin \"" + fixture("fixture_padded_api_version.mll") + "\""));
    clear();
    EXPECT_TRUE(run("pluginInfo -q -apiVersion fixture_padded_api_version"));
    EXPECT_EQ(transcript(), "// Result: 201200\n");
}

TEST_F(Loader, LoadsAgainAfterAnUnload) {
    // One cycle would not show leftovers. If an unload kept the name or the command, the load of
    // the second cycle would be refused as already loaded or its command name as taken.
    for (int cycle = 0; cycle < 3; ++cycle) {
        ASSERT_TRUE(run("loadPlugin BreltParse_For_Maya"));
        ASSERT_TRUE(run("breltSecretCmd"));
        ASSERT_TRUE(run("unloadPlugin BreltParse_For_Maya"));
    }
}

TEST_F(Loader, RefusesACommandNameThatIsTaken) {
    ASSERT_TRUE(run("loadPlugin BreltParse_For_Maya"));
    // "print" belongs to the host and breltSecretCmd to the loaded plug-in; both count as taken
    // for plug-in 99, which registered neither.
    EXPECT_FALSE(session().plugins().registerCommand(99, "print", nullptr));
    EXPECT_FALSE(session().plugins().registerCommand(99, "breltSecretCmd", nullptr));
    EXPECT_FALSE(session().plugins().deregisterCommand(99, "breltSecretCmd"));  // not its own
    EXPECT_TRUE(session().isCommand("breltSecretCmd"));
}

TEST_F(Loader, AnExceptionFromACommandBecomesAFailureAndALine) {
    ASSERT_TRUE(run("loadPlugin \"" + fixture("fixture_command_throws.mll") + "\""));
    clear();
    EXPECT_FALSE(run("fixtureThrow; print \"still running\""));
    // The exception fails the text as a whole but ends only its own statement, so the print after
    // it still runs.
    EXPECT_EQ(transcript(), "// Error: fixtureThrow: doIt threw: fixture failure.\nstill running");
}

TEST_F(Loader, APluginCannotUnloadItselfWhileItsCommandRuns) {
    ASSERT_TRUE(run("loadPlugin BreltParse_For_Maya"));
    clear();
    // The text given to -m runs while breltScriptsParse is still on the call stack; unloading the
    // library there would leave the command returning into code that is gone. The refusal is an
    // error line only, and the outer command still succeeds.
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
    // Both probes stay loaded together, so one numbering shared by the whole host would answer at
    // least one of them wrongly.
    ASSERT_TRUE(run("loadPlugin \"" + fixture("fixture_probe_201000.mll") + "\"; loadPlugin \"" +
                    fixture("fixture_probe_201104.mll") + "\""));
    clear();
    EXPECT_TRUE(run("probe201000 fluidShape1; probe201104 fluidShape1; probe201104 nothing"));
    // The same node is type 893 for the 201000 probe and 894 for the 201104 probe. The last query,
    // on a name that is no node, matches neither number, so a 1 is not given to just anything.
    EXPECT_EQ(transcript(),
              "// Result: 893:1 894:0\n// Result: 893:0 894:1\n// Result: 893:0 894:0\n");
}

}  // namespace
