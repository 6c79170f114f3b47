// Cost of array, cluster and string conversions through the agent beside the runtime's own floors.
//
// Block copies (1-D f64 and i32): host to managed beside making a managed array of that size and
// memcpy-ing into it; managed to host beside memcpy into a fresh host handle of that size (both
// allocate every time, as the conversions do). Element walks (a 2-D i32 array, an array of clusters
// of i32 and f64) beside a C++ loop that boxes the same values through the runtime. Strings beside
// the runtime's own UTF-8 decoding and encoding. One int32 converted in and freed beside a box and a GC
// handle made and freed; Add(i, 2) of InvokeBench.dll with host values in and out (two conversions in,
// the prepared call, the result converted out and freed, the arguments freed). For reference, what the
// identifier of any conversion costs at least (a handle made in one host call, freed in another), which
// the copy floors leave out.
#include <benchmark/benchmark.h>
#include <cstring>
#include <string>
#include <vector>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>
#include "gorix/gxhost.h"
#include "gorix/gxrt.h"

namespace {

using gxrt::Types;

gxhost::Runtime& runtime() {
    gxhost::Options options;
    options.bridgeDir = GORIX_BIN_DIR;
    return gxhost::Runtime::start(options);
}

/// The default agent, found once: a host holds its agent, so the rows time the SDK's calls, not start-up's
/// check of the options on every call.
const gxhost::Agent& agent() {
    static const gxhost::Agent& held = runtime().defaultAgent();
    return held;
}

/// A managed object the benchmark keeps for its whole run, with the host's identifier for it.
struct Kept {
    explicit Kept(MonoObject* object) : value(gxhost::Object::adopt(mono_gchandle_new(object, false))),
                                        id(runtime().newObjectId(value)) {}
    ~Kept() { runtime().dispose(id); }
    MonoObject* object() const { return mono_gchandle_get_target(value.handle()); }
    gxhost::Object value;
    gxhost::Id id;
};

/// A 1-D host array block of n elements of width w holding 1, 2, 3, ... as T.
template <typename T>
gorix::GXHandle hostVector(int64_t n) {
    gorix::GXHandle h = gxrt::DSNewHClr(static_cast<uint32_t>(4 + n * sizeof(T)));
    const auto count = static_cast<int32_t>(n);
    std::memcpy(*h, &count, 4);
    for (int64_t i = 0; i < n; ++i) {
        const T v = static_cast<T>(i + 1);
        std::memcpy(*h + 4 + i * sizeof(T), &v, sizeof v);
    }
    return h;
}

template <typename T>
MonoArray* managedVector(MonoClass* klass, int64_t n) {
    MonoArray* a = mono_array_new(mono_domain_get(), klass, static_cast<uintptr_t>(n));
    for (int64_t i = 0; i < n; ++i)
        mono_array_set(a, T, i, static_cast<T>(i + 1));
    return a;
}

// Host to managed, one block.

template <typename T>
void toManagedBlock(benchmark::State& state, gxrt::TypeRef (*element)()) {
    const int64_t n = state.range(0);
    gxrt::TypeRef td = Types::Array(element());
    gorix::GXHandle h = hostVector<T>(n);
    for (auto _ : state) {
        gxhost::Id id = agent().convertToDNType(&h, td.get());
        agent().freeInstance(id);
    }
    state.SetBytesProcessed(state.iterations() * n * int64_t(sizeof(T)));
    gxrt::DSDisposeHandle(h);
}

template <typename T>
void toManagedFloor(benchmark::State& state, MonoClass* (*klass)()) {
    gxhost::ManagedScope scope;  // the floor runs as managed code would, in the GC-unsafe state
    const int64_t n = state.range(0);
    agent();
    gorix::GXHandle h = hostVector<T>(n);
    for (auto _ : state) {
        MonoArray* a = mono_array_new(mono_domain_get(), klass(), static_cast<uintptr_t>(n));
        std::memcpy(mono_array_addr_with_size(a, sizeof(T), 0), *h + 4, static_cast<size_t>(n) * sizeof(T));
        benchmark::DoNotOptimize(a);
    }
    state.SetBytesProcessed(state.iterations() * n * int64_t(sizeof(T)));
    gxrt::DSDisposeHandle(h);
}

/// For reference only: memcpy into a warm buffer, which no conversion to a new array can reach.
void warmMemcpy(benchmark::State& state) {
    const auto bytes = static_cast<size_t>(state.range(0)) * 8;
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}

// Managed to host, one block.

template <typename T>
void toHostBlock(benchmark::State& state, gxrt::TypeRef (*element)(), MonoClass* (*klass)()) {
    const int64_t n = state.range(0);
    gxrt::TypeRef td = Types::Array(element());
    agent();
    Kept array(reinterpret_cast<MonoObject*>(managedVector<T>(klass(), n)));
    for (auto _ : state) {
        gorix::GXHandle h = nullptr;
        gxhost::Id id = array.id;
        agent().convertToGXType(id, &h, td.get(), false);
        gxrt::DSDisposeHandle(h);
    }
    state.SetBytesProcessed(state.iterations() * n * int64_t(sizeof(T)));
}

template <typename T>
void toHostFloor(benchmark::State& state, MonoClass* (*klass)()) {
    gxhost::ManagedScope scope;  // the floor runs as managed code would, in the GC-unsafe state
    const int64_t n = state.range(0);
    agent();
    Kept array(reinterpret_cast<MonoObject*>(managedVector<T>(klass(), n)));
    for (auto _ : state) {
        const size_t bytes = static_cast<size_t>(n) * sizeof(T);
        gorix::GXHandle h = gxrt::DSNewHClr(static_cast<uint32_t>(4 + bytes));
        const auto count = static_cast<int32_t>(n);
        std::memcpy(*h, &count, 4);
        std::memcpy(*h + 4, mono_array_addr_with_size(reinterpret_cast<MonoArray*>(array.object()), sizeof(T), 0),
                    bytes);
        benchmark::DoNotOptimize(*h);
        gxrt::DSDisposeHandle(h);
    }
    state.SetBytesProcessed(state.iterations() * n * int64_t(sizeof(T)));
}

void BM_ToManaged_F64(benchmark::State& s) { toManagedBlock<double>(s, Types::F64); }
void BM_ToManaged_F64_Floor(benchmark::State& s) { toManagedFloor<double>(s, mono_get_double_class); }
void BM_ToManaged_I32(benchmark::State& s) { toManagedBlock<int32_t>(s, Types::I32); }
void BM_ToManaged_I32_Floor(benchmark::State& s) { toManagedFloor<int32_t>(s, mono_get_int32_class); }
void BM_ToHost_F64(benchmark::State& s) { toHostBlock<double>(s, Types::F64, mono_get_double_class); }
void BM_ToHost_F64_Floor(benchmark::State& s) { toHostFloor<double>(s, mono_get_double_class); }
void BM_ToHost_I32(benchmark::State& s) { toHostBlock<int32_t>(s, Types::I32, mono_get_int32_class); }
void BM_ToHost_I32_Floor(benchmark::State& s) { toHostFloor<int32_t>(s, mono_get_int32_class); }
void BM_WarmMemcpy_F64(benchmark::State& s) { warmMemcpy(s); }

#define GORIX_BLOCK_SIZES RangeMultiplier(10)->Range(1000, 10000000)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_ToManaged_F64)->GORIX_BLOCK_SIZES;
BENCHMARK(BM_ToManaged_F64_Floor)->GORIX_BLOCK_SIZES;
BENCHMARK(BM_ToManaged_I32)->GORIX_BLOCK_SIZES;
BENCHMARK(BM_ToManaged_I32_Floor)->GORIX_BLOCK_SIZES;
BENCHMARK(BM_ToHost_F64)->GORIX_BLOCK_SIZES;
BENCHMARK(BM_ToHost_F64_Floor)->GORIX_BLOCK_SIZES;
BENCHMARK(BM_ToHost_I32)->GORIX_BLOCK_SIZES;
BENCHMARK(BM_ToHost_I32_Floor)->GORIX_BLOCK_SIZES;
BENCHMARK(BM_WarmMemcpy_F64)->GORIX_BLOCK_SIZES;

// Element by element.

constexpr int32_t kSide = 1000;          // the 2-D array is kSide x kSide
constexpr int32_t kClusters = 200000;    // elements of the array of clusters

/// A kSide x kSide host block of i32 holding 0, 1, 2, ...
gorix::GXHandle hostMatrix() {
    const int64_t n = int64_t{kSide} * kSide;
    gorix::GXHandle h = gxrt::DSNewHClr(static_cast<uint32_t>(8 + n * 4));
    const int32_t sizes[2] = {kSide, kSide};
    std::memcpy(*h, sizes, 8);
    for (int64_t i = 0; i < n; ++i) {
        const auto v = static_cast<int32_t>(i);
        std::memcpy(*h + 8 + i * 4, &v, 4);
    }
    return h;
}

/// A host block of kClusters clusters {i32 i, f64 i / 2}, packed.
gorix::GXHandle hostClusters() {
    gorix::GXHandle h = gxrt::DSNewHClr(static_cast<uint32_t>(4 + int64_t{kClusters} * 12));
    std::memcpy(*h, &kClusters, 4);
    for (int32_t i = 0; i < kClusters; ++i) {
        const double d = i / 2.0;
        std::memcpy(*h + 4 + int64_t{i} * 12, &i, 4);
        std::memcpy(*h + 8 + int64_t{i} * 12, &d, 8);
    }
    return h;
}

void BM_Matrix_ToManaged(benchmark::State& state) {
    gxrt::TypeRef td = Types::Array(Types::I32(), 2);
    gorix::GXHandle h = hostMatrix();
    for (auto _ : state) {
        gxhost::Id id = agent().convertToDNType(&h, td.get());
        agent().freeInstance(id);
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
    gxrt::DSDisposeHandle(h);
}

void BM_Matrix_ToHost(benchmark::State& state) {
    gxrt::TypeRef td = Types::Array(Types::I32(), 2);
    gorix::GXHandle source = hostMatrix();
    gxhost::Id id = agent().convertToDNType(&source, td.get());
    for (auto _ : state) {
        gorix::GXHandle h = nullptr;
        agent().convertToGXType(id, &h, td.get(), false);
        gxrt::DSDisposeHandle(h);
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
    agent().freeInstance(id);
    gxrt::DSDisposeHandle(source);
}

/// The floor of both matrix directions: box every value once.
void BM_Matrix_BoxingFloor(benchmark::State& state) {
    gxhost::ManagedScope scope;  // the floor runs as managed code would, in the GC-unsafe state
    agent();
    gorix::GXHandle h = hostMatrix();
    MonoDomain* domain = mono_domain_get();
    MonoClass* int32 = mono_get_int32_class();
    for (auto _ : state) {
        for (int64_t i = 0; i < int64_t{kSide} * kSide; ++i)
            benchmark::DoNotOptimize(mono_value_box(domain, int32, *h + 8 + i * 4));
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
    gxrt::DSDisposeHandle(h);
}

gxrt::TypeRef clusterArray() { return Types::Array(Types::Cluster({Types::I32(), Types::F64()})); }

void BM_Clusters_ToManaged(benchmark::State& state) {
    gxrt::TypeRef td = clusterArray();
    gorix::GXHandle h = hostClusters();
    for (auto _ : state) {
        gxhost::Id id = agent().convertToDNType(&h, td.get());
        agent().freeInstance(id);
    }
    state.SetItemsProcessed(state.iterations() * kClusters);
    gxrt::DSDisposeHandle(h);
}

void BM_Clusters_ToHost(benchmark::State& state) {
    gxrt::TypeRef td = clusterArray();
    gorix::GXHandle source = hostClusters();
    gxhost::Id id = agent().convertToDNType(&source, td.get());
    for (auto _ : state) {
        gorix::GXHandle h = nullptr;
        agent().convertToGXType(id, &h, td.get(), false);
        gxrt::DSDisposeHandle(h);
    }
    state.SetItemsProcessed(state.iterations() * kClusters);
    agent().freeInstance(id);
    gxrt::DSDisposeHandle(source);
}

/// The floor of both cluster directions: box both values of every cluster.
void BM_Clusters_BoxingFloor(benchmark::State& state) {
    gxhost::ManagedScope scope;  // the floor runs as managed code would, in the GC-unsafe state
    agent();
    gorix::GXHandle h = hostClusters();
    MonoDomain* domain = mono_domain_get();
    for (auto _ : state) {
        for (int64_t i = 0; i < kClusters; ++i) {
            benchmark::DoNotOptimize(mono_value_box(domain, mono_get_int32_class(), *h + 4 + i * 12));
            benchmark::DoNotOptimize(mono_value_box(domain, mono_get_double_class(), *h + 8 + i * 12));
        }
    }
    state.SetItemsProcessed(state.iterations() * kClusters);
    gxrt::DSDisposeHandle(h);
}

/// For reference: the same boxes stored in the Object arrays the conversion hands out.
void BM_Clusters_BoxingIntoArraysFloor(benchmark::State& state) {
    gxhost::ManagedScope scope;  // the floor runs as managed code would, in the GC-unsafe state
    agent();
    gorix::GXHandle h = hostClusters();
    MonoDomain* domain = mono_domain_get();
    for (auto _ : state) {
        MonoArray* outer = mono_array_new(domain, mono_get_object_class(), kClusters);
        for (int64_t i = 0; i < kClusters; ++i) {
            MonoArray* inner = mono_array_new(domain, mono_get_object_class(), 2);
            mono_array_setref(inner, 0, mono_value_box(domain, mono_get_int32_class(), *h + 4 + i * 12));
            mono_array_setref(inner, 1, mono_value_box(domain, mono_get_double_class(), *h + 8 + i * 12));
            mono_array_setref(outer, i, inner);
        }
        benchmark::DoNotOptimize(outer);
    }
    state.SetItemsProcessed(state.iterations() * kClusters);
    gxrt::DSDisposeHandle(h);
}

BENCHMARK(BM_Matrix_ToManaged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Matrix_ToHost)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Matrix_BoxingFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Clusters_ToManaged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Clusters_ToHost)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Clusters_BoxingFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Clusters_BoxingIntoArraysFloor)->Unit(benchmark::kMillisecond);

// Strings of 10 to 10^6 bytes.

void BM_String_ToManaged(benchmark::State& state) {
    gxrt::TypeRef td = Types::String();
    gorix::LStrHandle h = gxrt::Memory::NewString(std::string(static_cast<size_t>(state.range(0)), 'x'));
    for (auto _ : state) {
        gxhost::Id id = agent().convertToDNType(&h, td.get());
        agent().freeInstance(id);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    gxrt::DSDisposeHandle(reinterpret_cast<gorix::GXHandle>(h));
}

void BM_String_ToManaged_Floor(benchmark::State& state) {
    gxhost::ManagedScope scope;  // the floor runs as managed code would, in the GC-unsafe state
    agent();
    const std::string text(static_cast<size_t>(state.range(0)), 'x');
    for (auto _ : state)
        benchmark::DoNotOptimize(mono_string_new_len(mono_domain_get(), text.data(), static_cast<unsigned>(text.size())));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_String_ToHost(benchmark::State& state) {
    gxrt::TypeRef td = Types::String();
    agent();
    const std::string text(static_cast<size_t>(state.range(0)), 'x');
    Kept string(reinterpret_cast<MonoObject*>(mono_string_new_len(mono_domain_get(), text.data(),
                                                                 static_cast<unsigned>(text.size()))));
    for (auto _ : state) {
        gorix::LStrHandle h = nullptr;
        gxhost::Id id = string.id;
        agent().convertToGXType(id, &h, td.get(), false);
        gxrt::DSDisposeHandle(reinterpret_cast<gorix::GXHandle>(h));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_String_ToHost_Floor(benchmark::State& state) {
    gxhost::ManagedScope scope;  // the floor runs as managed code would, in the GC-unsafe state
    agent();
    const std::string text(static_cast<size_t>(state.range(0)), 'x');
    Kept string(reinterpret_cast<MonoObject*>(mono_string_new_len(mono_domain_get(), text.data(),
                                                                 static_cast<unsigned>(text.size()))));
    for (auto _ : state) {
        char* bytes = mono_string_to_utf8(reinterpret_cast<MonoString*>(string.object()));
        const size_t n = std::strlen(bytes);
        gorix::GXHandle h = gxrt::DSNewHandle(static_cast<uint32_t>(n + 4));
        const auto count = static_cast<int32_t>(n);
        std::memcpy(*h, &count, 4);
        std::memcpy(*h + 4, bytes, n);
        mono_free(bytes);
        gxrt::DSDisposeHandle(h);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Scalars.

void BM_Scalar_I32_InAndFree(benchmark::State& state) {
    gxrt::TypeRef td = Types::I32();
    int32_t value = 7;
    for (auto _ : state)
        agent().freeInstance(agent().convertToDNType(&value, td.get()));
}

void BM_Scalar_I32_InAndFree_Floor(benchmark::State& state) {
    agent();
    int32_t value = 7;
    for (auto _ : state) {
        // As a host call would: one scope per value, a box held by a new handle, the handle freed.
        gxhost::ManagedScope scope;
        uint32_t handle = mono_gchandle_new(mono_value_box(mono_domain_get(), mono_get_int32_class(), &value), false);
        mono_gchandle_free(handle);
    }
}

/// For reference: what any conversion into an identifier pays at least, as a host makes it: one call
/// (a scope) that makes a GC handle on the new value, another that frees it. The copy floors above
/// leave this out.
void BM_Identifier_InAndFree_Floor(benchmark::State& state) {
    agent();
    int32_t seven = 7;
    Kept value(mono_value_box(mono_domain_get(), mono_get_int32_class(), &seven));
    MonoObject* volatile object = value.object();  // in this frame's memory, seen by every collection
    for (auto _ : state) {
        uint32_t handle = 0;
        {
            gxhost::ManagedScope scope;
            handle = mono_gchandle_new(object, false);
        }
        gxhost::ManagedScope scope;
        mono_gchandle_free(handle);
    }
}

void BM_Gxhost_AddHostValues(benchmark::State& state) {
    gxrt::TypeRef td = Types::I32();
    if (runtime().loadAnAssembly("InvokeBench", std::nullopt).isNull()) {
        state.SkipWithError("InvokeBench.dll does not load");
        return;
    }
    gxhost::PreparedMethod add = agent().prepareMethod(1, "InvokeBench", std::nullopt, "Fixtures.Calls", "Add",
                                                       {std::nullopt, "System.Int32", "System.Int32"}, {0, 0, 0});
    int32_t i = 40, two = 2, sum = 0;
    for (auto _ : state) {
        gxhost::Id ids[3] = {0, agent().convertToDNType(&i, td.get()), agent().convertToDNType(&two, td.get())};
        add.invoke(0, ids, 3);
        agent().convertToGXType(ids[0], &sum, td.get(), true);
        agent().freeInstance(ids[1]);
        agent().freeInstance(ids[2]);
    }
    if (sum != 42)
        state.SkipWithError("Add gave the wrong sum");
}

BENCHMARK(BM_Scalar_I32_InAndFree);
BENCHMARK(BM_Scalar_I32_InAndFree_Floor);
BENCHMARK(BM_Identifier_InAndFree_Floor);
BENCHMARK(BM_Gxhost_AddHostValues);

#define GORIX_STRING_SIZES RangeMultiplier(100)->Range(10, 1000000)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_String_ToManaged)->GORIX_STRING_SIZES;
BENCHMARK(BM_String_ToManaged_Floor)->GORIX_STRING_SIZES;
BENCHMARK(BM_String_ToHost)->GORIX_STRING_SIZES;
BENCHMARK(BM_String_ToHost_Floor)->GORIX_STRING_SIZES;

}  // namespace

BENCHMARK_MAIN();
