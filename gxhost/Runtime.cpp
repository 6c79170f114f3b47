// gxhost::Runtime: embeds Mono, loads the bridge, and exposes the bridge's static and ObjectId operations.
#include <dlfcn.h>
#include <unistd.h>
#include <mono/metadata/debug-helpers.h>
#include <mono/metadata/mono-config.h>
#include <mono/metadata/reflection.h>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>
#include "Bridge.h"

namespace gxhost {

using namespace detail;

namespace detail {
// Runs one embedded Mono runtime per process, loads the managed bridge and its native engine from
// one folder, and forwards operations on agents, domains, identifiers and errors to managed
// methods. Runtime::start has to succeed first, because it fills the Bridge singleton whose
// classes, method handles and engine functions the other members read. A typical member opens an
// Entered scope, turns its arguments into Mono objects or addresses, invokes a bound method, then
// wraps, unboxes or converts the result. The start state and the default agent are process-wide,
// each behind its own mutex. call and callStatic find their methods by name instead of through a
// bound handle.
void bindBridge(Bridge& b);
}

namespace {
// Asks the dynamic linker which module contains this very function, so the answer is the folder of
// the library and not of the host program. A module at /opt/x/lib/libhost.so gives /opt/x/lib;
// without a module name or a slash the current folder is used.
std::string ownFolder() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&ownFolder), &info) || !info.dli_fname)
        return ".";
    std::string path = info.dli_fname;
    // With a null buffer realpath allocates the result, which has to be freed here. If it fails,
    // the path stays as the linker reported it.
    if (char* real = realpath(path.c_str(), nullptr)) {
        path = real;
        std::free(real);
    }
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

/// The installed layout keeps the bridge in a folder of its own beside the library; the build tree
/// keeps it in the library's own folder.
std::string defaultBridgeDir() {
    std::string own = ownFolder();
    std::string installed = own + "/" GXHOST_BRIDGE_SUBDIR;
    // F_OK tests existence alone. A bridge that exists but cannot be read still selects this
    // folder, and checkBridgeFolder then reports it.
    return access((installed + "/Korrand.Gorix.dll").c_str(), F_OK) == 0 ? installed : own;
}

Agent g_defaultAgent;
std::mutex g_agentLock;
/// Set once g_defaultAgent is made (it never changes after): later calls read it without the lock.
std::atomic<bool> g_defaultAgentMade{false};

/// Calls an instance member of ObjectId on an identifier of the given value.
MonoObject* onId(MonoMethod* method, Id id, void** args = nullptr) {
    // The receiver of a value type's method is the address of its data, not a boxed object. The
    // method therefore works on this local copy, and the caller's id keeps its number whatever the
    // method does.
    intptr_t value = id;
    return invokeOnValue(method, &value, args);
}

/// A boxed ObjectId with the given value, for an argument of type ObjectId.
MonoObject* boxedId(Id id) {
    intptr_t value = id;
    // Boxing copies the value into a new managed object, so the local variable may go out of scope
    // afterwards.
    return mono_value_box(mono_domain_get(), Bridge::get().objectIdClass, &value);
}

