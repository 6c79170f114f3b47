// gxhost::Runtime: embeds Mono, loads the bridge, and exposes the bridge's static and ObjectId operations.
#include <dlfcn.h>
#include <mono/metadata/debug-helpers.h>
#include <mono/metadata/mono-config.h>
#include <mono/metadata/reflection.h>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include "Bridge.h"

namespace gxhost {

using namespace detail;

namespace detail {
void bindBridge(Bridge& b);
}

namespace {
std::string ownFolder() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&ownFolder), &info) || !info.dli_fname)
        return ".";
    std::string path = info.dli_fname;
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

Agent g_defaultAgent;
std::mutex g_agentLock;

/// A boxed ObjectId with the given value, for calling its instance members.
MonoObject* boxedId(Id id) {
    intptr_t value = id;
    return mono_value_box(mono_domain_get(), Bridge::get().objectIdClass, &value);
}

MonoClass* classOf(const std::string& assembly, const std::string& type) {
    Bridge& b = Bridge::get();
    MonoImage* image = nullptr;
    if (assembly == "mscorlib") {
        image = mono_get_corlib();
    } else if (assembly.find('/') != std::string::npos) {
        MonoAssembly* a = mono_domain_assembly_open(mono_domain_get(), assembly.c_str());
        image = a ? mono_assembly_get_image(a) : nullptr;
    } else {
        MonoAssemblyName* name = mono_assembly_name_new(assembly.c_str());
        MonoImageOpenStatus status = MONO_IMAGE_OK;
        MonoAssembly* a = name ? mono_assembly_load(name, b.bridgeDir.c_str(), &status) : nullptr;
        if (name)
            mono_assembly_name_free(name);
        image = a ? mono_assembly_get_image(a) : nullptr;
    }
    if (!image)
        throw std::logic_error("gxhost: cannot load assembly " + assembly);
    size_t dot = type.rfind('.');
    std::string ns = dot == std::string::npos ? "" : type.substr(0, dot);
    std::string name = dot == std::string::npos ? type : type.substr(dot + 1);
    MonoClass* klass = mono_class_from_name(image, ns.c_str(), name.c_str());
    if (!klass)
        throw std::logic_error("gxhost: no class " + type + " in " + assembly);
    return klass;
}

/// Arguments for mono_runtime_invoke: value types by address, references as objects.
struct ArgList {
    std::vector<int32_t> ints;
    std::vector<MonoBoolean> bools;
    std::vector<void*> pointers;
    explicit ArgList(const std::vector<Arg>& args) {
        ints.reserve(args.size());
        bools.reserve(args.size());
        for (const Arg& a : args) {
            if (std::holds_alternative<int32_t>(a)) {
                ints.push_back(std::get<int32_t>(a));
                pointers.push_back(&ints.back());
            } else if (std::holds_alternative<bool>(a)) {
                bools.push_back(std::get<bool>(a));
                pointers.push_back(&bools.back());
            } else if (std::holds_alternative<std::string>(a)) {
                pointers.push_back(newString(std::get<std::string>(a)));
            } else if (std::holds_alternative<Object>(a)) {
                pointers.push_back(unwrap(std::get<Object>(a)));
            } else {
                pointers.push_back(nullptr);
            }
        }
    }
};

MonoClass* transparentProxy() {
    static MonoClass* const klass = mono_class_from_name(mono_get_corlib(), "System.Runtime.Remoting.Proxies", "TransparentProxy");
    return klass;
}

MonoMethod* findMethod(MonoClass* klass, const std::string& name, size_t argc) {
    for (MonoClass* k = klass; k; k = mono_class_get_parent(k)) {
        if (MonoMethod* m = mono_class_get_method_from_name(k, name.c_str(), static_cast<int>(argc)))
            return m;
    }
    throw std::logic_error("gxhost: no method " + name + "/" + std::to_string(argc) + " in " + mono_class_get_name(klass));
}
}  // namespace

Runtime& Runtime::start(const Options& options) {
    static Runtime* runtime = [&] {
        Bridge& b = Bridge::get();
        b.bridgeDir = options.bridgeDir.empty() ? ownFolder() : options.bridgeDir;
        std::string config = options.configFile.empty() ? b.bridgeDir + "/gorix.config" : options.configFile;
        // Native threads that call in must be suspendable by the GC without their cooperation.
        setenv("MONO_THREADS_SUSPEND", "preemptive", 0);
        mono_config_parse(nullptr);
        b.root = mono_jit_init_version("gorix", "v4.0.30319");
        if (!b.root)
            throw std::runtime_error("gxhost: the runtime did not start");
        // An embedded runtime's default domain has no base folder and no configuration file.
        mono_domain_set_config(b.root, (b.bridgeDir + "/").c_str(), config.c_str());
        std::string path = b.bridgeDir + "/Korrand.Gorix.dll";
        MonoAssembly* bridge = mono_domain_assembly_open(b.root, path.c_str());
        if (!bridge)
            throw std::runtime_error("gxhost: cannot load " + path);
        b.image = mono_assembly_get_image(bridge);
        bindBridge(b);
        // The engine's native start-up; with the runtime running it also registers the internal calls.
        // The engine stays loaded for the life of the process, as the bridge's own DllImport keeps it.
        std::string engine = b.bridgeDir + "/libKorrand.Gorix.so";
        void* library = dlopen(engine.c_str(), RTLD_LAZY);
        auto ensureInit = library ? reinterpret_cast<void (*)()>(dlsym(library, "DllEnsureInit")) : nullptr;
        if (!ensureInit)
            throw std::runtime_error("gxhost: cannot start " + engine);
        ensureInit();
        b.liveDomainState = reinterpret_cast<void (*)(int64_t*)>(dlsym(library, "GorixLiveDomainState"));
        return new Runtime();
    }();
    return *runtime;
}

