// Scene files: what is saved comes back whole, and a broken file is refused with where and
// why, leaving the open scene as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#endif

#include "host_test.h"
#include "scene/scene_file.h"
#include "test_folder.h"

namespace {

using hostsim::FluidData;
using hostsim::Node;
using hostsim::Scene;
using hostsim::SceneSettings;
using hostsim::Value;

// A file of this test's own in the test folder, with forward slashes: the path also goes into
// MEL string literals, where a backslash escapes.
std::string testFile(const char* extension) {
    // The suite's name is not part of the file name, so two tests with the same name and extension
    // would share one file. Keep test names distinct across the suites here.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // A slash left in would name a subfolder: "Test/Case" becomes "Test_Case", one file directly
    // in the test folder.
    std::replace(name.begin(), name.end(), '/', '_');  // a parameterized case's name
    return (testTempFolder() / ("scene_file_" + name + extension)).generic_string();
}

// Lists the scene's nodes in the order match gives their ids. The pointers refer to nodes the
// scene holds, so use them only while that scene lives and keeps those nodes.
std::vector<const Node*> nodesOf(Scene& scene) {
    std::vector<const Node*> nodes;
    for (unsigned int id : scene.match("*", true)) nodes.push_back(scene.find(id));
    return nodes;
}

// Everything a scene holds, compared field by field (not through the writer).
void expectSameScene(Scene& saved, Scene& loaded) {
    EXPECT_EQ(loaded.currentTime(), saved.currentTime());
    // Nodes are paired by their place in the two lists, not by name, so a scene that came back
    // with the same nodes in another order fails here too.
    const std::vector<const Node*> a = nodesOf(saved), b = nodesOf(loaded);
    // A size mismatch stops the comparison before b[n] could reach past the end. ASSERT leaves
    // only this function: the test that called it carries on with its own checks.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t n = 0; n < a.size(); ++n) {
        SCOPED_TRACE(a[n]->name);
        EXPECT_EQ(b[n]->name, a[n]->name);
        EXPECT_EQ(b[n]->type, a[n]->type);
        EXPECT_EQ(loaded.path(*b[n]), saved.path(*a[n]));
        // Equal counts, together with a lookup of each saved name below, prove that both nodes
        // have the same attribute names. A name missing from the loaded node makes at() throw,
        // which also fails the test.
        ASSERT_EQ(b[n]->attributes.size(), a[n]->attributes.size());
        for (const auto& [attribute, value] : a[n]->attributes) {
            const Value& read = b[n]->attributes.at(attribute);
            // The type is checked as well as the text, because the string "42" and the whole
            // number 42 could read the same. Comparing text also lets a NaN match itself, which ==
            // on the numbers would not.
            EXPECT_EQ(read.type(), value.type()) << attribute;
            EXPECT_EQ(read.text(), value.text()) << attribute;  // shortest exact text of reals
        }
        // Both nodes must agree on having a fluid before either pointer is followed; the particles
        // below are guarded the same way.
        ASSERT_EQ(b[n]->fluid != nullptr, a[n]->fluid != nullptr);
        if (a[n]->fluid) {
            const FluidData &x = *a[n]->fluid, &y = *b[n]->fluid;
            EXPECT_EQ(y.resolution, x.resolution);
            EXPECT_EQ(y.dimensions, x.dimensions);
            EXPECT_EQ(y.centre, x.centre);
            ASSERT_EQ(y.voxels.size(), x.voxels.size());
            for (std::size_t v = 0; v < x.voxels.size(); ++v) {
                // Voxel values are compared exactly, with no tolerance: the written text must
                // bring back the same float.
                EXPECT_EQ(y.voxels[v].density, x.voxels[v].density) << v;
                EXPECT_EQ(y.voxels[v].temperature, x.voxels[v].temperature) << v;
                EXPECT_EQ(y.voxels[v].fuel, x.voxels[v].fuel) << v;
            }
        }
        ASSERT_EQ(b[n]->particles != nullptr, a[n]->particles != nullptr);
        if (a[n]->particles) {
            EXPECT_EQ(b[n]->particles->positions, a[n]->particles->positions);
        }
    }
}

