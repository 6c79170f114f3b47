// Cost of the checked identifier registry: ObjectId reads and allocations beside raw GCHandle ones.
#include <benchmark/benchmark.h>
#include "gorix/gxhost.h"

namespace {

// Serves both as the count handed to the managed method and as the multiplier for items processed,
// so the reported rate is per inner operation: 100 iterations count as 1,000,000 items.
constexpr int kInner = 10000;

gxhost::Runtime& runtime() {
    gxhost::Options options;
    options.bridgeDir = GORIX_BIN_DIR;
    return gxhost::Runtime::start(options);
}

// The byId flag picks the first argument of the managed call: the identifier when true, the object
// itself when false.
void loop(benchmark::State& state, const char* method, bool byId) {
    gxhost::Runtime& rt = runtime();
    gxhost::Object target = rt.string("target");
    // Made before the timed loop, and even when byId is false, so the dispose after the loop needs
    // no condition and neither step is timed.
    gxhost::Id id = rt.newObjectId(target);
    for (auto _ : state) {
        gxhost::Object hits = byId ? rt.callStatic("Bench", "Fixtures.Bench", method, {id, kInner})
                                   : rt.callStatic("Bench", "Fixtures.Bench", method, {target, kInner});
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * kInner);
    rt.dispose(id);
}

void BM_ObjectIdTarget(benchmark::State& s) { loop(s, "TargetLoop", true); }
void BM_GCHandleTarget(benchmark::State& s) { loop(s, "GcHandleLoop", true); }
void BM_ObjectIdAllocFree(benchmark::State& s) { loop(s, "AllocLoop", false); }
void BM_GCHandleAllocFree(benchmark::State& s) { loop(s, "GcHandleAllocLoop", false); }

BENCHMARK(BM_ObjectIdTarget);
BENCHMARK(BM_GCHandleTarget);
BENCHMARK(BM_ObjectIdAllocFree);
BENCHMARK(BM_GCHandleAllocFree);

}  // namespace

BENCHMARK_MAIN();