const std::string& Runtime::bridgeDir() const noexcept {
    return Bridge::get().bridgeDir;
}

Agent Runtime::newAgent() {
    attachThread();
    MonoObject* agent = mono_object_new(mono_domain_get(), Bridge::get().agentClass);
    MonoObject* exception = nullptr;
    MonoMethod* ctor = mono_class_get_method_from_name(Bridge::get().agentClass, ".ctor", 0);
    mono_runtime_invoke(ctor, agent, nullptr, &exception);
    if (exception)
        raise(exception);
    return Agent(wrap(agent));
}

const Agent& Runtime::defaultAgent() {
    std::lock_guard<std::mutex> guard(g_agentLock);
    if (g_defaultAgent.isNull()) {
        Agent agent = newAgent();
        agent.init(newObjectId(agent.object()), true);
        g_defaultAgent = agent;
    }
    return g_defaultAgent;
}

std::unique_ptr<Domain> Runtime::createDomain(const std::string& name, const std::string& configFile,
                                              bool initAgent) {
    Object setup = callStatic("mscorlib", "System.Activator", "CreateInstance",
                              {callStatic("mscorlib", "System.Type", "GetType", {std::string("System.AppDomainSetup")})});
    call(setup, "set_ApplicationBase", {bridgeDir()});
    if (!configFile.empty())
        call(setup, "set_ConfigurationFile", {configFile});
    MonoClass* appDomain = mono_class_from_name(mono_get_corlib(), "System", "AppDomain");
    static MonoMethod* const create =
        byDesc(appDomain, ":CreateDomain(string,System.Security.Policy.Evidence,System.AppDomainSetup)");
    void* args[] = {newString(name), nullptr, unwrap(setup)};
    Object domain = wrap(invokeStatic(create, args));
    Object agentObject = call(domain, "CreateInstanceAndUnwrap",
                              {std::string("Korrand.Gorix"), std::string("Korrand.Gorix.DomainAgent")});
    Agent agent(agentObject);
    Id domId = 0;
    if (initAgent) {
        domId = newObjectId(agentObject);
        agent.init(domId, false);
    }
    return std::make_unique<Domain>(domain, agent, domId);
}

DomainState Runtime::domainState() {
    Bridge& b = Bridge::get();
    if (!b.liveDomainState)
        throw std::logic_error("gxhost: the engine exports no per-domain counts");
    attachThread();
    int64_t counts[3] = {};
    b.liveDomainState(counts);
    DomainState state;
    state.identifiers = counts[0];
    state.identifierDomains = counts[1];
    state.typeFactDomains = counts[2];
    return state;
}

Agent Runtime::instance() {
    return Agent(wrap(invokeStatic(Bridge::get().agentInstance)));
}

bool Runtime::isDefaultDomain() {
    return *static_cast<MonoBoolean*>(mono_object_unbox(invokeStatic(Bridge::get().agentIsDefaultDomain)));
}

Agent Runtime::getAgentForDomain(int32_t appDomain) {
    void* args[] = {&appDomain};
    return Agent(wrap(invokeStatic(Bridge::get().agentForDomain, args)));
}

Object Runtime::loadAnAssembly(const Text& assemblyName, const Text& assemblyPath) {
    attachThread();
    void* args[] = {newText(assemblyName), newText(assemblyPath)};
    return wrap(invokeStatic(Bridge::get().reflectLoadAnAssembly, args));
}

Id Runtime::newObjectId(const Object& target) {
    attachThread();
    intptr_t value = 0;
    void* args[] = {unwrap(target)};
    MonoObject* exception = nullptr;
    mono_runtime_invoke(Bridge::get().idCtorObject, &value, args, &exception);
    if (exception)
        raise(exception);
    return static_cast<Id>(value);
}

Object Runtime::target(Id id) {
    attachThread();
    return wrap(invoke(Bridge::get().idTarget, boxedId(id)));
}

void Runtime::dispose(Id id) {
    attachThread();
    invoke(Bridge::get().idDispose, boxedId(id));
}

std::string Runtime::objectIdText(Id id) {
    attachThread();
    return toUtf8(reinterpret_cast<MonoString*>(invoke(Bridge::get().idToString, boxedId(id))));
}

