// Nodes at the sizes studio scenes reach: creating a particle system (a transform and its
// shape, both named by the unique-name rule), finding a node by name, and removing one and
// making it again, each in a scene of 1,000, 10,000 and 100,000 nodes. Goal: the same time per
// node at every size (the "per_node" column).
#include <benchmark/benchmark.h>

#include <string>

#include "scene/scene.h"

namespace {

void perNode(benchmark::State& state, double nodes) {
    state.counters["per_node"] = benchmark::Counter(
        nodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void addParticleSystem(hostsim::Scene& scene) {
    const unsigned int transform = scene.createNode("transform", "particle1").id;
    scene.createNode("particle", "particleShape1", transform);
}

// A scene of `nodes` nodes built from nothing, one particle system after another.
void BM_CreateNodes(benchmark::State& state) {
    const long nodes = state.range(0);
    for (auto _ : state) {
        hostsim::Scene scene;
        for (long i = 0; i < nodes / 2; ++i) addParticleSystem(scene);
        benchmark::DoNotOptimize(scene.findByName("particleShape1"));
    }
    perNode(state, static_cast<double>(nodes));
}

// In a scene of `nodes` nodes: a look-up by name and by plain pattern, then the first
// particle system removed and made again (it takes the freed names).
void BM_FindRemoveAndRecreate(benchmark::State& state) {
    const long nodes = state.range(0);
    hostsim::Scene scene;
    for (long i = 0; i < nodes / 2; ++i) addParticleSystem(scene);
    const std::string last = "particleShape" + std::to_string(nodes / 2);
    for (auto _ : state) {
        benchmark::DoNotOptimize(scene.findByName(last));
        benchmark::DoNotOptimize(scene.match(last, false));
        scene.removeNode(scene.findByName("particle1")->id);
        addParticleSystem(scene);
    }
    perNode(state, 1.0);
}

BENCHMARK(BM_CreateNodes)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindRemoveAndRecreate)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
