// Cost of the catalogue's native records: ListMethodsInClass and ListNameSpaces over real assemblies,
// each beside the same enumeration done with plain reflection in managed code.
#include <benchmark/benchmark.h>
#include <string>
#include <vector>
#include "gorix/gxhost.h"

namespace {

using gxhost::Catalogue;

const char* const kXml = "System.Xml, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089";
const char* const kForms = "System.Windows.Forms, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089";

// Called by every benchmark, some of them inside the timed loop, so it relies on start handing
// back the running runtime on later calls.
gxhost::Runtime& runtime() {
    gxhost::Options options;
    options.bridgeDir = GORIX_BIN_DIR;
    return gxhost::Runtime::start(options);
}

/// The exported types of an assembly: the managed array, and each element as an Object.
struct Types {
    // Goes whole to WalkMethods, so the reflection side takes one call per iteration.
    gxhost::Object array;
    // Lets the native side make one listMethodsInClass call per type without fetching elements
    // while timed.
    std::vector<gxhost::Object> each;
};

// Fetches the elements one by one through a managed call each, which is why callers run it before
// their timed loop.
Types typesOf(const char* assembly) {
    gxhost::Runtime& rt = runtime();
    Types types{rt.callStatic("CatalogueBench", "Fixtures.CatalogueFloor", "Types", {std::string(assembly)}), {}};
    int32_t n = rt.call(types.array, "get_Length").asInt32();
    for (int32_t i = 0; i < n; ++i)
        types.each.push_back(rt.callStatic("Catalogue", "Fixtures.MemberFacts", "At", {types.array, i}));
    return types;
}

// Each list is freed inside the loop, so the time covers building and releasing the records.
void BM_ListMethodsInClass(benchmark::State& state, const char* assembly) {
    Types types = typesOf(assembly);
    for (auto _ : state) {
        for (const gxhost::Object& type : types.each) {
            gorix::GXMethList* list = nullptr;
            Catalogue::listMethodsInClass(type, &list, true);
            benchmark::DoNotOptimize(list->numMethods);
            Catalogue::freeMethodList(list);
        }
    }
    // Counts types, not methods: 3 iterations over 200 types report 600 items.
    // BM_ReflectionMethods counts the same way, so the two rates compare directly.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(types.each.size()));
}

void BM_ReflectionMethods(benchmark::State& state, const char* assembly) {
    Types types = typesOf(assembly);
    for (auto _ : state)
        benchmark::DoNotOptimize(runtime().callStatic("CatalogueBench", "Fixtures.CatalogueFloor", "WalkMethods", {types.array}));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(types.each.size()));
}

// The assembly is resolved once before the loop, leaving only the listing and its release in the
// time.
void BM_ListNameSpaces(benchmark::State& state, const char* assembly) {
    gxhost::Object loaded = Catalogue::assembly(assembly);
    for (auto _ : state) {
        // Zeroed afresh each round, so no pointer freed in the previous round is carried into the
        // call.
        gorix::GXAssemblyInfo info{};
        Catalogue::listNameSpaces(loaded, 0, &info);
        benchmark::DoNotOptimize(info.numNamespaces);
        Catalogue::freeNamespaceArray(info.ppNamespaces, info.numNamespaces);
    }
}

void BM_ReflectionNamespaces(benchmark::State& state, const char* assembly) {
    // Starts the runtime ahead of the loop, so the first iteration doesn't pay for start-up.
    runtime();
    for (auto _ : state)
        benchmark::DoNotOptimize(runtime().callStatic("CatalogueBench", "Fixtures.CatalogueFloor", "WalkNamespaces",
                                                      {std::string(assembly), 0}));
}

// The second argument only labels the row, as in BM_ListMethodsInClass/SystemXml; the third is
// passed as the assembly name.
BENCHMARK_CAPTURE(BM_ListMethodsInClass, SystemXml, kXml)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReflectionMethods, SystemXml, kXml)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListNameSpaces, SystemXml, kXml)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReflectionNamespaces, SystemXml, kXml)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListNameSpaces, SystemWindowsForms, kForms)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReflectionNamespaces, SystemWindowsForms, kForms)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