// Fills the scene with a fluid, particles, a mesh, an expression and render globals, shapes under
// their transforms, with values chosen to be hard to write as text and read back.
void everyNodeKind(Scene& scene) {
    Node& transform = scene.createNode("transform", "fluid1");
    Node& shape = scene.createNode("fluidShape", "fluidShape1", transform.id);
    shape.fluid = std::make_unique<FluidData>();
    FluidData& fluid = *shape.fluid;
    // The three sizes differ, so a reader or writer that swapped axes would be caught. They make 3
    // * 2 * 4 = 24 voxels, and the voxel list must have that size before index() is used to fill
    // it.
    fluid.resolution = {3, 2, 4};
    // One third has no finite decimal form, so it comes back equal only if enough digits are
    // written.
    fluid.dimensions = {1.5, 2.0, 1.0 / 3.0};
    fluid.centre = {0.5, -1.0, 1e-3};
    fluid.voxels.assign(3 * 2 * 4, hostsim::Voxel());
    // Three of the 24 voxels are set, among them the first corner and the far corner (2, 1, 3),
    // the highest index on each axis. The others keep their default values and must come back so
    // too.
    fluid.voxels[fluid.index(0, 0, 0)] = {0.1f, 0.0f, 0.0f};
    fluid.voxels[fluid.index(2, 1, 3)] = {-2.5f, 1e-40f, 3.4028235e38f};  // a denormal heat
    fluid.voxels[fluid.index(1, 0, 2)] = {0.0f, 0.0f, 7.0f};
    Node& particles = scene.createNode("transform", "particle1");
    // Positions of 1e300 and -1e-300 lie outside the range of a float, so passing them through
    // single precision anywhere would lose them.
    scene.createNode("particle", "particleShape1", particles.id).particles =
        std::make_unique<hostsim::ParticleData>(
            hostsim::ParticleData{{{1.0 / 3.0, -0.0, 2.0}, {1e300, -1e-300, 0.5}}});
    Node& mesh = scene.createNode("transform", "pCube1");
    scene.createNode("mesh", "pCubeShape1", mesh.id);
    Node& expression = scene.createNode("expression", "bFluidRTnode");
    // The text spans two lines, while scene files are read as records on numbered lines, so its
    // line breaks must not end the record.
    expression.attributes["expression"] = Value::ofString("float $t;\n$t = `currentTime -q`;\n");
    expression.attributes["object"] = Value::ofString("");
    Node& globals = scene.createNode("renderGlobals", "defaultRenderGlobals");
    globals.attributes["startFrame"] = Value::ofInt(-3);
    globals.attributes["endFrame"] = Value::ofInt(12345);
    scene.setCurrentTime(12.5);
}

void attributesOfEveryType(Scene& scene) {
    Node& node = scene.createNode("transform", "values");
    // The two ends of the int range; one beyond the upper end is refused, as the
    // WholeNumberBeyond32Bits case below shows.
    node.attributes["intMin"] = Value::ofInt(std::numeric_limits<int>::min());
    node.attributes["intMax"] = Value::ofInt(std::numeric_limits<int>::max());
    node.attributes["third"] = Value::ofReal(1.0 / 3.0);
    // The smallest positive double, a denormal: a reader that treats underflow as an error or
    // rounds to zero would fail here.
    node.attributes["tiny"] = Value::ofReal(5e-324);
    node.attributes["notANumber"] = Value::ofReal(std::nan(""));
    node.attributes["infinite"] = Value::ofReal(-HUGE_VAL);
    node.attributes["empty"] = Value::ofString("");
    node.attributes["marks"] = Value::ofString("\"quoted\" \\ back\tand\nnew line");
    node.attributes["unicode"] = Value::ofString("caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80");
    node.attributes["looksLikeANumber"] = Value::ofString("42");
}

// Names with characters that have a meaning in the file itself: spaces that part fields, quotes,
// backslashes and line breaks.
void strangeNames(Scene& scene) {
    Node& spaced = scene.createNode("transform", "with space");
    // As the child of "with space", this node also makes the file name a parent whose name holds a
    // space.
    scene.createNode("transform", "quote\"d back\\slash", spaced.id);
    scene.createNode("transform", "ns:inner:leaf");
    scene.createNode("transform", "caf\xc3\xa9");
    Node& odd = scene.createNode("transform", "tab\tand\nnew line");
    odd.attributes["with \"odd\" name"] = Value::ofInt(1);
}

// One scene to save and load. build is a plain function pointer, so a lambda given for it must
// capture nothing.
struct RoundTripCase {
    const char* name;
    void (*build)(Scene&);
    // GoogleTest finds this by its name and shows the case's name in its messages instead of the
    // struct's raw bytes.
    friend void PrintTo(const RoundTripCase& tested, std::ostream* out) { *out << tested.name; }
};

class SceneFileRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Saves a built scene and loads it into a fresh one, so whatever matches must have come through
// the file. The start and end of playback differ, so swapping them would show.
TEST_P(SceneFileRoundTrip, GivesBackEverythingSaved) {
    Scene saved;
    GetParam().build(saved);
    const SceneSettings settings{-3.5, 1e6};
    const std::string path = testFile(".scene");
    std::string error;
    ASSERT_TRUE(hostsim::saveScene(saved, settings, path, error)) << error;
    Scene loaded;
    SceneSettings read;
    ASSERT_TRUE(hostsim::loadScene(loaded, read, path, hostsim::FluidLimits{}, error)) << error;
    expectSameScene(saved, loaded);
    EXPECT_EQ(read.playbackStart, settings.playbackStart);
    EXPECT_EQ(read.playbackEnd, settings.playbackEnd);
    // Reached only if both the save and the load succeeded; after a failed ASSERT the file stays
    // behind and can be looked at.
    std::filesystem::remove(path);
}

INSTANTIATE_TEST_SUITE_P(Scenes, SceneFileRoundTrip,
                         ::testing::Values(RoundTripCase{"Empty", [](Scene&) {}},
                                           RoundTripCase{"EveryNodeKind", everyNodeKind},
                                           RoundTripCase{"AttributesOfEveryType",
                                                         attributesOfEveryType},
                                           RoundTripCase{"StrangeNames", strangeNames}),
                         CaseName());

struct BrokenCase {
    const char* name;
    const char* content;  // after the header line, unless it starts with '!'
    const char* reason;   // what follows "PATH, "
    friend void PrintTo(const BrokenCase& tested, std::ostream* out) { *out << tested.name; }
};

class SceneFileBroken : public ::testing::TestWithParam<BrokenCase> {};

// Loads the broken file into a scene that already has a node, a time and playback settings, then
// checks that none of them changed.
TEST_P(SceneFileBroken, IsRefusedWithItsLineAndTheSceneStays) {
    const BrokenCase& c = GetParam();
    const std::string path = testFile(".scene");
    {
        // The inner block closes the file, so its text is written out before loadScene reads it.
        // Binary mode keeps the line ends as given on each system.
        std::ofstream file(path, std::ios::binary);
        file << (c.content[0] == '!' ? c.content + 1
                                     : std::string("hostsim-scene 1\n") + c.content);
    }
    Scene scene;
    scene.createNode("transform", "keep").attributes["a"] = Value::ofInt(7);
    scene.setCurrentTime(3.0);
    SceneSettings settings{2.0, 9.0};
    std::string error;
    EXPECT_FALSE(hostsim::loadScene(scene, settings, path, hostsim::FluidLimits{}, error));
    EXPECT_EQ(error, path + ", " + c.reason);
    ASSERT_EQ(nodesOf(scene).size(), 1u);
    EXPECT_EQ(scene.findByName("keep")->attributes.at("a").asInt(), 7);
    EXPECT_EQ(scene.currentTime(), 3.0);
    EXPECT_EQ(settings.playbackStart, 2.0);
    EXPECT_EQ(settings.playbackEnd, 9.0);
    std::filesystem::remove(path);
}

constexpr const char* kFluidNode = "node \"fluidShape\" \"f\" \"\"\n";

