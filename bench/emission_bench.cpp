// The emission pass of emberPush in the stand-in host, beside a baseline loop that makes the
// same host calls directly. Goal: the command within 1.2 times the baseline, linear in the
// particle count. bench/emission_ratio.py runs both and prints the ratios.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "session.h"

namespace {

// Has to agree with the sizes in host()'s create3DFluid call and with the 63.5 in particlesOf,
// which is (128 - 1) / 2 and centres the grid on the origin.
constexpr unsigned int kResolution = 128;

// The values index kModeFlags and travel as the first benchmark argument, so both lists must keep
// the same order. Sizes runs from kPlain to kVoxelOffset, so a mode added after the last one needs
// that bound moved.
enum Mode { kPlain, kOffsetOn, kRandOn, kVoxelOffset };

const char* const kModeFlags[] = {"", " -oo true -deno 0.5 -ho 0.5 -fo 0.5",
                                  " -ro true -dr 0.5 -hr 0.5 -fr 0.5",
                                  " -vo true -vox 2 -voy 2 -vod 0.5"};

// One host with the plug-in loaded, a 128^3 fluid of unit voxels and a particle system per
// size, kept for the whole run so that set-up is not measured.
hostsim::Session& host() {
    static std::unique_ptr<hostsim::Session> session;
    if (!session) {
        hostsim::SessionOptions options;
        options.pluginPath.push_back(BRELT_PLUGIN_DIR);
        session = std::make_unique<hostsim::Session>(options);
        session->editor().setRecording(false);
        session->runTopLevel("loadPlugin emberPush; create3DFluid 128 128 128 128 128 128");
    }
    return *session;
}

// Builds the system on the first request for a size and afterwards only finds it by name, so
// Baseline and Command work on the same positions.
std::string particlesOf(long count) {
    const std::string name = "bench" + std::to_string(count);
    hostsim::Scene& scene = host().scene();
    if (scene.findByName(name) == nullptr) {
        hostsim::Node& transform = scene.createNode("transform", name + "Transform");
        hostsim::Node& shape = scene.createNode("particle", name, transform.id);
        shape.particles = std::make_unique<hostsim::ParticleData>();
        // In voxel order with a jitter, as an emitter's particles lie near one another, so
        // that the grid's memory does not hide the work per particle.
        std::mt19937 generator(7);
        // Less than half a voxel either way, so a particle stays in the voxel whose centre it
        // starts from.
        std::uniform_real_distribution<double> jitter(-0.45, 0.45);
        const double voxels = double(kResolution) * kResolution * kResolution;
        shape.particles->positions.resize(static_cast<std::size_t>(count));
        for (long p = 0; p < count; ++p) {
            // Spreads the particles evenly over the 2,097,152 voxels, x running fastest. With
            // 100,000 particles, p = 10 gives 209.7, so v = 209 and i = 81, j = 1, k = 0, which is
            // the centre (17.5, -62.5, -63.5) before jitter.
            const auto v = static_cast<unsigned long>(double(p) * voxels / double(count));
            const double i = double(v % kResolution), j = double(v / kResolution % kResolution),
                         k = double(v / kResolution / kResolution);
            shape.particles->positions[static_cast<std::size_t>(p)] = {
                i - 63.5 + jitter(generator), j - 63.5 + jitter(generator),
                k - 63.5 + jitter(generator)};
        }
    }
    return name;
}

MObject nodeNamed(const std::string& name) {
    MSelectionList list;
    list.add(name.c_str());
    MObject node;
    list.getDependNode(0, node);
    return node;
}

void Command(benchmark::State& state) {
    const Mode mode = static_cast<Mode>(state.range(0));
    const long count = state.range(1);
    // Built ahead of the loop, because particlesOf may have to create millions of particles, which
    // must not be timed.
    const std::string call = "emberPush -fn fluidShape1 -pn " + particlesOf(count) +
                             " -ed 1 -eh 1 -ef 1 -kt 1" + kModeFlags[mode];
    for (auto _ : state) benchmark::DoNotOptimize(host().executeMel(call).ok);
    state.SetItemsProcessed(state.iterations() * count);
}

double distance(const MPoint& a, const MPoint& b) {
    const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    return std::sqrt(dy * dy + dx * dx + dz * dz);
}

// The host calls a run makes, without the command around them.
void Baseline(benchmark::State& state) {
    const Mode mode = static_cast<Mode>(state.range(0));
    const long count = state.range(1);
    // Names are resolved to handles once, outside the timing; the function sets are attached
    // inside the loop, so every iteration pays for that.
    const MObject fluidNode = nodeNamed("fluidShape1");
    const MObject particleNode = nodeNamed(particlesOf(count));
    const MColor colour;
    for (auto _ : state) {
        MFnFluid fluid(fluidNode);
        MFnParticleSystem particles(particleNode);
        const unsigned int n = particles.count();
        MVectorArray positions;
        particles.position(positions);
        unsigned int rx, ry, rz;
        double dx, dy, dz;
        fluid.getResolution(rx, ry, rz);
        fluid.getDimensions(dx, dy, dz);
        // Half the diagonal of a unit voxel, about 0.866: the farthest a point can lie from its
        // voxel's centre.
        const double half = std::sqrt(0.75);
        for (unsigned int p = 0; p < n; ++p) {
            const MPoint point(positions[p].x, positions[p].y, positions[p].z);
            int v[3];
            if (!fluid.toGridIndex(point, v)) continue;
            float amount = 1.0f;
            if (mode == kOffsetOn) {
                MPoint centre;
                fluid.voxelCenterPosition(v[0], v[1], v[2], centre);
                // Falls from 1 at the centre to 0.5 at a corner. A point 0.5 away gets 1 - 0.5 /
                // 0.866 * 0.5, about 0.71.
                amount = static_cast<float>(1.0 - distance(point, centre) / half * 0.5);
            } else if (mode == kRandOn) {
                // The sum runs from the left and starts as a double, so adding large rand results
                // cannot overflow an int.
                amount = static_cast<float>(std::rand() / (32767.0 / 0.5) + 1.0 + std::rand() +
                                            std::rand());
            }
            fluid.emitIntoArrays(1.0f, v[0], v[1], v[2], amount, amount, amount, false, colour);
            if (mode == kVoxelOffset) {
                MFnFluid spread(fluidNode);  // the command attaches one for each particle too
                MPoint a, b, c;
                spread.voxelCenterPosition(v[0], v[1], v[2], a);
                // The voxel two steps along in x and y sets the scale: m is 2.83 with unit voxels.
                spread.voxelCenterPosition(v[0] + 2, v[1] + 2, v[2], b);
                const double m = distance(a, b);
                // Offsets in x and y within one z layer; {0, 0} is absent because the particle's
                // own voxel was filled above.
                const int walk[5][2] = {{0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}};
                for (const auto& step : walk) {
                    int ignored[3];
                    spread.voxelCenterPosition(v[0] + step[0], v[1] + step[1], v[2], c);
                    // voxelCenterPosition also answers for indices outside the grid, so this is
                    // the bounds test: from v[1] = 127, a step of 1 in y lands at 128 and is
                    // skipped.
                    if (!spread.toGridIndex(c, ignored)) continue;
                    // The nearest neighbours, at distance 1, get about 0.82, and {1, 2}, at 2.24,
                    // about 0.60.
                    const float share = static_cast<float>(1.0 - distance(a, c) / m * 0.5);
                    spread.emitIntoArrays(1.0f, v[0] + step[0], v[1] + step[1], v[2], share, share,
                                          share, false, colour);
                }
            }
        }
        // Once per pass, after all particles have been emitted, not once per particle.
        fluid.updateGrid();
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void Sizes(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"mode", "particles"});
    // Four modes by three sizes: twelve runs for each benchmark.
    for (int mode = kPlain; mode <= kVoxelOffset; ++mode)
        for (long count : {100000L, 1000000L, 10000000L}) bench->Args({mode, count});
    bench->Unit(benchmark::kMillisecond)->MinTime(0.5);
}

// Both take the same argument pairs, so each Command row has a Baseline row to be divided by.
BENCHMARK(Baseline)->Apply(Sizes);
BENCHMARK(Command)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
