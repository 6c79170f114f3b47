// Cost of the catalogue's native records: ListMethodsInClass and ListNameSpaces over real assemblies,
// each beside the same enumeration done with plain reflection in managed code.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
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

/// The native blocks one listing hands the host, by size: records and pointer blocks (zero-filled),
/// then texts (copied), as a listing of the type makes them.
struct ListingBlocks {
    std::vector<uint32_t> zeroed;
    std::vector<uint32_t> texts;
};

void addText(ListingBlocks& blocks, const char* text) {
    if (text)
        blocks.texts.push_back(static_cast<uint32_t>(std::strlen(text) + 1));
}

void addTypeInfo(ListingBlocks& blocks, const gorix::GXTypeInfo& info) {
    for (const char* text : {info.typeName, info.assemblyName, info.assemblyPath, info.assemblyQualifiedName,
                             info.elementTypeName, info.elementAssemblyName})
        addText(blocks, text);
    if (const gorix::GXEnumInfo* e = info.pEnumInfo) {
        blocks.zeroed.push_back(sizeof *e);
        blocks.zeroed.push_back(static_cast<uint32_t>(e->numValues * sizeof(char*)));
        blocks.zeroed.push_back(static_cast<uint32_t>(e->numValues * sizeof(int64_t)));
        addText(blocks, e->underlyingTypeName);
        for (int32_t i = 0; i < e->numValues; ++i)
            addText(blocks, e->names[i]);
    }
}

/// What ListMethodsInClass gives for each type, read from one listing made before timing.
std::vector<ListingBlocks> blocksOfListings(const Types& types) {
    std::vector<ListingBlocks> all;
    for (const gxhost::Object& type : types.each) {
        gorix::GXMethList* list = nullptr;
        Catalogue::listMethodsInClass(type, &list, true);
        ListingBlocks blocks;
        blocks.zeroed.push_back(sizeof *list);
        blocks.zeroed.push_back(static_cast<uint32_t>(list->numMethods * sizeof(void*)));
        for (int32_t m = 0; m < list->numMethods; ++m) {
            const gorix::GXMethodInfo* method = list->ppMethods[m];
            blocks.zeroed.push_back(sizeof *method);
            blocks.zeroed.push_back(static_cast<uint32_t>(method->numParams * sizeof(void*)));
            addText(blocks, method->name);
            for (int32_t p = 0; p < method->numParams; ++p) {
                blocks.zeroed.push_back(sizeof(gorix::GXParamInfo));
                addText(blocks, method->ppParams[p]->name);
                addTypeInfo(blocks, method->ppParams[p]->typeInfo);
            }
        }
        Catalogue::freeMethodList(list);
        all.push_back(std::move(blocks));
    }
    return all;
}

/// A fairer floor for ListMethodsInClass: the managed walk of BM_ReflectionMethods, plus making and
/// freeing the native blocks that the listings hand the host (the same count and sizes, with the
/// C library's allocator, zero fill and text copies), which the walk alone does not produce.
void BM_ReflectionMethodsAndBlocks(benchmark::State& state, const char* assembly) {
    Types types = typesOf(assembly);
    const std::vector<ListingBlocks> listings = blocksOfListings(types);
    std::vector<void*> made;
    size_t longest = 0;
    for (const ListingBlocks& l : listings) {
        longest = std::max(longest, l.zeroed.size() + l.texts.size());
        for (uint32_t size : l.texts)
            longest = std::max<size_t>(longest, size);
    }
    made.reserve(longest);
    const std::string source(longest, 'x');  // the texts' bytes (their content costs nothing more)
    for (auto _ : state) {
        benchmark::DoNotOptimize(runtime().callStatic("CatalogueBench", "Fixtures.CatalogueFloor", "WalkMethods", {types.array}));
        for (const ListingBlocks& l : listings) {
            made.clear();
            for (uint32_t size : l.zeroed) {
                void* block = std::malloc(size ? size : 1);
                std::memset(block, 0, size);
                made.push_back(block);
            }
            for (uint32_t size : l.texts) {
                void* block = std::malloc(size);
                std::memcpy(block, source.data(), size);
                made.push_back(block);
            }
            benchmark::DoNotOptimize(made.data());
            for (void* block : made)
                std::free(block);
        }
    }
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

BENCHMARK_CAPTURE(BM_ListMethodsInClass, SystemXml, kXml)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReflectionMethods, SystemXml, kXml)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReflectionMethodsAndBlocks, SystemXml, kXml)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListNameSpaces, SystemXml, kXml)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReflectionNamespaces, SystemXml, kXml)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListNameSpaces, SystemWindowsForms, kForms)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReflectionNamespaces, SystemWindowsForms, kForms)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
