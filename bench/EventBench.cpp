// Cost of delivering an event to a native host callback beside the floor of the same event raised to a
// handler that calls a native function through a platform invoke; and of a delegate made from a host
// callable, invoked from C# with the same argument and answer. Then a Comparison<int> invoked from C#:
// written in C#, from a raw host callable answering through cookies, and as a typed delegate.
//
// The event has one by-reference Int32 argument; both native ends write the argument back as 7. The
// delivery's callback answers with a cookie the host made once for a boxed 7, so every raise runs the
// whole protocol: records, a cookie for the argument, the host call, the read-back of the argument
// through its type name and cookie, and the release of the cookie (whose identifier the host frees).
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstring>
#include <vector>
#include "gorix/gxhost.h"
#include "gorix/gxrt.h"

extern "C" __attribute__((visibility("default"))) void gorix_bench_nudge(int32_t* value) {
    *value = 7;
}

namespace {

constexpr int kInner = 10000;
constexpr int32_t kReference = 0x4E55;

/// Identifiers whose cookies went while the host defers freeing them (null: it frees each at once).
std::vector<int32_t>* g_deferred = nullptr;

gxhost::Runtime& runtime() {
    gxhost::Options options;
    options.bridgeDir = GORIX_BIN_DIR;
    gxhost::Runtime& rt = gxhost::Runtime::start(options);
    // The host frees the identifier that came with a cookie when the cookie goes.
    gxrt::Cookies::SetReleaseHook([&rt](gorix::MagicCookie_t, const gxrt::CookieInfo& info) {
        if (g_deferred)
            g_deferred->push_back(info.objectId);
        else
            rt.dispose(info.objectId);
    });
    return rt;
}

const gxhost::Agent& agent() { return runtime().defaultAgent(); }

/// Times batch() (kInner deliveries) once per iteration. With deferFrees the host keeps the identifiers
/// of released cookies and frees them after each batch, outside the timing, so only the bridge is measured.
template <class Batch>
void timeBatches(benchmark::State& state, bool deferFrees, Batch&& batch) {
    std::vector<int32_t> deferred;
    deferred.reserve(kInner);
    for (auto _ : state) {
        g_deferred = deferFrees ? &deferred : nullptr;
        benchmark::DoNotOptimize(batch());
        g_deferred = nullptr;
        state.PauseTiming();
        for (int32_t id : deferred)
            runtime().dispose(id);
        deferred.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kInner);
}

/// A new Raiser, freed when the benchmark ends.
struct Raiser {
    Raiser() {
        std::vector<gxhost::Id> none;
        id = agent().createInstance("EventBench", std::nullopt, "Fixtures.Raiser", {}, none);
        object = agent().getInstance(id);
    }
    ~Raiser() { agent().freeInstance(id); }
    void raise(benchmark::State& state) {
        for (auto _ : state)
            benchmark::DoNotOptimize(runtime().call(object, "RaiseMany", {kInner}));
        state.SetItemsProcessed(state.iterations() * kInner);
    }
    gxhost::Id id;
    gxhost::Object object;
};

void BM_EventToPlatformInvoke(benchmark::State& state) {
    Raiser raiser;
    runtime().call(raiser.object, "AddNativeHandler");
    raiser.raise(state);
}

/// The bridge's delivery to a native callback; with deferFrees the host frees the identifiers of
/// released cookies after each batch of raises, outside the timing, so only the bridge is measured.
void deliverToHost(benchmark::State& state, bool deferFrees) {
    Raiser raiser;
    // The host's cookie for a boxed 7, written into the argument's datum by every delivery.
    gxrt::TypeRef refnum = gxrt::Types::Refnum();
    gxhost::Id seven = runtime().newObjectId(runtime().callStatic("EventBench", "Fixtures.Raiser", "Box", {7}));
    gorix::MagicCookie_t cookie = 0;
    agent().convertToGXType(seven, &cookie, refnum.get(), true);
    auto callback = gxrt::Events::On(kReference, [cookie](gorix::GXEventCbkInfo& info) {
        std::memcpy(info.paramList[0]->datum, &cookie, sizeof cookie);
        return 0;
    });
    const int32_t writeBack = static_cast<int32_t>(0x80000000u);
    agent().registerEvent(true, "EventBench", std::nullopt, "Fixtures.Raiser", raiser.id, 1, writeBack, "Nudged",
                          kReference, 1, 0);
    timeBatches(state, deferFrees, [&] { return runtime().call(raiser.object, "RaiseMany", {kInner}); });
    agent().registerEvent(false, "EventBench", std::nullopt, "Fixtures.Raiser", raiser.id, 1, writeBack, "Nudged",
                          kReference, 1, 0);
    gxrt::Cookies::Release(cookie);
}

/// A delegate of the event's type made from a host callable (gxhost's createDelegate), invoked from C#
/// kInner times a batch; the host frees the identifiers of released cookies after each batch.
void BM_DelegateToHostCallable(benchmark::State& state) {
    gxrt::TypeRef refnum = gxrt::Types::Refnum();
    gxhost::Id seven = runtime().newObjectId(runtime().callStatic("EventBench", "Fixtures.Raiser", "Box", {7}));
    gorix::MagicCookie_t cookie = 0;
    agent().convertToGXType(seven, &cookie, refnum.get(), true);
    gxhost::EventOptions options;
    options.writeBack = true;
    gxhost::HostDelegate nudge = agent().createDelegate("EventBench", std::nullopt, "Fixtures.Nudge",
                                                        [cookie](gxhost::EventDelivery& d) {
                                                            std::memcpy(d.argument(0).datum, &cookie, sizeof cookie);
                                                            return 0;
                                                        },
                                                        options);
    gxhost::Object delegate = runtime().target(nudge.id());
    timeBatches(state, true,
                [&] { return runtime().callStatic("EventBench", "Fixtures.Raiser", "InvokeMany", {delegate, kInner}); });
    agent().freeInstance(nudge.id());
    gxrt::Cookies::Release(cookie);
}

/// A Comparison<int> invoked from C# kInner times a batch (CompareMany): one written in C#, the floor.
void BM_ComparisonInCSharp(benchmark::State& state) {
    gxhost::Type raiser = runtime().type("Fixtures.Raiser", "EventBench");
    gxhost::Ref descending = raiser.call("Descending");
    for (auto _ : state)
        benchmark::DoNotOptimize(raiser.call("CompareMany", descending, kInner));
    state.SetItemsProcessed(state.iterations() * kInner);
}

/// The same comparison from a raw host callable: it reads both arguments from their cookies and writes
/// the result back as a cookie of its own, which the host releases once each batch has returned.
void BM_ComparisonToHostCallable(benchmark::State& state) {
    gxrt::TypeRef i32 = gxrt::Types::I32();
    std::vector<gorix::MagicCookie_t> answers;
    answers.reserve(kInner);
    gxhost::EventOptions options;
    options.writeBack = true;
    auto read = [](gxhost::EventDelivery& d, size_t i) {
        const gxhost::Id id = d.read(d.argument(i));
        const int32_t value = runtime().target(id).asInt32();
        agent().freeInstance(id);
        return value;
    };
    gxhost::HostDelegate compare = agent().createDelegate(
        std::string("mscorlib"), std::nullopt, "System.Comparison`1[[System.Int32]]",
        [&](gxhost::EventDelivery& d) {
            int32_t order = read(d, 1) - read(d, 0);
            answers.push_back(d.write(d.result(), agent().convertToDNType(&order, i32.get(), "System.Int32")));
            return 0;
        },
        options);
    gxhost::Type raiser = runtime().type("Fixtures.Raiser", "EventBench");
    gxhost::Ref delegate = gxhost::Ref::adopt(agent(), compare.id());
    for (auto _ : state) {
        benchmark::DoNotOptimize(raiser.call("CompareMany", delegate, kInner));
        state.PauseTiming();
        for (gorix::MagicCookie_t cookie : answers)
            gxrt::Cookies::Release(cookie);
        answers.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kInner);
}

/// The same comparison as a typed delegate (Runtime::delegate), which answers directly.
void BM_ComparisonToTypedCallable(benchmark::State& state) {
    gxhost::Type raiser = runtime().type("Fixtures.Raiser", "EventBench");
    gxhost::Ref descending =
        runtime().delegate("System.Comparison`1[[System.Int32]]", [](int a, int b) { return b - a; });
    for (auto _ : state)
        benchmark::DoNotOptimize(raiser.call("CompareMany", descending, kInner));
    state.SetItemsProcessed(state.iterations() * kInner);
}

void BM_EventToHostCallback(benchmark::State& state) { deliverToHost(state, false); }
void BM_EventToHostCallbackBridgeOnly(benchmark::State& state) { deliverToHost(state, true); }

/// The fastest repetition: on a shared machine the other aggregates carry its neighbours' noise.
double fastest(const std::vector<double>& times) {
    return times.empty() ? 0.0 : *std::min_element(times.begin(), times.end());
}

BENCHMARK(BM_EventToPlatformInvoke)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_EventToHostCallback)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_EventToHostCallbackBridgeOnly)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_DelegateToHostCallable)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_ComparisonInCSharp)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_ComparisonToHostCallable)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_ComparisonToTypedCallable)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

}  // namespace

BENCHMARK_MAIN();
