// Cost of the checked identifier registry: ObjectId reads and allocations beside raw GC handle ones,
// on 1 to 16 threads at once.
//
// The ObjectId rows run C# loops (tests/fixtures/Bench.cs) that reach the registry through the
// engine's internal calls; the C# GCHandle rows run the same loops on GCHandle; the Direct rows call
// mono_gchandle_get_target, or mono_gchandle_new and mono_gchandle_free, from C: the runtime's own
// cost without the managed loop. Every row reports items per second of wall time over all its
// threads, so a row's gain from 1 to 8 threads is its 8-thread rate over its 1-thread rate.
#include <benchmark/benchmark.h>
#include <mono/metadata/object.h>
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

/// A C# loop of kInner operations per iteration, on an identifier or object of this thread's own.
void managedLoop(benchmark::State& state, const char* method, bool byId) {
    gxhost::Runtime& rt = runtime();
    gxhost::Object target = rt.string("target");
    gxhost::Id id = rt.newObjectId(target);
    for (auto _ : state) {
        gxhost::Object hits = byId ? rt.callStatic("Bench", "Fixtures.Bench", method, {id, kInner})
                                   : rt.callStatic("Bench", "Fixtures.Bench", method, {target, kInner});
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * kInner);
    rt.dispose(id);
}

/// The runtime's calls from C, kInner per iteration. Each iteration has its own managed scope: a
/// thread waits for the others between runs, and must not do so while a collection waits for it.
void directLoop(benchmark::State& state, bool read) {
    gxhost::Runtime& rt = runtime();
    gxhost::Object target = rt.string("target");
    for (auto _ : state) {
        gxhost::ManagedScope scope;
        const uint32_t handle = target.handle();
        if (read) {
            for (int i = 0; i < kInner; ++i)
                benchmark::DoNotOptimize(mono_gchandle_get_target(handle));
        } else {
            MonoObject* obj = mono_gchandle_get_target(handle);
            for (int i = 0; i < kInner; ++i)
                mono_gchandle_free(mono_gchandle_new(obj, false));
        }
    }
    state.SetItemsProcessed(state.iterations() * kInner);
}

void BM_ObjectIdTarget(benchmark::State& s) { managedLoop(s, "TargetLoop", true); }
void BM_GCHandleTarget(benchmark::State& s) { managedLoop(s, "GcHandleLoop", true); }
void BM_DirectTarget(benchmark::State& s) { directLoop(s, true); }
void BM_ObjectIdAllocFree(benchmark::State& s) { managedLoop(s, "AllocLoop", false); }
void BM_GCHandleAllocFree(benchmark::State& s) { managedLoop(s, "GcHandleAllocLoop", false); }
void BM_DirectAllocFree(benchmark::State& s) { directLoop(s, false); }

void threadRows(benchmark::internal::Benchmark* b) {
    b->UseRealTime();
    for (int threads : {1, 2, 4, 8, 16})
        b->Threads(threads);
}

BENCHMARK(BM_ObjectIdTarget)->Apply(threadRows);
BENCHMARK(BM_GCHandleTarget)->Apply(threadRows);
BENCHMARK(BM_DirectTarget)->Apply(threadRows);
BENCHMARK(BM_ObjectIdAllocFree)->Apply(threadRows);
BENCHMARK(BM_GCHandleAllocFree)->Apply(threadRows);
BENCHMARK(BM_DirectAllocFree)->Apply(threadRows);

}  // namespace

BENCHMARK_MAIN();