std::string Runtime::objectIdText(Id id, const std::string& format) {
    attachThread();
    void* args[] = {newString(format)};
    return toUtf8(reinterpret_cast<MonoString*>(invoke(Bridge::get().idToStringFormat, boxedId(id), args)));
}

bool Runtime::objectIdEquals(Id id, const Object& other) {
    attachThread();
    void* args[] = {unwrap(other)};
    return *static_cast<MonoBoolean*>(mono_object_unbox(invoke(Bridge::get().idEquals, boxedId(id), args)));
}

bool Runtime::objectIdEqualsId(Id id, Id other) {
    attachThread();
    void* args[] = {boxedId(other)};
    return *static_cast<MonoBoolean*>(mono_object_unbox(invoke(Bridge::get().idEquals, boxedId(id), args)));
}

bool Runtime::objectIdEqualsIntPtr(Id id, intptr_t other) {
    attachThread();
    void* args[] = {mono_value_box(mono_domain_get(), mono_get_intptr_class(), &other)};
    return *static_cast<MonoBoolean*>(mono_object_unbox(invoke(Bridge::get().idEquals, boxedId(id), args)));
}

int32_t Runtime::objectIdHash(Id id) {
    attachThread();
    return *static_cast<int32_t*>(mono_object_unbox(invoke(Bridge::get().idHash, boxedId(id))));
}

Object Runtime::dnErrorFromException(const Object& exception) {
    attachThread();
    void* args[] = {unwrap(exception)};
    return wrap(invokeStatic(Bridge::get().errorFromException, args));
}

Object Runtime::dnErrorFromNull() {
    attachThread();
    void* args[] = {nullptr};
    return wrap(invokeStatic(Bridge::get().errorFromException, args));
}

int32_t Runtime::errorCode(const Object& dnError) {
    return *static_cast<int32_t*>(mono_object_unbox(invoke(Bridge::get().errorCode, unwrap(dnError))));
}

Text Runtime::errorMessage(const Object& dnError) {
    return toText(reinterpret_cast<MonoString*>(invoke(Bridge::get().errorMessage, unwrap(dnError))));
}

std::string Runtime::errorText(const Object& dnError) {
    return toUtf8(reinterpret_cast<MonoString*>(invoke(Bridge::get().errorToString, unwrap(dnError))));
}

std::vector<Carrier> Runtime::carriers(const Object& dnError) {
    Bridge& b = Bridge::get();
    std::vector<Carrier> chain;
    auto text = [](MonoMethod* m, MonoObject* c) { return toText(reinterpret_cast<MonoString*>(invoke(m, c))); };
    for (MonoObject* c = invoke(b.errorInner, unwrap(dnError)); c; c = invoke(b.carrierInner, c)) {
        chain.push_back({text(b.carrierType, c), text(b.carrierMessage, c), text(b.carrierMemberName, c),
                         text(b.carrierSource, c), text(b.carrierStackTrace, c), text(b.carrierHelpLink, c)});
    }
    return chain;
}

std::string Runtime::detailedMessage(const Object& dnError) {
    MonoObject* carrier = invoke(Bridge::get().errorInner, unwrap(dnError));
    return carrier ? toUtf8(reinterpret_cast<MonoString*>(invoke(Bridge::get().carrierDetailed, carrier))) : "";
}

std::string Runtime::carrierText(const Object& dnError) {
    MonoObject* carrier = invoke(Bridge::get().errorInner, unwrap(dnError));
    return carrier ? toUtf8(reinterpret_cast<MonoString*>(invoke(Bridge::get().carrierToString, carrier))) : "";
}

Object Runtime::callStatic(const std::string& assembly, const std::string& type, const std::string& method,
                           const std::vector<Arg>& args) {
    attachThread();
    MonoMethod* m = findMethod(classOf(assembly, type), method, args.size());
    ArgList list(args);
    return wrap(invokeStatic(m, list.pointers.data()));
}

Object Runtime::call(const Object& self, const std::string& method, const std::vector<Arg>& args) {
    attachThread();
    MonoObject* obj = unwrap(self);
    if (!obj)
        throw std::logic_error("gxhost: call on a null object");
    MonoClass* klass = mono_object_get_class(obj);
    if (mono_class_is_subclass_of(klass, transparentProxy(), false)) {
        // A proxy's own class is the proxy's: look the method up on the type it stands for.
        Object real = callStatic("mscorlib", "System.Runtime.Remoting.RemotingServices", "GetRealProxy", {self});
        Object type = call(real, "GetProxiedType");
        klass = mono_class_from_mono_type(mono_reflection_type_get_type(reinterpret_cast<MonoReflectionType*>(unwrap(type))));
    }
    MonoMethod* m = findMethod(klass, method, args.size());
    ArgList list(args);
    return wrap(invoke(m, obj, list.pointers.data()));
}

Object Runtime::string(const std::string& text) {
    attachThread();
    return wrap(reinterpret_cast<MonoObject*>(newString(text)));
}

}  // namespace gxhost
