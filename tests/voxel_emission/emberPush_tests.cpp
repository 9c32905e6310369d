// emberPush loaded through the stand-in host: fluids and particles made in the scene, one
// call per run, the emissions read off the journal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "host_test.h"

namespace {

// One recorded emission with the amounts as float, the type the pass narrows to, so tests compare
// against values cast to float.
struct Emission {
    float value;
    int i, j, k;
    float density, heat, fuel;
};

// A draw as the plug-in makes it: the run-time library's source scaled to 0..32767.
int draw() {
    // The sum is done in unsigned long because RAND_MAX + 1 would overflow an int where RAND_MAX
    // is INT_MAX. With RAND_MAX 2147483647 the divisor is 2147483648 / 32768 = 65536, and the
    // largest source value gives 32767.
    constexpr unsigned long range = static_cast<unsigned long>(RAND_MAX) + 1ul;
    return static_cast<int>(static_cast<unsigned long>(std::rand()) / (range / 32768ul));
}

class EmberPush : public HostTest {
  protected:
    // Checks here are EXPECT, since the ASSERT macros return from the function and a constructor
    // does not allow that.
    EmberPush() {
        // voxels of size 1: the grid runs from -2 to 2 along each axis
        EXPECT_TRUE(run("loadPlugin emberPush; create3DFluid 4 4 4 4 4 4"));
        clear();
    }
    // An ASSERT that fails here leaves only this helper; the calling test still goes on. The clear
    // keeps the scene setup out of what the test counts later.
    void particles(const std::string& positions) {
        ASSERT_TRUE(run("particle " + positions));
        clear();
    }
    // The emissions without colour, as the command makes them.
    std::vector<Emission> emissions() {
        // An entry with another colour or with doColor set is dropped without a message, so a size
        // check on the result also checks those two arguments. Journal order is kept, and the
        // tests index into it by particle.
        std::vector<Emission> found;
        for (const nlohmann::json& e : journalEntries("emit"))
            if (e.at("doColor") == false && e.at("color") == nlohmann::json({0, 0, 0, 1}))
                found.push_back({e.at("value"), e.at("i"), e.at("j"), e.at("k"), e.at("density"),
                                 e.at("heat"), e.at("fuel")});
        return found;
    }
    int count(const char* op) { return static_cast<int>(journalEntries(op).size()); }
    // The trailing space lets a test append its flags directly. The names are those of the first
    // fluid and the first particle system in the scene.
    static constexpr const char* kCall = "emberPush -fn fluidShape1 -pn particleShape1 ";
};

// --- look-ups -----------------------------------------------------------------------------

struct LookupCase {
    const char* name;
    const char* call;
    const char* shown;
    // Googletest finds this by argument lookup and prints a failing case by its name instead of
    // its raw bytes.
    friend void PrintTo(const LookupCase& tested, std::ostream* out) { *out << tested.name; }
};

class EmberPushLookup : public EmberPush, public ::testing::WithParamInterface<LookupCase> {};

// The pass runs anyway: nothing is emitted, the grid is updated once, the result is set, and
// the command fails. Flags after the failed look-up are not read (a bad -pn after a bad -fn
// says nothing).
TEST_P(EmberPushLookup, FailsWithOneLineAndStillFinishesThePass) {
    // The particle lies inside the fluid, so an emission would be possible if the look-up were
    // passed over. The cube supplies pCubeShape1, a node that exists but has the wrong type.
    ASSERT_TRUE(run("particle -p 0 0 0; polyCube"));
    clear();
    EXPECT_FALSE(run(GetParam().call));
    EXPECT_EQ(transcript(), std::string("// Error: ") + GetParam().shown + "\n");
    EXPECT_EQ(count("emit"), 0);
    EXPECT_EQ(count("updateGrid"), 1);
    // The result has to be the last entry because the pass sets it after updating the grid. In the
    // raw string, \n is a backslash and an n, as the journal's JSON escapes the newline.
    EXPECT_EQ(journal().back(), R"({"op":"result","text":"emberPush command executed!\n"})");
}

// NoFluid gives -pn before -fn and still reports the fluid: the order of the look-ups is set by
// readFlags, not by the call.
INSTANTIATE_TEST_SUITE_P(
    Errors, EmberPushLookup,
    ::testing::Values(LookupCase{"NoFluid", "emberPush -pn nothing -fn nothing -ed 1",
                                 "There is no fluid node with the given name."},
                      LookupCase{"NotAFluid", "emberPush -fn pCubeShape1 -pn nothing -ed 1",
                                 "The named node is not a fluid."},
                      LookupCase{"NoParticle", "emberPush -fn fluidShape1 -pn nothing -ed 1",
                                 "There is no particle node with the given name."},
                      LookupCase{"NotAParticle", "emberPush -fn fluidShape1 -pn fluidShape1 -ed 1",
                                 "The named node is not a particle."}),
    CaseName());

TEST_F(EmberPush, WithoutNamesNothingIsEmittedAndTheCommandSucceeds) {
    // With neither name given both look-ups are skipped, so there is no error, and the pass runs
    // on two nodes that were never set.
    EXPECT_TRUE(run("emberPush -ed 1"));
    EXPECT_EQ(count("emit"), 0);
    EXPECT_EQ(count("updateGrid"), 1);
    // The result text ends in a newline of its own and the transcript adds another, hence two.
    EXPECT_EQ(transcript(), "// Result: emberPush command executed!\n\n");
}

// --- the four modes -----------------------------------------------------------------------

// Particle 1 sits at the centre of voxel (0, 0, 0): t = 0. Particle 2 sits on the corner of
// voxel (1, 1, 1) nearest the origin of the grid: t = 1.
const char* const kCentreAndCorner = "-p -1.5 -1.5 -1.5 -p -1 -1 -1";

// -deno and -dr are given without -oo and -ro, so they must leave the density at exactly 10. The
// second particle lies on a shared corner and counts for the higher voxel: (-1 + 2) / 1 = 1.
TEST_F(EmberPush, PlainModeEmitsTheBaseAmountsWithKeepTime) {
    particles(kCentreAndCorner);
    EXPECT_TRUE(run(std::string(kCall) + "-ed 10 -eh 20 -ef 30 -kt 3 -deno 4 -dr 9"));
    const std::vector<Emission> e = emissions();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].value, 3.0f);
    EXPECT_EQ((std::array<int, 3>{e[0].i, e[0].j, e[0].k}), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ((std::array<int, 3>{e[1].i, e[1].j, e[1].k}), (std::array<int, 3>{1, 1, 1}));
    for (const Emission& one : e) {
        EXPECT_EQ(one.density, 10.0f);
        EXPECT_EQ(one.heat, 20.0f);
        EXPECT_EQ(one.fuel, 30.0f);
    }
    EXPECT_EQ(count("updateGrid"), 1);
}