// Several cases sit just past a bound: 2147483648 is one more than the largest int, 1025 is one
// more than the longest axis, and y = 2 lies outside a fluid whose y runs from 0 to 1. With 1024
// 1024 128 each axis is accepted, but the product, 134217728 voxels, is beyond the limit. A bad
// escape or a lone surrogate spoils the quoted name, so it is reported as a node lacking its
// fields.
INSTANTIATE_TEST_SUITE_P(
    Files, SceneFileBroken,
    ::testing::Values(
        BrokenCase{"Empty", "!", "line 0: the file is empty"},
        BrokenCase{"OtherHeader", "!hostsim-scene 2\n", "line 1: not a hostsim scene file"},
        BrokenCase{"UnknownRecord", "camera \"c\"\n", "line 2: unknown record \"camera\""},
        BrokenCase{"TimeNotANumber", "time soon\n", "line 2: a time is expected"},
        BrokenCase{"NodeWithoutParent", "node \"transform\" \"a\"\n",
                   "line 2: a node needs a type, a name and a parent"},
        BrokenCase{"UnknownEscape", "node \"transform\" \"a\\x\" \"\"\n",
                   "line 2: a node needs a type, a name and a parent"},
        BrokenCase{"LoneSurrogate", "node \"transform\" \"\\ud800\" \"\"\n",
                   "line 2: a node needs a type, a name and a parent"},
        BrokenCase{"UnknownParent", "node \"mesh\" \"m\" \"nobody\"\n",
                   "line 2: unknown parent nobody"},
        BrokenCase{"SecondNodeOfAName", "node \"transform\" \"a\" \"\"\nnode \"mesh\" \"a\" \"\"\n",
                   "line 3: a second node named a"},
        BrokenCase{"AttributeOfNoNode", "attr \"a\" \"x\" i 1\n",
                   "line 2: an attribute of an unknown node a"},
        BrokenCase{"UnknownValueKind", "node \"transform\" \"a\" \"\"\nattr \"a\" \"x\" q 1\n",
                   "line 3: a bad attribute value"},
        BrokenCase{"WholeNumberBeyond32Bits",
                   "node \"transform\" \"a\" \"\"\nattr \"a\" \"x\" i 2147483648\n",
                   "line 3: a bad whole number"},
        BrokenCase{"FluidOfNoNode", "fluid \"f\" 1 1 1 1 1 1 0 0 0\n",
                   "line 2: a fluid of an unknown node f"},
        BrokenCase{"ResolutionZero",
                   "node \"fluidShape\" \"f\" \"\"\nfluid \"f\" 0 1 1 1 1 1 0 0 0\n",
                   "line 3: a bad resolution"},
        BrokenCase{"ResolutionBeyondAnAxis",
                   "node \"fluidShape\" \"f\" \"\"\nfluid \"f\" 1025 1 1 1 1 1 0 0 0\n",
                   "line 3: a bad resolution"},
        BrokenCase{"VoxelsBeyondTheLimit",
                   "node \"fluidShape\" \"f\" \"\"\nfluid \"f\" 1024 1024 128 1 1 1 0 0 0\n",
                   "line 3: a fluid beyond the host's limit"},
        BrokenCase{"VoxelOfNoFluid", "node \"fluidShape\" \"f\" \"\"\nvoxel \"f\" 0 0 0 1 1 1\n",
                   "line 3: a voxel of no fluid"},
        BrokenCase{"VoxelOutsideItsFluid",
                   "node \"fluidShape\" \"f\" \"\"\nfluid \"f\" 2 2 2 1 1 1 0 0 0\n"
                   "voxel \"f\" 0 2 0 1 1 1\n",
                   "line 4: a voxel outside its fluid"},
        BrokenCase{"PositionOfNoNode", "position \"p\" 0 0 0\n",
                   "line 2: a position of an unknown node p"}),
    CaseName());

// The file cannot be opened, so no line is to blame and the reason names the path alone.
TEST(SceneFile, AMissingFileIsRefused) {
    Scene scene;
    SceneSettings settings;
    std::string error;
    const std::string path = testFile(".missing");
    EXPECT_FALSE(hostsim::loadScene(scene, settings, path, hostsim::FluidLimits{}, error));
    EXPECT_EQ(error, "cannot read " + path);
}

// A save that cannot be completed (the disk full, here a file size limit) leaves the earlier
// file whole, says why, and leaves nothing behind.
TEST(SceneFile, AFailedSaveKeepsTheEarlierFile) {
#if defined(_WIN32)
    GTEST_SKIP() << "file size limits are a POSIX facility";
#else
    const std::filesystem::path folder = freshTestFolder("scene_file");
    const std::string path = (folder / "saved.scene").generic_string();
    Scene good;
    good.createNode("transform", "good");
    std::string error;
    ASSERT_TRUE(hostsim::saveScene(good, SceneSettings{}, path, error)) << error;
    std::ifstream before(path, std::ios::binary);
    // The empty braces make the end-of-stream iterator, so kept holds the whole file byte for
    // byte.
    const std::string kept((std::istreambuf_iterator<char>(before)), {});
    before.close();

    Scene large;
    Node& shape = large.createNode("fluidShape", "fluidShape1");
    shape.fluid = std::make_unique<FluidData>();
    shape.fluid->resolution = {16, 16, 16};
    // 4096 voxels against a limit of 16384 bytes leaves 4 bytes for each, too few for three values
    // written as text, so the save must run into the limit.
    shape.fluid->voxels.assign(16 * 16 * 16, hostsim::Voxel{1.5f, 2.5f, 3.5f});
    rlimit original{};
    getrlimit(RLIMIT_FSIZE, &original);
    // The signal's default action would end the test process, so it must be ignored before the
    // limit is lowered.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead
    rlimit small = original;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    small.rlim_cur = 16 * 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool saved = hostsim::saveScene(large, SceneSettings{}, path, error);
    // The limit holds for the whole process, so it is put back before any check: a failing check
    // may write output, and later tests write files of their own.
    setrlimit(RLIMIT_FSIZE, &original);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(error,
              "writing " + path + " failed: " + std::strerror(EFBIG) + "; the file is as it was");
    std::ifstream after(path, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), {}), kept);
    EXPECT_TRUE(temporaryFilesIn(folder).empty());
    std::filesystem::remove(path);