// Finds a class in one of three ways: mscorlib comes from the core image that is already loaded,
// text with a slash is opened as a file, and other text is loaded by assembly name. Each way
// leaves the image null on failure, so one check below covers them all.
MonoClass* classOf(const std::string& given, const std::string& type) {
    Bridge& b = Bridge::get();
    MonoImage* image = nullptr;
    const std::string assembly = given.find('/') == std::string::npos ? Catalogue::displayName(given) : given;
    // The rfind at position 0 is a prefix test. The comma in it admits a full display name of
    // mscorlib but not another assembly whose name merely starts with the same letters.
    if (assembly == "mscorlib" || assembly.rfind("mscorlib,", 0) == 0) {
        image = mono_get_corlib();
    } else if (assembly.find('/') != std::string::npos) {
        MonoAssembly* a = mono_domain_assembly_open(mono_domain_get(), assembly.c_str());
        image = a ? mono_assembly_get_image(a) : nullptr;
    } else {
        // A name that does not parse skips the load and ends in the same error as an assembly that
        // was not found.
        const AssemblyName name = AssemblyName::parse(assembly.c_str());
        MonoImageOpenStatus status = MONO_IMAGE_OK;
        MonoAssembly* a = name ? mono_assembly_load(name.get(), b.bridgeDir.c_str(), &status) : nullptr;
        image = a ? mono_assembly_get_image(a) : nullptr;
    }
    if (!image)
        fail("the assembly " + clip(assembly) + " did not load");
    // Mono wants namespace and name apart, split at the last dot:
    // System.Runtime.Remoting.RemotingServices becomes System.Runtime.Remoting and
    // RemotingServices. A type without a dot is looked up in the empty namespace.
    size_t dot = type.rfind('.');
    std::string ns = dot == std::string::npos ? "" : type.substr(0, dot);
    std::string name = dot == std::string::npos ? type : type.substr(dot + 1);
    MonoClass* klass = mono_class_from_name(image, ns.c_str(), name.c_str());
    if (!klass)
        fail("the assembly " + clip(assembly) + " has no class " + clip(type));
    return klass;
}

/// The class of each parameter of a method, in order.
std::vector<MonoClass*> parameterClasses(MonoMethod* m) {
    std::vector<MonoClass*> classes;
    void* iter = nullptr;
    while (MonoType* t = mono_signature_get_params(mono_method_signature(m), &iter))
        classes.push_back(mono_class_from_mono_type(t));
    return classes;
}

/// How well an argument fits a parameter: 2 its own class, 1 a class it converts to unchanged (a
/// base class, an interface, a box of the value type), 0 not at all.
int fit(const Arg& a, MonoClass* parameter) {
    const bool valueType = mono_class_is_valuetype(parameter);
    if (std::holds_alternative<int32_t>(a) || std::holds_alternative<bool>(a)) {
        MonoClass* own = std::holds_alternative<int32_t>(a) ? mono_get_int32_class() : mono_get_boolean_class();
        if (parameter == own)
            return 2;
        // A reference parameter the value converts to (object, ValueType, an interface) takes it boxed.
        if (!valueType)
            return mono_class_is_assignable_from(parameter, own) ? 1 : 0;
        // An enumeration over Int32 (BindingFlags, MemberTypes) takes the int32's bits as they are.
        return own == mono_get_int32_class() && mono_class_is_enum(parameter) &&
                       mono_class_from_mono_type(mono_class_enum_basetype(parameter)) == own
                   ? 1
                   : 0;
    }
    if (std::holds_alternative<std::string>(a))
        return parameter == mono_get_string_class() ? 2
               : !valueType && mono_class_is_assignable_from(parameter, mono_get_string_class()) ? 1 : 0;
    if (std::holds_alternative<Object>(a)) {
        MonoObject* obj = unwrap(std::get<Object>(a));
        if (!obj)
            return valueType ? 0 : 1;
        MonoClass* klass = mono_object_get_class(obj);
        if (klass == parameter)
            return 2;
        // A cross-domain proxy stands for an object of another domain: it goes wherever a reference does.
        if (mono_class_is_subclass_of(klass, Bridge::get().transparentProxyClass, false))
            return valueType ? 0 : 1;
        return (!valueType && mono_class_is_assignable_from(parameter, klass)) ? 1 : 0;
    }
    return valueType ? 0 : 1;  // null
}