TEST_F(EmberPush, OffsetModeFallsOffWithTheDistanceFromTheVoxelCentre) {
    particles(kCentreAndCorner + std::string(" -p -1.25 -1.5 -1.5"));
    EXPECT_TRUE(run(std::string(kCall) + "-ed 10 -eh 20 -ef 30 -oo true -deno 4 -ho 8 -fo -2"));
    const std::vector<Emission> e = emissions();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].density, 10.0f);       // at the centre
    // Here t is 1, so density is 10 - 4 = 6, heat 20 - 8 = 12 and fuel 30 - (-2) = 32: a negative
    // offset adds towards the corner.
    EXPECT_FLOAT_EQ(e[1].density, 6.0f);  // at a corner: base minus offset
    EXPECT_FLOAT_EQ(e[1].heat, 12.0f);
    EXPECT_FLOAT_EQ(e[1].fuel, 32.0f);
    // Half the diagonal of a unit voxel is sqrt(3 * 0.25) = sqrt(0.75), about 0.866, so t is about
    // 0.289 and the density about 8.85.
    const double t = 0.25 / std::sqrt(0.75);  // a quarter voxel from the centre
    EXPECT_EQ(e[2].density, static_cast<float>(10.0 - t * 4.0));
}

TEST_F(EmberPush, RandomModesAddThreeSeparateDrawsPerParticle) {
    particles(kCentreAndCorner);
    std::srand(11);
    // Two particles take three draws each, in the order density, heat, fuel, so particle p owns
    // r[3p] to r[3p + 2]. Drawing them first and seeding again makes the command see the same six
    // numbers.
    int r[6];
    for (int& one : r) one = draw();
    std::srand(11);
    EXPECT_TRUE(run(std::string(kCall) + "-ed 10 -eh 20 -ef 30 -ro true -dr 0 -hr -3 -fr 5"));
    std::vector<Emission> e = emissions();
    ASSERT_EQ(e.size(), 2u);
    for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(e[p].density, 10.0f);  // a zero range still draws, and adds exactly 0
        // The divisor 32767 / -3 is negative, so the term runs from 0 down to -3 and the heat
        // stays between 17 and 20. The expression keeps the pass's order of operations because the
        // comparison is exact.
        EXPECT_EQ(e[p].heat, static_cast<float>(r[3 * p + 1] / (32767.0 / -3.0) + 20.0));
        EXPECT_EQ(e[p].fuel, static_cast<float>(r[3 * p + 2] / (32767.0 / 5.0) + 30.0));
        EXPECT_LE(e[p].heat, 20.0f);
        EXPECT_GE(e[p].heat, 17.0f);
    }

    clear();
    std::srand(5);
    for (int& one : r) one = draw();
    std::srand(5);
    EXPECT_TRUE(run(std::string(kCall) + "-ed 10 -ro true -oo true -deno 4 -dr 2"));
    e = emissions();
    ASSERT_EQ(e.size(), 2u);
    // Heat and fuel have no range in this call but still use up their draws, which is why the
    // second particle's density takes r[3] and not r[1].
    EXPECT_EQ(e[0].density, static_cast<float>((10.0 - 0.0 * 4.0) + r[0] / (32767.0 / 2.0)));
    const double t = std::sqrt(0.75) / std::sqrt(0.75);
    EXPECT_EQ(e[1].density, static_cast<float>((10.0 - t * 4.0) + r[3] / (32767.0 / 2.0)));
}