#endif
}

#if !defined(_WIN32)
// "file -s" onto a path that is not a file refuses with the reason and leaves it as it was;
// a scene name as long as the file system allows saves.
class SceneSaveTargets : public HostTest {};

// Saves to a FIFO, which must be refused, then to a very long name, which must work.
TEST_F(SceneSaveTargets, APipeIsLeftAsItWasAndALongNameSaves) {
    const std::filesystem::path folder = freshTestFolder("scene_save");
    const std::string pipe = (folder / "shot.scene").generic_string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Opening a FIFO for writing normally waits until a reader opens it, and there is none here. A
    // save that opened the path before looking at its kind could hang this test.
    EXPECT_FALSE(run("file -rename \"" + pipe + "\"; file -s"));
    EXPECT_NE(transcript().find("cannot write " + pipe +
                                ": it is a FIFO, not a file; it is left as it was"),
              std::string::npos)
        << transcript();
    EXPECT_EQ(std::filesystem::status(pipe).type(), std::filesystem::file_type::fifo);

    // The name is 244 + 6 = 250 characters long. Common file systems allow 255 bytes, so a
    // temporary name made by adding more than 5 to it would be too long.
    const std::string longName = (folder / (std::string(244, 's') + ".scene")).generic_string();
    clear();
    EXPECT_TRUE(run("file -rename \"" + longName + "\"; file -s")) << transcript();
    EXPECT_TRUE(std::filesystem::is_regular_file(longName));
}
#endif

// The session's fluid limits hold for scene files too: a file the default limits accept is
// refused by a session with smaller ones, and the session keeps its scene and its name.
class SceneFileLimits : public HostTest {};

// Saves two fluids on either side of a limit of 1000 voxels, 10 * 10 * 10 = 1000 and 10 * 10 * 11
// = 1100, then opens both in a session with that limit.
TEST_F(SceneFileLimits, TheSessionsFluidLimitsApplyToSceneFiles) {
    const std::string small = testFile(".small"), large = testFile(".large");
    ASSERT_TRUE(run("create3DFluid 10 10 10 1 1 1; file -rename \"" + small + "\"; file -s"));
    restart();
    ASSERT_TRUE(run("create3DFluid 10 10 11 1 1 1; file -rename \"" + large + "\"; file -s"));
    int fluidLine = 0;
    {
        std::ifstream file(large);
        for (std::string line; std::getline(file, line) && line.rfind("fluid ", 0) != 0;)
            ++fluidLine;
    }
    hostsim::SessionOptions limited;
    limited.fluidLimits.voxels = 1000;
    restart(limited);
    ASSERT_TRUE(run("polyCube -n kept; file -rename untouched.scene"));
    clear();
    // Exactly 1000 voxels are accepted, so the limit itself is allowed.
    EXPECT_TRUE(run("file -o \"" + small + "\""));
    // Opening the small file replaced the scene and its name, so both are set up again before the
    // refusal is tried.
    EXPECT_TRUE(run("file -rename untouched.scene; polyCube -n kept"));
    clear();
    EXPECT_FALSE(run("file -o \"" + large + "\""));
    EXPECT_EQ(transcript(), "// Error: line 1, column 1: file: " + large + ", line " +
                                std::to_string(fluidLine + 1) +
                                ": a fluid beyond the host's limit.\n");
    EXPECT_NE(session().scene().findByName("kept"), nullptr);
    EXPECT_EQ(session().sceneName, "untouched.scene");
    std::filesystem::remove(small);
    std::filesystem::remove(large);
}

}  // namespace