/// Arguments for mono_runtime_invoke: value types by address, references as objects.
struct ArgList {
    std::vector<int32_t> ints;
    std::vector<MonoBoolean> bools;
    std::vector<void*> pointers;
    ArgList(const std::vector<Arg>& args, MonoMethod* m) {
        const std::vector<MonoClass*> parameters = parameterClasses(m);
        ints.reserve(args.size());
        bools.reserve(args.size());
        for (size_t i = 0; i < args.size(); ++i) {
            const Arg& a = args[i];
            if (std::holds_alternative<int32_t>(a)) {
                ints.push_back(std::get<int32_t>(a));
                pointers.push_back(&ints.back());
                if (!mono_class_is_valuetype(parameters[i]))
                    pointers.back() = mono_value_box(mono_domain_get(), mono_get_int32_class(), &ints.back());
            } else if (std::holds_alternative<bool>(a)) {
                bools.push_back(std::get<bool>(a));
                pointers.push_back(&bools.back());
                if (!mono_class_is_valuetype(parameters[i]))
                    pointers.back() = mono_value_box(mono_domain_get(), mono_get_boolean_class(), &bools.back());
            } else if (std::holds_alternative<std::string>(a)) {
                pointers.push_back(newString(std::get<std::string>(a)));
            } else if (std::holds_alternative<Object>(a)) {
                MonoObject* obj = unwrap(std::get<Object>(a));
                // A value-type parameter takes the boxed value's address, not the box.
                pointers.push_back(obj && mono_class_is_valuetype(parameters[i]) ? mono_object_unbox(obj)
                                                                                 : static_cast<void*>(obj));
            } else {
                pointers.push_back(nullptr);
            }
        }
    }
};

MonoClass* transparentProxy() {
    return Bridge::get().transparentProxyClass;
}

/// The method of the name, in the class or a base class, whose parameters the arguments fit best
/// (each argument's own class before a base class or interface); the nearest class's when tied.
MonoMethod* findMethod(MonoClass* klass, const std::string& name, const std::vector<Arg>& args) {
    MonoMethod* best = nullptr;
    int bestScore = -1;
    for (MonoClass* k = klass; k; k = mono_class_get_parent(k)) {
        void* iter = nullptr;
        while (MonoMethod* m = mono_class_get_methods(k, &iter)) {
            if (name != mono_method_get_name(m))
                continue;
            const std::vector<MonoClass*> parameters = parameterClasses(m);
            if (parameters.size() != args.size())
                continue;
            int score = 0;
            for (size_t i = 0; i < args.size() && score >= 0; ++i) {
                const int f = fit(args[i], parameters[i]);
                score = f ? score + f : -1;
            }
            if (score > bestScore) {
                best = m;
                bestScore = score;
            }
        }
    }
    if (!best)
        fail(std::string(mono_class_get_name(klass)) + " has no method " + clip(name) + " that takes these " +
             std::to_string(args.size()) + " arguments");
    return best;
}
}  // namespace