TEST_F(EmberPush, ParticlesOutsideAreSkippedAndTheNearFacesBelongToTheGrid) {
    // Each axis takes in -2 but not 2. The first point lies on the far x face and the second below
    // the grid, so both are skipped; 1.9 gives 1.9 + 2 = 3.9, voxel 3.
    particles("-p 2 0 0 -p 0 -2.5 0 -p -2 -2 -2 -p 1.9 1.9 1.9");
    EXPECT_TRUE(run(std::string(kCall) + "-ed 1"));
    const std::vector<Emission> e = emissions();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ((std::array<int, 3>{e[0].i, e[0].j, e[0].k}), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ((std::array<int, 3>{e[1].i, e[1].j, e[1].k}), (std::array<int, 3>{3, 3, 3}));
}

TEST_F(EmberPush, TheHostFindsNoVoxelForAPointWithANaNCoordinate) {
    hostsim::Node* shape = session().scene().findByName("fluidShape1");
    ASSERT_NE(shape, nullptr);
    MSelectionList list;
    list.add("fluidShape1");
    MObject node;
    list.getDependNode(0, node);
    const MFnFluid fluid(node);
    int index[3] = {-1, -1, -1};
    // The pass skips a particle only when toGridIndex says no, so a NaN position has to be refused
    // here or its index would be used for an emission.
    EXPECT_FALSE(fluid.toGridIndex(MPoint(0.0, std::nan(""), 0.0), index));
    EXPECT_TRUE(fluid.toGridIndex(MPoint(0.0, 0.0, 0.0), index));
    EXPECT_EQ((std::array<int, 3>{index[0], index[1], index[2]}), (std::array<int, 3>{2, 2, 2}));
}

TEST_F(EmberPush, SeveralParticlesInOneVoxelEachEmitAndTheGridAddsThemUp) {
    particles("-p 0.1 0.1 0.1 -p 0.2 0.2 0.2 -p 0.3 0.3 0.3");
    EXPECT_TRUE(run(std::string(kCall) + "-ed 1.5 -kt 2"));
    EXPECT_EQ(emissions().size(), 3u);
    clear();
    EXPECT_TRUE(run("getFluidAttr -at density -xi 2 -yi 2 -zi 2 fluidShape1"));
    // All three points fall in voxel (2, 2, 2), and each adds density 1.5 times keepTime 2, so the
    // voxel holds 3 * 3 = 9.
    EXPECT_EQ(transcript(), "// Result: 9\n");
}

TEST_F(EmberPush, AnEmptyParticleSystemStillUpdatesTheGridOnce) {
    // With no positions the loop body never runs, while updateGrid stands after the loop and is
    // still called.
    particles("");
    EXPECT_TRUE(run(std::string(kCall) + "-ed 1"));
    EXPECT_EQ(count("emit"), 0);
    EXPECT_EQ(count("updateGrid"), 1);
}

// --- the voxel offset ---------------------------------------------------------------------

class EmberPushOffset : public EmberPush {
  protected:
    // The base constructor has already made fluidShape1, so this grid is fluidShape2. It runs from
    // -8 to 8 in x and y and from -4 to 4 in z: 2.5 + 8 = 10.5 gives voxel 10, and 1.5 + 4 = 5.5
    // gives voxel 5.
    EmberPushOffset() {
        // voxel (10, 10, 5) of a 16 x 16 x 8 grid of unit voxels holds the particle
        EXPECT_TRUE(run("create3DFluid 16 16 8 16 16 8; particle -p 2.5 2.5 1.5"));
        clear();
    }
    using Voxels = std::vector<std::array<int, 3>>;
    // Returns the voxels of the walk alone, in order. Entry 0 is left out because the particle's
    // own emission comes before the walk; the clear at the start keeps earlier calls from being
    // counted.
    Voxels walked(const std::string& offsetFlags) {
        clear();
        EXPECT_TRUE(run("emberPush -fn fluidShape2 -pn particleShape1 -ed 1 -eh 2 -ef 4 -vo true " +
                        offsetFlags));
        Voxels voxels;
        const std::vector<Emission> e = emissions();
        for (std::size_t n = 1; n < e.size(); ++n) voxels.push_back({e[n].i, e[n].j, e[n].k});
        return voxels;
    }
};

TEST_F(EmberPushOffset, WalksColumnsThenRowsTowardsTheOffset) {
    // The two axes end differently: -vox 3 visits columns 10 to 12 and stops short of 13, while
    // -voy 2 visits rows up to and including 12. The start voxel is not emitted into again.
    EXPECT_EQ(walked("-vox 3 -voy 2"), (Voxels{{10, 11, 5},
                                               {10, 12, 5},
                                               {11, 10, 5},
                                               {11, 11, 5},
                                               {11, 12, 5},
                                               {12, 10, 5},
                                               {12, 11, 5},
                                               {12, 12, 5}}));
    // One column is the start column itself, which is not repeated, and without a y offset it has
    // no rows to walk.
    EXPECT_EQ(walked("-vox 1 -voy 0"), Voxels{});
    EXPECT_EQ(walked("-vox -1"), Voxels{});
    EXPECT_EQ(walked("-vox 1 -voy 3"), (Voxels{{10, 11, 5}, {10, 12, 5}, {10, 13, 5}}));
    EXPECT_EQ(walked("-vox -2 -voy -1"), (Voxels{{10, 9, 5}, {9, 10, 5}, {9, 9, 5}}));
    // An x offset of 0 ends the walk before it starts, whatever y is; the warning needs all three
    // offsets to be 0.
    EXPECT_EQ(walked("-vox 0 -voy 4"), Voxels{});
    EXPECT_EQ(transcript(), "// Result: emberPush command executed!\n\n");  // no warning
    EXPECT_EQ(walked("-vox 3 -voy 2 -voz 9"), walked("-vox 3 -voy 2"));     // z only lengthens m
}

TEST_F(EmberPushOffset, FalloffFactorsFollowTheDistanceAndAreNotClamped) {
    walked("-vox 3 -voy 2 -vod 2");
    const std::vector<Emission> e = emissions();
    ASSERT_EQ(e.size(), 9u);
    const double m = std::sqrt(13.0);  // from (10, 10, 5) to (13, 12, 5)
    // The squares are summed y first, as distance() does, so that the exact comparisons below
    // hold.
    auto factor = [&](double dx, double dy) {
        return 1.0 - (std::sqrt(dy * dy + dx * dx) / m) * 2;
    };
    EXPECT_EQ(e[3].density, static_cast<float>(factor(1, 0) * 1.0));  // (11, 10, 5)
    EXPECT_EQ(e[3].fuel, static_cast<float>(factor(1, 0) * 4.0));
    EXPECT_NEAR(e[3].density, 0.45, 0.005);
    EXPECT_EQ(e[8].heat, static_cast<float>(factor(2, 2) * 2.0));  // (12, 12, 5)
    // The distance is sqrt(8), so the factor is 1 - 0.784 * 2 = -0.57: far voxels receive a
    // negative amount.
    EXPECT_NEAR(e[8].density, -0.57, 0.005);

    walked("-vox 3 -voy 2 -vod 0");
    for (const Emission& one : emissions()) EXPECT_EQ(one.density, 1.0f);
}

// (11, 11, 5) lies sqrt(2) from the start and m is sqrt(13): its share of 0.0021 comes out
// differently when taken from the double amount than from the float handed to the host.
TEST_F(EmberPushOffset, TheOffsetSpreadsTheUnroundedAmountsOfEachParticle) {
    clear();
    EXPECT_TRUE(
        run("emberPush -fn fluidShape2 -pn particleShape1 -ed 0.0021 -kt 2 -vo true "
            "-vox 3 -voy 2 -vod 1"));
    const std::vector<Emission> e = emissions();
    ASSERT_EQ(e.size(), 9u);
    const double factor = 1.0 - (std::sqrt(2.0) / std::sqrt(13.0)) * 1.0;
    EXPECT_EQ(e[4].density, static_cast<float>(factor * 0.0021));
    // Guards the choice of 0.0021: if both routes rounded to the same float, the check above could
    // not tell them apart.
    EXPECT_NE(e[4].density, static_cast<float>(factor * static_cast<float>(0.0021)));
    EXPECT_EQ(e[4].value, 2.0f);
}

TEST_F(EmberPushOffset, ZeroOffsetsWarnOncePerParticle) {
    // The middle particle lies outside the grid and is skipped before the offset is looked at, so
    // three particles give two warnings and two emissions.
    ASSERT_TRUE(run("particle -n twin -p 2.5 2.5 1.5 -p -100 0 0 -p 2.6 2.5 1.5"));
    clear();
    EXPECT_TRUE(run("emberPush -fn fluidShape2 -pn particleShape2 -ed 1 -vo true"));
    EXPECT_EQ(transcript(),
              "// Warning: Voxel Offset Axis is not set.Voxel Offset will exit now.\n"
              "// Warning: Voxel Offset Axis is not set.Voxel Offset will exit now.\n"
              "// Result: emberPush command executed!\n\n");
    EXPECT_EQ(count("emit"), 2);
}

TEST_F(EmberPushOffset, TheOffsetGroupIsReadOnlyWithVoxelOffsetAndRunsOnlyWhenTrue) {
    clear();
    // Without -vo the two offsets are never read, and with -vo false the walk is not run; each
    // call leaves just the particle's own emission.
    EXPECT_TRUE(run("emberPush -fn fluidShape2 -pn particleShape1 -ed 1 -vox 3 -voy 2"));
    EXPECT_TRUE(run("emberPush -fn fluidShape2 -pn particleShape1 -ed 1 -vox 3 -vo false"));
    EXPECT_EQ(count("emit"), 2);
    EXPECT_EQ(walked("-vonx 5 -vony 5 -vonz 5 -voxelOffsetx 2 -voxelOffsety 1"),
              (Voxels{{10, 11, 5}, {11, 10, 5}, {11, 11, 5}}));
}

TEST_F(EmberPushOffset, AWalkStopsAtTheContainersEdge) {
    // Unstopped, the walk would reach column 17 and row -2. It ends at column 15 and row 0: ten
    // voxels in the first column, then eleven in each of the other five.
    EXPECT_EQ(walked("-vox 8 -voy -12"),
              (Voxels{{10, 9, 5},  {10, 8, 5},  {10, 7, 5},  {10, 6, 5},  {10, 5, 5},  {10, 4, 5},
                      {10, 3, 5},  {10, 2, 5},  {10, 1, 5},  {10, 0, 5},  {11, 10, 5}, {11, 9, 5},
                      {11, 8, 5},  {11, 7, 5},  {11, 6, 5},  {11, 5, 5},  {11, 4, 5},  {11, 3, 5},
                      {11, 2, 5},  {11, 1, 5},  {11, 0, 5},  {12, 10, 5}, {12, 9, 5},  {12, 8, 5},
                      {12, 7, 5},  {12, 6, 5},  {12, 5, 5},  {12, 4, 5},  {12, 3, 5},  {12, 2, 5},
                      {12, 1, 5},  {12, 0, 5},  {13, 10, 5}, {13, 9, 5},  {13, 8, 5},  {13, 7, 5},
                      {13, 6, 5},  {13, 5, 5},  {13, 4, 5},  {13, 3, 5},  {13, 2, 5},  {13, 1, 5},
                      {13, 0, 5},  {14, 10, 5}, {14, 9, 5},  {14, 8, 5},  {14, 7, 5},  {14, 6, 5},
                      {14, 5, 5},  {14, 4, 5},  {14, 3, 5},  {14, 2, 5},  {14, 1, 5},  {14, 0, 5},
                      {15, 10, 5}, {15, 9, 5},  {15, 8, 5},  {15, 7, 5},  {15, 6, 5},  {15, 5, 5},
                      {15, 4, 5},  {15, 3, 5},  {15, 2, 5},  {15, 1, 5},  {15, 0, 5}}));
}

TEST_F(EmberPushOffset, AHugeOffsetFinishesAtOnceWithinTheContainer) {
    // The end index 10 + 2147483647 does not fit in 32 bits, so this takes the branch that works
    // out the end voxel's centre from the grid spacing. The magnitude of -2147483648 does not fit
    // an int either; the walk counts in 64 bits.
    const Voxels voxels = walked("-vox 2147483647 -voy -2147483648 -voz 2147483647 -vod 1");
    EXPECT_EQ(voxels.size(), 6u * 11u - 1u);  // columns 10..15, rows 10..0, less the start
    for (const Emission& one : emissions()) EXPECT_TRUE(std::isfinite(one.density));
    EXPECT_EQ(walked("-vox -2147483648 -voy 2147483647").size(), 11u * 6u - 1u);
}

// --- load and unload ----------------------------------------------------------------------

TEST_F(EmberPush, LoadAndUnloadMessages) {
    // These texts repeat the rows in plugin.cpp word for word, so a change there has to be made
    // here too.
    expectLoadAndUnloadLines("emberPush", "emberPush", "BreltFX - emberPush initialized",
                             "Failure Error : Can not initialize emberPush.",
                             "Failure Error : Can not uninitialize emberPush.");
}

}  // namespace
