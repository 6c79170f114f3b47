// Cost of member calls through the agent beside reflection on the same members, warm and cold.
//
// From C# (loops in tests/fixtures/InvokeBench.cs, timed per call): DomainAgent.InvokeMethod of a
// static Add(int, int) beside MethodInfo.Invoke of it (and of its generic twin AddOf<int>, named with
// its type argument and inferred), InvokeProperty read of an int property beside
// MethodInfo.Invoke of its getter, GetSetField read beside FieldInfo.GetValue. From C through gxhost:
// Agent::invokeMethod + freeInstance, and the prepared call, beside two floors: a direct
// mono_runtime_invoke of Add (the runtime's own call) and MethodInfo.Invoke reached through
// mono_runtime_invoke. The C# InvokeMethod and the prepared call also run on 1 to 16 threads, each
// beside its floor on as many threads (items_per_second is the throughput of all threads together), and
// beside the runtime's own share of a call by identifiers (handle reads, the call, a handle made and freed).
// Every agent call has a cold twin whose calls each name a new assembly path, so no call finds the
// look-up of an earlier one.
#include <benchmark/benchmark.h>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>
#include <mono/metadata/reflection.h>
#include <optional>
#include <string>
#include <vector>
#include "gorix/gxhost.h"

namespace {

constexpr int kWarmBatch = 1000;  // calls per timed loop of the managed drivers
constexpr int kColdBatch = 50;
const char* const kAssembly = "InvokeBench";
const char* const kType = "Fixtures.Calls";

gxhost::Runtime& runtime() {
    gxhost::Options options;
    options.bridgeDir = GORIX_BIN_DIR;
    return gxhost::Runtime::start(options);
}

/// The default agent; asking for it also attaches the calling thread (a benchmark thread) to the runtime.
/// Rows ask once before their loop, as a host holds its agent, so they time the SDK's calls, not
/// start-up's check of the options.
const gxhost::Agent& agent() {
    return runtime().defaultAgent();
}

/// The fixture assembly's image, loaded into the default domain on first use.
MonoImage* fixtureImage() {
    static MonoImage* image = [] {
        if (runtime().loadAnAssembly(kAssembly, std::nullopt).isNull())
            throw std::runtime_error("InvokeBench.dll does not load");
        return mono_image_loaded(kAssembly);
    }();
    return image;
}

MonoMethod* fixtureMethod(const char* type, const char* name, int argc) {
    MonoImage* image = fixtureImage();
    // A benchmark thread of a scaling row may not be attached yet: the scope attaches it.
    gxhost::ManagedScope scope;
    MonoClass* klass = mono_class_from_name(image, "Fixtures", type);
    MonoMethod* method = klass ? mono_class_get_method_from_name(klass, name, argc) : nullptr;
    if (!method)
        throw std::runtime_error(std::string("no fixture method ") + name);
    return method;
}

/// Runs a fixture loop of `batch` calls per timed round: the time per iteration is the time per call.
void managedLoop(benchmark::State& state, const char* loop, int batch, int argc, bool cold = false) {
    agent();  // the default domain's agent, which the loops use, exists
    MonoMethod* method = fixtureMethod("InvokeLoops", loop, argc);
    int32_t n = batch;
    MonoBoolean coldFlag = cold;
    void* args[] = {&n, &coldFlag};
    while (state.KeepRunningBatch(batch)) {
        // The driver is managed code: it runs GC-unsafe. The scope ends before the benchmark's threads
        // wait for each other, which they must not do while a collection may wait for them.
        gxhost::ManagedScope scope;
        MonoObject* exception = nullptr;
        MonoObject* results = mono_runtime_invoke(method, nullptr, args, &exception);
        if (exception || *static_cast<int32_t*>(mono_object_unbox(results)) != batch) {
            state.SkipWithError("the loop failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

/// The thread counts of the scaling rows.
void threadRows(benchmark::internal::Benchmark* b) {
    for (int threads : {1, 2, 4, 8, 16})
        b->Threads(threads);
    b->UseRealTime();
}

// From C#, warm.
void BM_CSharp_InvokeMethod(benchmark::State& s) { managedLoop(s, "AgentAdd", kWarmBatch, 2); }
void BM_CSharp_InvokeMethod_Floor(benchmark::State& s) { managedLoop(s, "ReflectAdd", kWarmBatch, 1); }
void BM_CSharp_InvokeProperty(benchmark::State& s) { managedLoop(s, "AgentProperty", kWarmBatch, 2); }
void BM_CSharp_InvokeProperty_Floor(benchmark::State& s) { managedLoop(s, "ReflectGetter", kWarmBatch, 1); }
void BM_CSharp_GetSetField(benchmark::State& s) { managedLoop(s, "AgentField", kWarmBatch, 2); }
void BM_CSharp_GetSetField_Floor(benchmark::State& s) { managedLoop(s, "ReflectField", kWarmBatch, 1); }
// From C#, cold: every call names a new assembly path.
// A generic method's call, warm: within 10 % of the non-generic call above is the goal.
void BM_CSharp_InvokeMethod_Generic(benchmark::State& s) { managedLoop(s, "AgentAddGeneric", kWarmBatch, 2); }
void BM_CSharp_InvokeMethod_GenericInferred(benchmark::State& s) { managedLoop(s, "AgentAddInferred", kWarmBatch, 2); }
void BM_CSharp_InvokeMethod_Cold(benchmark::State& s) { managedLoop(s, "AgentAdd", kColdBatch, 2, true); }
void BM_CSharp_InvokeProperty_Cold(benchmark::State& s) { managedLoop(s, "AgentProperty", kColdBatch, 2, true); }
void BM_CSharp_GetSetField_Cold(benchmark::State& s) { managedLoop(s, "AgentField", kColdBatch, 2, true); }

BENCHMARK(BM_CSharp_InvokeMethod)->Apply(threadRows);
BENCHMARK(BM_CSharp_InvokeMethod_Floor)->Apply(threadRows);
BENCHMARK(BM_CSharp_InvokeMethod_Generic);
BENCHMARK(BM_CSharp_InvokeMethod_GenericInferred);
BENCHMARK(BM_CSharp_InvokeProperty);
BENCHMARK(BM_CSharp_InvokeProperty_Floor);
BENCHMARK(BM_CSharp_GetSetField);
BENCHMARK(BM_CSharp_GetSetField_Floor);
BENCHMARK(BM_CSharp_InvokeMethod_Cold);
BENCHMARK(BM_CSharp_InvokeProperty_Cold);
BENCHMARK(BM_CSharp_GetSetField_Cold);

// From C through gxhost.

/// The arguments of Add as host identifiers, freed at the end of the benchmark.
struct AddArguments {
    AddArguments() {
        for (int value : {1, 2})
            ids.push_back(runtime().newObjectId(runtime().callStatic(kAssembly, "Fixtures.InvokeLoops", "Box", {value})));
    }
    ~AddArguments() {
        for (gxhost::Id id : ids)
            runtime().dispose(id);
    }
    std::vector<gxhost::Id> ids;
};

const std::vector<gxhost::Text> kAddTypes = {std::nullopt, "System.Int32", "System.Int32"};
const std::vector<int32_t> kAddFlags = {0, 0, 0};

void gxhostInvokeMethod(benchmark::State& state, bool cold) {
    AddArguments arguments;
    std::vector<gxhost::Id> ids = {0, arguments.ids[0], arguments.ids[1]};
    static int fresh = 0;
    const gxhost::Agent& a = agent();
    for (auto _ : state) {
        gxhost::Text path = cold ? gxhost::Text("cold/" + std::to_string(fresh++)) : std::nullopt;
        a.invokeMethod(1, kAssembly, path, kType, 0, "Add", kAddTypes, kAddFlags, ids);
        a.freeInstance(ids[0]);
        ids[0] = 0;
    }
}

void BM_Gxhost_InvokeMethod(benchmark::State& s) { gxhostInvokeMethod(s, false); }
void BM_Gxhost_InvokeMethod_Cold(benchmark::State& s) { gxhostInvokeMethod(s, true); }

/// MethodInfo.Invoke(null, new object[] {1, 2}) of Add, called from C with mono_runtime_invoke. Alone,
/// one scope holds the whole loop; on several threads each call has its own, since a thread must not
/// wait for the others (at the end of the loop) while the collector may be waiting for it.
void BM_Gxhost_InvokeMethod_Floor(benchmark::State& state) {
    agent();
    MonoMethod* add = fixtureMethod("Calls", "Add", 2);
    std::optional<gxhost::ManagedScope> loopScope;
    if (state.threads() == 1)
        loopScope.emplace();
    MonoObject* info = nullptr;
    MonoObject* a = nullptr;
    MonoObject* b = nullptr;
    MonoMethod* invoke = nullptr;
    {
        gxhost::ManagedScope scope;
        MonoDomain* domain = mono_domain_get();
        MonoClass* methodBase = mono_class_from_name(mono_get_corlib(), "System.Reflection", "MethodBase");
        invoke = mono_class_get_method_from_name(methodBase, "Invoke", 2);
        info = reinterpret_cast<MonoObject*>(mono_method_get_object(domain, add, nullptr));
        int32_t one = 1, two = 2;
        a = mono_value_box(domain, mono_get_int32_class(), &one);
        b = mono_value_box(domain, mono_get_int32_class(), &two);
    }
    for (auto _ : state) {
        std::optional<gxhost::ManagedScope> callScope;
        if (!loopScope)
            callScope.emplace();
        MonoArray* args = mono_array_new(mono_domain_get(), mono_get_object_class(), 2);
        mono_array_setref(args, 0, a);
        mono_array_setref(args, 1, b);
        void* invokeArgs[] = {nullptr, args};
        MonoObject* exception = nullptr;
        benchmark::DoNotOptimize(mono_runtime_invoke(invoke, info, invokeArgs, &exception));
    }
    state.SetItemsProcessed(state.iterations());
}

/// Add(1, 2) called from C with mono_runtime_invoke directly: the runtime's own cost of a call from
/// native code with a boxed result. Each call has its scope, as a host thread that rests GC-safe between
/// calls makes it (the floor of the prepared call's thread rows); the loop-scoped twin below is the
/// bare call, a thread that stays GC-unsafe throughout (the floor of the one-thread ratio).
template <bool ScopePerCall>
void runtimeInvokeFloor(benchmark::State& state) {
    agent();
    MonoMethod* add = fixtureMethod("Calls", "Add", 2);
    std::optional<gxhost::ManagedScope> loopScope;
    if (!ScopePerCall)
        loopScope.emplace();
    int32_t one = 1, two = 2;
    void* args[] = {&one, &two};
    for (auto _ : state) {
        std::optional<gxhost::ManagedScope> callScope;
        if (ScopePerCall)
            callScope.emplace();
        MonoObject* exception = nullptr;
        benchmark::DoNotOptimize(mono_runtime_invoke(add, nullptr, args, &exception));
    }
    state.SetItemsProcessed(state.iterations());
}
void BM_Gxhost_RuntimeInvoke_Floor(benchmark::State& s) { runtimeInvokeFloor<true>(s); }
void BM_Gxhost_RuntimeInvoke_LoopFloor(benchmark::State& s) { runtimeInvokeFloor<false>(s); }

/// A boxed value's data, which follows the object's header (as mono_object_unbox finds it, without its call).
void* valueOf(MonoObject* box) {
    return reinterpret_cast<char*>(box) + sizeof(MonoObject);
}

/// The runtime's own work that a call by identifiers cannot avoid, with no bridge code: the two argument
/// identifiers read (mono_gchandle_get_target), Add called (mono_runtime_invoke, result boxed), the
/// result's identifier made and the previous one freed. Its thread rows bound the scaling of the calls
/// by identifiers: in batches in one scope, as the C# loops run (beside InvokeMethod from C#), or with a
/// scope per call, as a resting host thread makes it (beside the prepared call).
template <bool ScopePerCall>
void identifierWorkFloor(benchmark::State& state) {
    agent();
    MonoMethod* add = fixtureMethod("Calls", "Add", 2);
    uint32_t handles[2];
    {
        gxhost::ManagedScope scope;
        int32_t values[] = {1, 2};
        for (int i = 0; i < 2; ++i)
            handles[i] = mono_gchandle_new(mono_value_box(mono_domain_get(), mono_get_int32_class(), &values[i]), false);
    }
    uint32_t result = 0;
    auto call = [&] {
        void* args[] = {valueOf(mono_gchandle_get_target(handles[0])), valueOf(mono_gchandle_get_target(handles[1]))};
        MonoObject* exception = nullptr;
        const uint32_t fresh = mono_gchandle_new(mono_runtime_invoke(add, nullptr, args, &exception), false);
        if (result)
            mono_gchandle_free(result);
        result = fresh;
    };
    while (state.KeepRunningBatch(kWarmBatch)) {
        std::optional<gxhost::ManagedScope> batchScope;
        if (!ScopePerCall)
            batchScope.emplace();
        for (int i = 0; i < kWarmBatch; ++i) {
            std::optional<gxhost::ManagedScope> callScope;
            if (ScopePerCall)
                callScope.emplace();
            call();
        }
    }
    state.SetItemsProcessed(state.iterations());
    for (uint32_t handle : {handles[0], handles[1], result})
        if (handle)
            mono_gchandle_free(handle);
}
void BM_CSharp_IdentifierWork_Floor(benchmark::State& s) { identifierWorkFloor<false>(s); }
void BM_Gxhost_IdentifierWork_Floor(benchmark::State& s) { identifierWorkFloor<true>(s); }

/// The prepared call: identifiers only. The result of each call is freed by the next one, which
/// passes it back in the result slot (as the agent disposes what that slot holds).
void BM_Gxhost_Prepared(benchmark::State& state) {
    static AddArguments* arguments = nullptr;
    static gxhost::PreparedMethod add;
    if (state.thread_index() == 0) {
        arguments = new AddArguments;
        add = agent().prepareMethod(1, kAssembly, std::nullopt, kType, "Add", kAddTypes, kAddFlags);
    }
    std::vector<gxhost::Id> ids;
    for (auto _ : state) {
        if (ids.empty())
            ids = {0, arguments->ids[0], arguments->ids[1]};
        add.invoke(0, ids);
    }
    state.SetItemsProcessed(state.iterations());
    if (!ids.empty())
        agent().freeInstance(ids[0]);
    if (state.thread_index() == 0) {
        // The other threads have left their loops: the benchmark's threads end each run together.
        delete arguments;
        add = gxhost::PreparedMethod();
    }
}

/// The prepared call with the result freed by FreeInstance, as the unprepared row does.
void BM_Gxhost_Prepared_FreeInstance(benchmark::State& state) {
    AddArguments arguments;
    gxhost::PreparedMethod add = agent().prepareMethod(1, kAssembly, std::nullopt, kType, "Add", kAddTypes, kAddFlags);
    std::vector<gxhost::Id> ids = {0, arguments.ids[0], arguments.ids[1]};
    const gxhost::Agent& a = agent();
    for (auto _ : state) {
        add.invoke(0, ids);
        a.freeInstance(ids[0]);
        ids[0] = 0;
    }
}

/// Cold: a call prepared with a new assembly path, then called once.
void BM_Gxhost_Prepared_Cold(benchmark::State& state) {
    AddArguments arguments;
    std::vector<gxhost::Id> ids = {0, arguments.ids[0], arguments.ids[1]};
    static int fresh = 0;
    for (auto _ : state) {
        gxhost::PreparedMethod add = agent().prepareMethod(1, kAssembly, "prepared/" + std::to_string(fresh++), kType,
                                                           "Add", kAddTypes, kAddFlags);
        add.invoke(0, ids);
    }
    agent().freeInstance(ids[0]);
}

BENCHMARK(BM_Gxhost_InvokeMethod);
BENCHMARK(BM_Gxhost_InvokeMethod_Floor)->Apply(threadRows);
BENCHMARK(BM_Gxhost_RuntimeInvoke_Floor)->Apply(threadRows);
BENCHMARK(BM_Gxhost_RuntimeInvoke_LoopFloor)->Threads(1)->UseRealTime();
BENCHMARK(BM_Gxhost_Prepared)->Apply(threadRows);
BENCHMARK(BM_CSharp_IdentifierWork_Floor)->Apply(threadRows);
BENCHMARK(BM_Gxhost_IdentifierWork_Floor)->Apply(threadRows);
BENCHMARK(BM_Gxhost_Prepared_FreeInstance);
BENCHMARK(BM_Gxhost_InvokeMethod_Cold);
BENCHMARK(BM_Gxhost_Prepared_Cold);

/// The typed layer's one-line call, Math.Max(3, 5) with the result read back as an int: values boxed
/// and named by their types, the engine's look-up, identifiers owned and freed by Refs.
void BM_Typed_MathMax(benchmark::State& state) {
    gxhost::Runtime& rt = runtime();
    agent();
    for (auto _ : state)
        benchmark::DoNotOptimize(rt.type("System.Math").call("Max", 3, 5).as<int>());
    state.SetItemsProcessed(state.iterations());
}

/// The same work through the embedding API: two ints boxed, Math.Max(Int32, Int32) invoked, the result
/// unboxed, in one managed scope per call as the typed call has.
void BM_Typed_MathMax_Floor(benchmark::State& state) {
    agent();
    MonoMethod* max = nullptr;
    {
        gxhost::ManagedScope scope;
        MonoClass* math = mono_class_from_name(mono_get_corlib(), "System", "Math");
        void* iter = nullptr;
        while (MonoMethod* m = mono_class_get_methods(math, &iter)) {
            MonoMethodSignature* sig = mono_method_signature(m);
            void* p = nullptr;
            if (std::string(mono_method_get_name(m)) == "Max" && mono_signature_get_param_count(sig) == 2 &&
                mono_type_get_type(mono_signature_get_params(sig, &p)) == MONO_TYPE_I4)
                max = m;
        }
    }
    for (auto _ : state) {
        gxhost::ManagedScope scope;
        int32_t a = 3, b = 5;
        MonoObject* boxes[] = {mono_value_box(mono_domain_get(), mono_get_int32_class(), &a),
                               mono_value_box(mono_domain_get(), mono_get_int32_class(), &b)};
        void* args[] = {mono_object_unbox(boxes[0]), mono_object_unbox(boxes[1])};
        MonoObject* exception = nullptr;
        MonoObject* result = mono_runtime_invoke(max, nullptr, args, &exception);
        benchmark::DoNotOptimize(*static_cast<int32_t*>(mono_object_unbox(result)));
    }
    state.SetItemsProcessed(state.iterations());
}

/// An instance call through a Ref: the target's class named for the call each time.
void BM_Typed_InstanceCall(benchmark::State& state) {
    gxhost::Runtime& rt = runtime();
    agent();
    gxhost::Ref text = rt.type("System.Text.StringBuilder").create("abc");
    for (auto _ : state)
        benchmark::DoNotOptimize(text.call("get_Length").as<int>());
    state.SetItemsProcessed(state.iterations());
}

/// A typed construction, its constructor chosen from the argument's type (StringBuilder(Int32)).
void BM_Typed_Create(benchmark::State& state) {
    gxhost::Type builder = runtime().type("System.Text.StringBuilder");
    agent();
    for (auto _ : state)
        benchmark::DoNotOptimize(builder.create(16).id());
    state.SetItemsProcessed(state.iterations());
}

/// The raw construction of the same object beside it: the platform's binder choosing from the value.
void BM_Typed_Create_Raw(benchmark::State& state) {
    gxhost::Ref sixteen = runtime().type("System.Convert").call("ToInt32", 16);
    for (auto _ : state) {
        std::vector<gxhost::Id> ids = {sixteen.id()};
        agent().freeInstance(agent().createInstance("mscorlib", std::nullopt, "System.Text.StringBuilder", {}, ids));
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Typed_MathMax);
BENCHMARK(BM_Typed_MathMax_Floor);
BENCHMARK(BM_Typed_InstanceCall);
BENCHMARK(BM_Typed_Create);
BENCHMARK(BM_Typed_Create_Raw);

}  // namespace

BENCHMARK_MAIN();