namespace {
/// What Runtime::start has done in this process, under its lock.
struct StartState {
    // Held for the whole of Runtime::start, so a second thread that starts at the same time waits
    // and then sees the outcome of the first.
    std::mutex lock;
    Runtime* runtime = nullptr;         ///< set once the bridge is up
    std::optional<Error> failure;       ///< a failure after Mono started: final
    std::string bridgeDir, configFile;  ///< what the running runtime was started with
    std::string givenBridgeDir, givenConfigFile;  ///< the same as the options gave them
};

StartState g_startState;

StartState& startState() {
    return g_startState;
}

/// The path with symbolic links and "." resolved when it exists, else as given without trailing slashes.
std::string canonical(std::string path) {
    if (char* real = realpath(path.c_str(), nullptr)) {
        path = real;
        std::free(real);
    }
    // Matters for paths that do not exist, since realpath already drops trailing slashes: /a/b//
    // becomes /a/b. The length test keeps the root folder as a single slash.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

/// Refuses a folder that lacks the bridge before Mono starts, so nothing is started and the host can
/// try again with another folder (the runtime would otherwise be up and unable to start twice).
void checkBridgeFolder(const std::string& dir) {
    for (const char* file : {"Korrand.Gorix.dll", "libKorrand.Gorix.so"}) {
        std::string path = dir + "/" + file;
        if (access(path.c_str(), R_OK) != 0)
            fail("no bridge in " + dir + ": " + file + " is missing or unreadable (Options::bridgeDir names the folder "
                 "that holds Korrand.Gorix.dll and libKorrand.Gorix.so)");
    }
}

// An empty option means the caller has no preference and matches whatever is running. Other texts
// are compared as resolved paths, so an existing folder given with and without a trailing slash
// counts as the same.
void checkSameOptions(const StartState& state, const Options& options) {
    // The same texts as at the start need no look-up of the file system (every call of start() would
    // otherwise resolve its paths).
    if (!options.bridgeDir.empty() && options.bridgeDir != state.givenBridgeDir &&
        canonical(options.bridgeDir) != canonical(state.bridgeDir))
        fail("Runtime::start: the runtime already runs with the bridge folder " + state.bridgeDir +
             " and cannot start again with " + options.bridgeDir + " (one runtime per process)");
    if (!options.configFile.empty() && options.configFile != state.givenConfigFile &&
        canonical(options.configFile) != canonical(state.configFile))
        fail("Runtime::start: the runtime already runs with the configuration file " + state.configFile +
             " and cannot start again with " + options.configFile + " (one runtime per process)");
}

/// Mono, the bridge, the bound methods and the engine's start-up, in that order.
void startBridge(Bridge& b, const std::string& config) {
    // The suspend mode is the host's (MONO_THREADS_SUSPEND) or the runtime's default: gxhost keeps
    // its threads GC-safe between calls, so it works in every mode.
    mono_config_parse(nullptr);
    b.root = mono_jit_init_version("gorix", "v4.0.30319");
    if (!b.root)
        fail("the runtime did not start (mono_jit_init_version)");
    // An embedded runtime's default domain has no base folder and no configuration file.
    mono_domain_set_config(b.root, (b.bridgeDir + "/").c_str(), config.c_str());
    std::string path = b.bridgeDir + "/Korrand.Gorix.dll";
    MonoAssembly* bridge = mono_domain_assembly_open(b.root, path.c_str());
    if (!bridge)
        fail("the runtime cannot load " + path + " (not an assembly of this runtime?)");
    b.image = mono_assembly_get_image(bridge);
    bindBridge(b);
    // The engine's native start-up; with the runtime running it also registers the internal calls.
    // The engine stays loaded for the life of the process, as the bridge's own DllImport keeps it.
    std::string engine = b.bridgeDir + "/libKorrand.Gorix.so";
    void* library = dlopen(engine.c_str(), RTLD_LAZY);
    if (!library)
        fail("cannot load the engine " + engine + ": " + dlerror());
    auto table = reinterpret_cast<const host::DirectCalls* (*)()>(dlsym(library, host::kDirectCallsExport));
    b.engine = table ? table() : nullptr;
    if (!b.engine || b.engine->size != sizeof(host::DirectCalls))
        fail("the engine " + engine + " has no direct-call table of this SDK's shape (" + host::kDirectCallsExport +
             "): the engine and the SDK do not match");
    b.engine->ensureInit();
}
}  // namespace

// Under the lock there are three outcomes: a running runtime is returned after its options are
// compared, an earlier final failure is thrown again, or a first start is tried. Later callers get
// the same object.
Runtime& Runtime::start(const Options& options) {
    StartState& state = startState();
    clr::SafeLock<std::mutex> guard(state.lock);
    if (state.runtime) {
        checkSameOptions(state, options);
        return *state.runtime;
    }
    // The stored failure is thrown whatever the new options say, because Mono cannot be
    // initialised a second time.
    if (state.failure)
        throw *state.failure;
    Bridge& b = Bridge::get();
    std::string dir = options.bridgeDir.empty() ? defaultBridgeDir() : canonical(options.bridgeDir);
    std::string config = options.configFile.empty() ? dir + "/gorix.config" : options.configFile;
    // Stands outside the try block on purpose: an error here is not stored in state.failure, so a
    // later call with another folder can still succeed.
    checkBridgeFolder(dir);
    // Has to be set before startBridge, which builds the paths of the assembly and the engine from
    // it.
    b.bridgeDir = dir;
    try {
        startBridge(b, config);
    } catch (const Error& e) {
        // Keeps the code, error object and causes of the original and only puts the finality in
        // front of its message.
        state.failure = Error(e.code(), "the runtime did not start, and cannot start again in this process: " + e.message(),
                              true, e.error(), e.causes());
        throw *state.failure;
    }
    state.bridgeDir = dir;
    state.configFile = config;
    state.givenBridgeDir = options.bridgeDir;
    state.givenConfigFile = options.configFile;
    // Not deleted anywhere here, so the references that start and started return stay valid until
    // the process ends.
    state.runtime = new Runtime();
    // Stored last with release order: a thread that reads the flag as true with acquire order also
    // sees everything written to the bridge before it.
    b.ready.store(true, std::memory_order_release);
    return *state.runtime;
}

namespace detail {
// Takes the start lock, so a call made during a start waits for it to finish instead of failing
// early.
Runtime& started() {
    StartState& state = startState();
    clr::SafeLock<std::mutex> guard(state.lock);
    if (!state.runtime)
        notStarted();
    return *state.runtime;
}
}  // namespace detail

const std::string& Runtime::bridgeDir() const noexcept {
    return Bridge::get().bridgeDir;
}

Agent Runtime::newAgent() {
    Entered entered;
    MonoObject* agent = mono_object_new(mono_domain_get(), Bridge::get().agentClass);
    MonoObject* exception = nullptr;
    MonoMethod* ctor = Bridge::get().agentCtor;
    mono_runtime_invoke(ctor, agent, nullptr, &exception);
    if (exception)
        raise(exception);
    return Agent(wrap(agent));
}

namespace detail {
bool isDefaultAgent(const Agent& agent) noexcept {
    return g_defaultAgentMade.load(std::memory_order_acquire) && !agent.isNull() &&
           agent.object().handle() == g_defaultAgent.object().handle();
}
}  // namespace detail

const Agent& Runtime::defaultAgent() {
    if (g_defaultAgentMade.load(std::memory_order_acquire))
        return g_defaultAgent;
    Entered entered;
    clr::SafeLock<std::mutex> guard(g_agentLock);
    if (g_defaultAgent.isNull()) {
        Agent agent = newAgent();
        agent.init(newObjectId(agent.object()), true);
        g_defaultAgent = agent;
        g_defaultAgentMade.store(true, std::memory_order_release);
    }
    return g_defaultAgent;
}

// Fills an AppDomainSetup, creates the domain with it, then creates the bridge's DomainAgent
// inside that domain. The returned Domain carries the domain object, the agent and the agent's
// identifier.
std::unique_ptr<Domain> Runtime::createDomain(const std::string& name, const std::string& configFile,
                                              bool initAgent) {
    Entered entered;
    // Made directly: Type.GetType called with no managed caller on the stack makes the runtime print a warning.
    Bridge& b = Bridge::get();
    MonoObject* setupObject = mono_object_new(mono_domain_get(), b.domainSetupClass);
    invoke(b.domainSetupCtor, setupObject);
    Object setup = wrap(setupObject);
    // The new domain resolves assemblies from its own base folder, so it needs the bridge folder
    // to find Korrand.Gorix when the agent is created below.
    call(setup, "set_ApplicationBase", {bridgeDir()});
    if (!configFile.empty())
        call(setup, "set_ConfigurationFile", {configFile});
    // The arguments are the name, no security evidence and the setup object, in the order
    // AppDomain.CreateDomain takes them.
    void* args[] = {newString(name), nullptr, unwrap(setup)};
    Object domain = wrap(invokeStatic(b.createDomain, args));
    Object agentObject = call(domain, "CreateInstanceAndUnwrap",
                              {std::string("Korrand.Gorix"), std::string("Korrand.Gorix.DomainAgent")});
    Agent agent(agentObject);
    // Stays 0 when initAgent is false; no identifier is made then and the caller has to initialise
    // the agent.
    Id domId = 0;
    if (initAgent) {
        domId = newObjectId(agentObject);
        agent.init(domId, false);
    }
    return std::make_unique<Domain>(domain, agent, domId);
}

DomainState Runtime::domainState() {
    Bridge& b = Bridge::get();
    Entered entered;
    int64_t counts[3] = {};
    b.engine->liveDomainState(counts);
    DomainState state;
    state.identifiers = counts[0];
    state.identifierDomains = counts[1];
    state.typeFactDomains = counts[2];
    return state;
}

Agent Runtime::instance() {
    Entered entered;
    return Agent(wrap(invokeStatic(Bridge::get().agentInstance)));
}

bool Runtime::isDefaultDomain() {
    Entered entered;
    // The managed bool arrives boxed. Unboxing gives an address inside that object, so the value
    // is read at once and the address is not kept.
    return *static_cast<MonoBoolean*>(mono_object_unbox(invokeStatic(Bridge::get().agentIsDefaultDomain)));
}

Agent Runtime::getAgentForDomain(int32_t appDomain) {
    Entered entered;
    // A value type argument is passed as its address, here that of the parameter itself.
    void* args[] = {&appDomain};
    return Agent(wrap(invokeStatic(Bridge::get().agentForDomain, args)));
}

Object Runtime::loadAnAssembly(const Text& assemblyName, const Text& assemblyPath) {
    Entered entered;
    void* args[] = {newText(assemblyName), newText(assemblyPath)};
    return wrap(invokeStatic(Bridge::get().reflectLoadAnAssembly, args));
}

int64_t Runtime::liveObjectIds() {
    return Bridge::get().engine->liveObjectIds();
}

Id Runtime::newObjectId(const Object& target) {
    Entered entered;
    intptr_t value = 0;
    void* args[] = {unwrap(target)};
    MonoObject* exception = nullptr;
    // Runs the ObjectId constructor in place on the zeroed integer, which then holds the new
    // identifier. Nothing is boxed, so there is no object to unbox afterwards.
    mono_runtime_invoke(Bridge::get().idCtorObject, &value, args, &exception);
    if (exception)
        raise(exception);
    return static_cast<Id>(value);
}

Object Runtime::target(Id id) {
    Entered entered;
    return wrap(onId(Bridge::get().idTarget, id));
}

void Runtime::dispose(Id id) {
    Entered entered;
    // The engine's ObjectId.Dispose without the managed round trip: hosts free an identifier per
    // released cookie, once per event value.
    check(engine().objectIdDispose(id));
}

std::string Runtime::objectIdText(Id id) {
    Entered entered;
    // A string result is a reference and not a boxed value, so a cast is enough here where bool
    // and int results need unboxing.
    return toUtf8(reinterpret_cast<MonoString*>(onId(Bridge::get().idToString, id)));
}

std::string Runtime::objectIdText(Id id, const std::string& format) {
    Entered entered;
    void* args[] = {newString(format)};
    return toUtf8(reinterpret_cast<MonoString*>(onId(Bridge::get().idToStringFormat, id, args)));
}

// This and the next two methods call the same managed Equals and differ in the argument's runtime
// type: the object as it is, a boxed ObjectId or a boxed IntPtr.
bool Runtime::objectIdEquals(Id id, const Object& other) {
    Entered entered;
    void* args[] = {unwrap(other)};
    return *static_cast<MonoBoolean*>(mono_object_unbox(onId(Bridge::get().idEquals, id, args)));
}

bool Runtime::objectIdEqualsId(Id id, Id other) {
    Entered entered;
    void* args[] = {boxedId(other)};
    return *static_cast<MonoBoolean*>(mono_object_unbox(onId(Bridge::get().idEquals, id, args)));
}

bool Runtime::objectIdEqualsIntPtr(Id id, intptr_t other) {
    Entered entered;
    void* args[] = {mono_value_box(mono_domain_get(), mono_get_intptr_class(), &other)};
    return *static_cast<MonoBoolean*>(mono_object_unbox(onId(Bridge::get().idEquals, id, args)));
}

int32_t Runtime::objectIdHash(Id id) {
    Entered entered;
    return *static_cast<int32_t*>(mono_object_unbox(onId(Bridge::get().idHash, id)));
}

Object Runtime::dnErrorFromException(const Object& exception) {
    Entered entered;
    void* args[] = {unwrap(exception)};
    return wrap(invokeStatic(Bridge::get().errorFromException, args));
}

Object Runtime::dnErrorFromNull() {
    Entered entered;
    // One argument whose value is null, which is different from passing no argument array.
    void* args[] = {nullptr};
    return wrap(invokeStatic(Bridge::get().errorFromException, args));
}

int32_t Runtime::errorCode(const Object& dnError) {
    Entered entered;
    return *static_cast<int32_t*>(mono_object_unbox(invoke(Bridge::get().errorCode, unwrap(dnError))));
}

Text Runtime::errorMessage(const Object& dnError) {
    Entered entered;
    return toText(reinterpret_cast<MonoString*>(invoke(Bridge::get().errorMessage, unwrap(dnError))));
}

std::string Runtime::errorText(const Object& dnError) {
    Entered entered;
    return toUtf8(reinterpret_cast<MonoString*>(invoke(Bridge::get().errorToString, unwrap(dnError))));
}

std::vector<Carrier> Runtime::carriers(const Object& dnError) {
    Entered entered;
    return carrierChain(unwrap(dnError));
}

std::string Runtime::detailedMessage(const Object& dnError) {
    Entered entered;
    MonoObject* carrier = invoke(Bridge::get().errorInner, unwrap(dnError));
    // An error without an inner carrier gives an empty string, which callers cannot tell from a
    // carrier with empty text. carrierText follows the same rule.
    return carrier ? toUtf8(reinterpret_cast<MonoString*>(invoke(Bridge::get().carrierDetailed, carrier))) : "";
}

std::string Runtime::carrierText(const Object& dnError) {
    Entered entered;
    MonoObject* carrier = invoke(Bridge::get().errorInner, unwrap(dnError));
    return carrier ? toUtf8(reinterpret_cast<MonoString*>(invoke(Bridge::get().carrierToString, carrier))) : "";
}

Object Runtime::callStatic(const std::string& assembly, const std::string& type, const std::string& method,
                           const std::vector<Arg>& args) {
    Entered entered;
    MonoMethod* m = findMethod(classOf(assembly, type), method, args);
    ArgList list(args, m);
    return wrap(invokeStatic(m, list.pointers.data()));
}

Object Runtime::call(const Object& self, const std::string& method, const std::vector<Arg>& args) {
    Entered entered;
    MonoObject* obj = unwrap(self);
    if (!obj)
        fail("call of " + clip(method) + " on a null object");
    MonoClass* klass = mono_object_get_class(obj);
    if (mono_class_is_subclass_of(klass, transparentProxy(), false)) {
        // A proxy's own class is the proxy's: look the method up on the type it stands for.
        Object real = callStatic("mscorlib", "System.Runtime.Remoting.RemotingServices", "GetRealProxy", {self});
        Object type = call(real, "GetProxiedType");
        klass = mono_class_from_mono_type(mono_reflection_type_get_type(reinterpret_cast<MonoReflectionType*>(unwrap(type))));
    }
    MonoMethod* m = findMethod(klass, method, args);
    ArgList list(args, m);
    return wrap(invoke(m, obj, list.pointers.data()));
}

Object Runtime::string(const std::string& text) {
    Entered entered;
    return wrap(reinterpret_cast<MonoObject*>(newString(text)));
}

}  // namespace gxhost
