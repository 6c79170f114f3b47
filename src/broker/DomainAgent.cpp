// DomainAgent: per-domain initialisation, type resolution, remote-aware creation, casts and COM pointers.
#include "broker/DomainAgent.h"
#include "catalogue/DNObjUtils.h"
#include "clr/Reflection.h"
#include <mono/metadata/appdomain.h>
#include <memory>
#include <optional>
#include <string>
#include "broker/CompInfoAssemblyResolver.h"
#include "broker/FilledArguments.h"
#include "broker/MemberCache.h"
#include "broker/MemberKey.h"
#include "broker/MethodSelection.h"
#include "broker/TypeNameCache.h"
#include "broker/Refusals.h"
#include "broker/SyncInvokeTable.h"
#include "clr/Bound.h"
#include "clr/Box.h"
#include "clr/Delegates.h"
#include "clr/FieldSlot.h"
#include "clr/Lazy.h"
#include "clr/ManagedException.h"
#include "clr/Method.h"
#include "clr/Strings.h"
#include "convert/GXConvert.h"
#include "errors/DNError.h"
#include "errors/RefusalText.h"

namespace broker {

namespace {
struct AgentFields {
    clr::Field instance{DomainAgent::managedClass(), "m_instance"};
    clr::Field isDefaultDomain{DomainAgent::managedClass(), "m_isDefaultDomain"};
    clr::Field domId{DomainAgent::managedClass(), "m_domId"};
    clr::Field asmBuilder{DomainAgent::managedClass(), "m_asmBuilder"};
    clr::Field syncInvokeTable{DomainAgent::managedClass(), "m_syncInvokeTable"};
    clr::Field gxConvert{DomainAgent::managedClass(), "m_GXConvert"};
    /// The same field read at its offset: every conversion asks for the converter.
    clr::FieldSlot gxConvertSlot{DomainAgent::managedClass(), "m_GXConvert"};
};

const clr::Bound<MonoClass*> g_domainAgentClass{[] { return clr::bridgeClass("DomainAgent"); }};
const clr::Bound<AgentFields> g_agentFields{[] { return AgentFields(); }};

const AgentFields& fields() {
    return g_agentFields;
}

// Copies the value of m_domId, so the result names the same reference as the agent's own field; no
// new identifier is allocated.
ObjectId domIdOf(MonoObject* agent) {
    ObjectId id;
    fields().domId.read(agent, &id);
    return id;
}

const clr::Bound<MonoClass*> g_typeClass{[] { return clr::corlibClass("System", "Type"); }};
const clr::Bound<MonoClass*> g_remotingConfiguration{[] {
    return clr::corlibClass("System.Runtime.Remoting", "RemotingConfiguration");
}};

/// What applying a domain's configuration file reads and calls.
struct ConfigurationCalls {
    clr::Method currentDomain{clr::corlibClass("System", "AppDomain"), "get_CurrentDomain()"};
    clr::Method setupInformation{clr::corlibClass("System", "AppDomain"), "get_SetupInformation()"};
    clr::Method configurationFile{clr::corlibClass("System", "AppDomainSetup"), "get_ConfigurationFile()"};
    clr::Method exists{clr::corlibClass("System.IO", "File"), "Exists(string)"};
    // Declared static in the platform, like Exists and get_CurrentDomain, hence the null target in
    // applyConfiguration.
    clr::Method configure{g_remotingConfiguration, "Configure(string,bool)"};
};
const clr::Bound<ConfigurationCalls> g_configurationCalls{[] { return ConfigurationCalls(); }};

/// The remoting look-ups and activator calls of a construction.
struct ActivationCalls {
    // Despite their names, this look-up and the next return an entry object, or null when the type
    // is not registered, and not a boolean; construct tests them as pointers.
    clr::Method activatedEntry{g_remotingConfiguration, "IsRemotelyActivatedClientType(System.Type)"};
    clr::Method wellKnownEntry{g_remotingConfiguration, "IsWellKnownClientType(System.Type)"};
    // Member initialisers run in declaration order, so activator and urlAttribute must stay above
    // the methods that are looked up on them.
    MonoClass* activator = clr::corlibClass("System", "Activator");
    clr::Method applicationUrl{clr::corlibClass("System.Runtime.Remoting", "ActivatedClientTypeEntry"),
                               "get_ApplicationUrl()"};
    MonoClass* urlAttribute = clr::corlibClass("System.Runtime.Remoting.Activation", "UrlAttribute");
    clr::Method urlCtor{urlAttribute, ".ctor(string)"};
    clr::Method createRemote{activator,
                             "CreateInstance(System.Type,System.Reflection.BindingFlags,System.Reflection.Binder,"
                             "object[],System.Globalization.CultureInfo,object[])"};
    clr::Method objectUrl{clr::corlibClass("System.Runtime.Remoting", "WellKnownClientTypeEntry"), "get_ObjectUrl()"};
    clr::Method getObject{activator, "GetObject(System.Type,string)"};
    clr::Method createLocal{activator, "CreateInstance(System.Type,object[])"};
};
const clr::Bound<ActivationCalls> g_activationCalls{[] { return ActivationCalls(); }};

/// Applies the current domain's configuration file, when it names one that exists, as remoting configuration.
void applyConfiguration() {
    const ConfigurationCalls& c = g_configurationCalls;
    MonoObject* setup = c.setupInformation.invoke(c.currentDomain.invoke(nullptr));
    MonoObject* file = c.configurationFile.invoke(setup);
    // A domain set up without a configuration file gives null or an empty path, and remoting is
    // then left as it is.
    if (!file || mono_string_length(reinterpret_cast<MonoString*>(file)) == 0)
        return;
    void* existsArgs[] = {file};
    // A path can be set without the file being there. Configure fails on a missing file, so
    // existence is tested first and an absent one counts as no configuration.
    if (!clr::unbox<MonoBoolean>(c.exists.invoke(nullptr, existsArgs)))
        return;
    // Value-type arguments are passed to the runtime by address, so the flag needs a variable of
    // its own; strings and other objects go as the pointer itself.
    MonoBoolean ensureSecurity = false;
    void* args[] = {file, &ensureSecurity};
    c.configure.invoke(nullptr, args);
}

/// The created object: remote for a client-activated or well-known type, else local(), a local construction.
template <typename Local>
MonoObject* construct(MonoObject* type, MonoArray* args, const Local& local) {
    const ActivationCalls& c = g_activationCalls;
    void* typeArg[] = {type};
    if (MonoObject* entry = c.activatedEntry.invoke(nullptr, typeArg)) {
        MonoObject* attribute = mono_object_new(mono_domain_get(), c.urlAttribute);
        void* urlArgs[] = {c.applicationUrl.invoke(entry)};
        c.urlCtor.invoke(attribute, urlArgs);
        MonoArray* attributes = clr::newObjectArray(1);
        clr::setElement(attributes, 0, attribute);
        int32_t flags = clr::binding::kInstance | clr::binding::kPublic;
        void* args2[] = {type, &flags, nullptr, args, nullptr, attributes};
        return c.createRemote.invoke(nullptr, args2);
    }
    if (MonoObject* entry = c.wellKnownEntry.invoke(nullptr, typeArg)) {
        void* args2[] = {type, c.objectUrl.invoke(entry)};
        return c.getObject.invoke(nullptr, args2);
    }
    return local();
}

/// construct with the platform's binder choosing the local constructor from the argument values.
MonoObject* construct(MonoObject* type, MonoArray* args) {
    return construct(type, args, [&] {
        void* args2[] = {type, args};
        return g_activationCalls->createLocal.invoke(nullptr, args2);
    });
}

/// What a construction by argument types calls.
const clr::Bound<clr::Method> g_constructorInvoke{[] {
    return clr::Method(clr::corlibClass("System.Reflection", "ConstructorInfo"), "Invoke(object[])");
}};

/// The constructor that the argument types select, as C# selects it; a type with none that fits fails
/// as the platform's binder does (MissingMethodException).
Selection chosenConstructor(MonoObject* type, MonoArray* types) {
    Selection chosen = MethodSelection::selectConstructor(type, types);
    if (!chosen.method)
        throw clr::ManagedException(clr::newPlatformException(
            "System", "MissingMethodException",
            "Constructor on type '" + errors::nameInText(clr::reflect::fullName(type)) + "' not found."));
    return chosen;
}

/// The local construction by the chosen constructor (a ConstructorInfo) with the call's arguments.
MonoObject* constructBy(MonoObject* constructor, const ArgumentFill& fill, MonoArray* args) {
    if (fill.kind == ArgumentFill::Kind::None) {
        void* invokeArgs[] = {args};
        return g_constructorInvoke->invokeVirtual(constructor, invokeArgs);
    }
    const FilledArguments filled(fill, clr::length(args), [&](size_t i) { return clr::element(args, i); });
    void* invokeArgs[] = {filled.list()};
    return g_constructorInvoke->invokeVirtual(constructor, invokeArgs);
}

/// A typed construction's n arguments: the values it passed in its frame, else the targets of its
/// identifiers 1 to n.
MonoArray* argumentsOf(size_t n, MonoObject* const* arguments, MonoArray* parameterIds) {
    MonoArray* args = clr::newObjectArray(n);
    for (size_t i = 1; i <= n; ++i)
        clr::setElement(args, i - 1, arguments ? arguments[i - 1] : clr::at<ObjectId>(parameterIds, i)->target());
    return args;
}

/// The key of a typed construction's choice: the assembly and type names, then each argument's type
/// name or the mark of the null literal. The choice reads nothing else of the call, so one key in one
/// domain chooses the same type and constructor while the loads and registrations the cache watches
/// stay as they were.
struct ConstructionKey {
    MemberKey key;
    ConstructionKey(MonoString* assemblyName, MonoString* typeName, MonoArray* typeNames, size_t n, uint64_t nulls)
        : key(MemberKey::Kind::Constructor, true, false, nullptr, static_cast<uint32_t>(n)) {
        for (MonoString* name : {assemblyName, static_cast<MonoString*>(nullptr), typeName})
            key.add(name);
        for (size_t i = 1; i <= n; ++i) {
            if (isNullLiteral(nulls, i))
                key.addNullLiteral();
            else
                key.add(mono_array_get(typeNames, MonoString*, i));
        }
    }
};

/// A cached choice: the type and constructor a construction of the key's shape found before, and its fill.
struct CachedChoice {
    MonoObject* type = nullptr;
    MonoObject* constructor = nullptr;
    ArgumentFill fill;
};

/// The choice stored under key in the current domain while it holds; false when there is none.
bool cachedChoice(const MemberKey& key, CachedChoice* out) {
    MemberCache::PlanUse use;
    const MemberPlan* plan = MemberCache::find(key, use);
    if (!plan || !MemberCache::members(key, &out->type, &out->constructor) || !out->type)
        return false;
    out->fill = plan->fill;
    return true;
}

/// The lease calls of a remote object's lifetime.
struct LeaseCalls {
    // Must precede the two methods, which are looked up on it. ILease is an interface, so both
    // need invokeVirtual to reach the implementation in the actual lease.
    MonoClass* lease = clr::corlibClass("System.Runtime.Remoting.Lifetime", "ILease");
    clr::Method currentState{lease, "get_CurrentState()"};
    clr::Method setInitialTime{lease, "set_InitialLeaseTime(System.TimeSpan)"};
};
const clr::Bound<LeaseCalls> g_leaseCalls{[] { return LeaseCalls(); }};

/// What resolving an object's type reads.
struct TypeCalls {
    clr::Method getType{mono_get_object_class(), "GetType()"};
    clr::Method fullName{g_typeClass, "get_FullName()"};
    clr::Method assemblyOf{g_typeClass, "get_Assembly()"};
    clr::Method typeByName{clr::corlibClass("System.Reflection", "Assembly"), "GetType(string)"};
    clr::Method typeByQualifiedName{clr::bridgeClass("BridgeTypes"), "ByName(string)"};  // Type.GetType, the bridge calling
    clr::Method isInstance{g_typeClass, "IsInstanceOfType(object)"};
};
const clr::Bound<TypeCalls> g_typeCalls{[] { return TypeCalls(); }};

/// A parameter type name resolved as Type.GetType resolves it for the bridge.
MonoObject* resolveTypeName(MonoString* name) {
    void* args[] = {name};
    return g_typeCalls->typeByQualifiedName.invoke(nullptr, args);
}

const clr::Bound<MonoClass*> g_marshalClass{[] {
    return clr::corlibClass("System.Runtime.InteropServices", "Marshal");
}};
const clr::Bound<clr::Method> g_unknownForObject{[] {
    return clr::Method(g_marshalClass, "GetIUnknownForObject(object)");
}};
const clr::Bound<clr::Method> g_objectForUnknown{[] {
    return clr::Method(g_marshalClass, "GetObjectForIUnknown(intptr)");
}};
}  // namespace

MonoClass* DomainAgent::managedClass() {
    return g_domainAgentClass;
}

// The first agent of a domain becomes m_instance, applies the configuration and creates the
// control table. A later one must bring the same domId and takes over the first one's objects. For
// example, after a first agent with reference 7, a second with 7 shares its table, while one with
// 9 is refused with an argument exception before any of its fields is written.
void DomainAgent::init(MonoObject* self, ObjectId domId, bool isDefaultDomain) {
    const AgentFields& f = fields();
    MonoObject* current = nullptr;
    f.instance.readStatic(&current);
    if (!current) {
        f.instance.writeStatic(self);
        // Recorded by the first agent only; the isDefaultDomain argument of a later agent is not
        // read.
        MonoBoolean flag = isDefaultDomain;
        f.isDefaultDomain.writeStatic(&flag);
        applyConfiguration();
        f.domId.write(self, &domId);
        f.syncInvokeTable.write(self, SyncInvokeTable::create());
        return;
    }
    ObjectId shared = domIdOf(current);
    if (shared.m_ref != domId.m_ref)
        clr::throwArgument("Invalid domId for this AppDomain");
    f.domId.write(self, &shared);
    // Copies the reference as it stands, null included, so both agents refer to the same builder
    // object.
    MonoObject* builder = f.asmBuilder.object(current);
    f.asmBuilder.write(self, builder);
    f.syncInvokeTable.write(self, f.syncInvokeTable.object(current));
    // The first agent may not have needed a converter yet. Null is copied in that case, and
    // converterOf later creates one for this agent alone.
    f.gxConvert.write(self, f.gxConvert.object(current));
}

// Hands back the same lease object it was given, null included; only its initial time may change
// on the way.
void DomainAgent::lease(MonoObject* baseLease, MonoObject** lease) {
    const LeaseCalls& c = g_leaseCalls;
    constexpr int32_t leaseStateInitial = 1;
    // The remoting lifetime service accepts a new initial lease time only while the lease is in
    // its initial state, so a lease that is already active is passed through unchanged.
    if (baseLease && clr::unbox<int32_t>(c.currentState.invokeVirtual(baseLease)) == leaseStateInitial) {
        int64_t zeroTicks = 0;  // TimeSpan.Zero: a lease that never expires
        void* args[] = {&zeroTicks};
        c.setInitialTime.invokeVirtual(baseLease, args);
    }
    clr::store(lease, baseLease);
}

namespace {
const clr::Bound<clr::Method> g_currentDomain{
    [] { return clr::Method(clr::corlibClass("System", "AppDomain"), "get_CurrentDomain()"); }};
}  // namespace

void DomainAgent::appDomain(MonoObject** domain) {
    clr::store(domain, g_currentDomain->invoke(nullptr));
}

// Takes the integer as an object identifier. Zero is an error, a live identifier must name an
// agent, and one without a target falls back to this domain's own agent, which is null if init has
// not run here.
void DomainAgent::forDomain(int32_t appDomain, MonoObject** agent) {
    if (appDomain == 0)
        clr::throwArgumentNull("appDomain");
    MonoObject* target = ObjectId{appDomain}.targetOrNull();
    if (target) {
        // The _mbyref test also looks behind a remoting proxy, so an agent living in another
        // domain passes as well as a local one.
        if (!mono_object_isinst_mbyref(target, managedClass()))
            clr::throwInvalidCast();
        clr::store(agent, target);
        return;
    }
    MonoObject* instance = nullptr;
    fields().instance.readStatic(&instance);
    clr::store(agent, instance);
}

MonoObject* DomainAgent::loadAnAssembly(MonoString* assemblyName, MonoString* assemblyPath) {
    return CompInfoAssemblyResolver::loadAnAssembly(assemblyName, assemblyPath);
}

MonoObject* DomainAgent::objectType(MonoString* assemblyName, MonoString* assemblyPath, MonoString* typeName,
                                    ObjectId objectId) {
    return objectTypeOf(assemblyName, assemblyPath, typeName, objectId.target());
}

namespace {
const clr::Bound<MonoClass*> g_proxyClass{[] {
    return clr::corlibClass("System.Runtime.Remoting.Proxies", "TransparentProxy");
}};

/// Object.GetType() of obj. For an object that is no proxy, what the runtime's GetType answers (the
/// type object of the object's class in the object's domain) without a managed call.
MonoObject* runtimeType(MonoObject* obj) {
    MonoClass* klass = clr::classOf(obj);
    if (klass == g_proxyClass.get())
        return g_typeCalls->getType.invoke(obj);  // the type the proxy stands for
    // Type objects exist per domain, so the one asked for belongs to the domain in the object's
    // vtable and not to whichever domain is current.
    return reinterpret_cast<MonoObject*>(mono_type_get_object(mono_vtable_domain(obj->vtable), mono_class_get_type(klass)));
}
}  // namespace

// Tries the object first, then the assembly. For an object of type A.B, a null typeName or "A.B"
// gives its own type at once. "A.C" is looked up in the assembly that defines A.B and, if absent
// there, in the assembly loaded by name and path. Without an object only that last step remains.
// Null means that no source knew the type; the caller decides whether that is an error.
MonoObject* DomainAgent::objectTypeOf(MonoString* assemblyName, MonoString* assemblyPath, MonoString* typeName,
                                      MonoObject* target) {
    const TypeCalls& c = g_typeCalls;
    MonoObject* type = nullptr;
    if (target) {
        type = runtimeType(target);
        if (typeName) {
            MonoString* own = clr::reflect::fullName(type);
            if (clr::chars(own) != clr::chars(typeName)) {
                void* args[] = {typeName};
                // Type and Assembly are abstract classes whose working versions are runtime
                // subclasses, hence invokeVirtual for both calls.
                type = c.typeByName.invokeVirtual(c.assemblyOf.invokeVirtual(type), args);
            }
        }
    }
    // Loading registers a path and may bring an assembly into the domain, so it happens only if
    // the object gave no answer. A path without a name gets past this test, but loadAnAssembly
    // returns null for an empty name.
    if (!type && typeName && (assemblyName || assemblyPath)) {
        if (MonoObject* assembly = loadAnAssembly(assemblyName, assemblyPath)) {
            void* args[] = {typeName};
            type = c.typeByName.invokeVirtual(assembly, args);
        }
    }
    return type;
}

namespace {
/// System.Windows.Forms.Control, when Windows Forms is loaded in this process (else no object can be one).
MonoClass* controlClass() {
    // Only searches the images already loaded; asking never loads Windows Forms itself.
    MonoImage* forms = mono_image_loaded("System.Windows.Forms");
    return forms ? mono_class_from_name(forms, "System.Windows.Forms", "Control") : nullptr;
}

const clr::Bound<clr::Method> g_handleCreatedHandler{[] {
    return clr::Method(g_domainAgentClass, "Control_HandleCreated(object,System.EventArgs)");
}};
const clr::Bound<MonoClass*> g_eventHandlerClass{[] { return clr::corlibClass("System", "EventHandler"); }};
// Windows Forms may never be loaded in the process: found on first use, once a control exists.
const clr::Lazy<clr::Method> g_addHandleCreated{[] {
    // Relies on attachHandleCreated having found the class: it returns early when controlClass()
    // is null, so this first look-up runs with Windows Forms present.
    return clr::Method(controlClass(), "add_HandleCreated(System.EventHandler)");
}};

/// Attaches the agent's Control_HandleCreated to the HandleCreated event of a Windows Forms control.
void attachHandleCreated(MonoObject* agent, MonoObject* created) {
    MonoClass* control = created ? controlClass() : nullptr;
    if (!control || !mono_object_isinst(created, control))
        return;
    // The delegate's target is the agent, so the control's event keeps the agent reachable for as
    // long as the handler stays attached.
    void* args[] = {clr::newDelegate(g_eventHandlerClass, agent, g_handleCreatedHandler->get())};
    g_addHandleCreated->invokeVirtual(created, args);
}
}  // namespace

// Resolves the type, turns identifiers into arguments, constructs, then writes output arguments
// and the new object back as identifiers. All of it runs inside wrapFailures, so a failure in any
// step is reported with the type and assembly named in message.
void DomainAgent::createInstance(MonoObject* self, MonoString* assemblyName, MonoString* assemblyPath,
                                 MonoString* typeName, MonoArray* parameterFlags, MonoArray** parameterIds,
                                 ObjectId* pInstance) {
    // A lambda, so the text is composed only if it is called for.
    auto message = [&] {
        return "Error creating instance of " + (typeName ? errors::nameInText(typeName) : std::string("?")) +
               " in assembly " + errors::nameInText(assemblyName);
    };
    errors::wrapFailures(
        [&] {
            MonoObject* type = objectType(assemblyName, assemblyPath, typeName, ObjectId{});
            if (!type)
                throw Refusals::typeNotFound(assemblyName, assemblyPath, typeName, ObjectId{});
            MonoArray* ids = *parameterIds;
            // An array is required even for a constructor without arguments; pass an empty one,
            // not null.
            if (!ids)
                clr::throwNullReference();
            const size_t count = clr::length(ids);
            MonoArray* args = nullptr;
            if (count) {
                args = clr::newObjectArray(count);
                for (size_t i = 0; i < count; ++i)
                    clr::setElement(args, i, clr::at<ObjectId>(ids, i)->target());
            }
            MonoObject* created = construct(type, args);
            // Flags past the end of the identifier array name no argument and are not read.
            const size_t flagged = std::min(clr::length(parameterFlags), count);
            for (size_t i = 0; i < flagged; ++i) {
                // A bit test, so an argument flagged as both input and output is written back too.
                // Reflection leaves by-reference results in args, from where they replace the
                // caller's identifiers.
                if (*clr::at<int32_t>(parameterFlags, i) & kParamOutput) {
                    ObjectId::replace(clr::at<ObjectId>(ids, i), clr::element(args, i));
                }
            }
            // A null pInstance is allowed: the object is still created, but no identifier is
            // handed out for it.
            if (pInstance) {
                ObjectId::replace(pInstance, created);
            }
            attachHandleCreated(self, created);
        },
        message);
}

void DomainAgent::createTypedInstance(MonoObject* self, MonoString* assemblyName, MonoString* typeName,
                                      MonoArray* parameterTypeNames, MonoArray* parameterIds,
                                      MonoObject* const* arguments, uint64_t nullArguments, ObjectId* pInstance) {
    auto message = [&] {
        return "Error creating instance of " + (typeName ? errors::nameInText(typeName) : std::string("?")) +
               " in assembly " + errors::nameInText(assemblyName);
    };
    errors::wrapFailures(
        [&] {
            if (!parameterIds || !parameterTypeNames) {
                if (!objectType(assemblyName, nullptr, typeName, ObjectId{}))
                    throw Refusals::typeNotFound(assemblyName, nullptr, typeName, ObjectId{});
                clr::throwNullReference();
            }
            const size_t slots = clr::length(parameterIds);
            const size_t n = slots ? slots - 1 : 0;
            // The choice a construction of this shape made before serves again: no resolution of the
            // names, no weighing of the constructors. Arguments are read as a fresh call reads them.
            std::optional<ConstructionKey> key;
            if (n && clr::length(parameterTypeNames) >= slots) {
                key.emplace(assemblyName, typeName, parameterTypeNames, n, nullArguments);
                CachedChoice cached;
                if (key->key.valid() && cachedChoice(key->key, &cached)) {
                    MonoArray* args = argumentsOf(n, arguments, parameterIds);
                    MonoObject* created = construct(cached.type, args, [&] {
                        return constructBy(cached.constructor, cached.fill, args);
                    });
                    ObjectId::replace(pInstance, created);
                    attachHandleCreated(self, created);
                    return;
                }
            }
            MemberCache::Watch watch;
            MonoObject* type = objectType(assemblyName, nullptr, typeName, ObjectId{});
            if (!type)
                throw Refusals::typeNotFound(assemblyName, nullptr, typeName, ObjectId{});
            if (clr::length(parameterTypeNames) < slots)
                clr::throwArgument("A constructor call names the type of each argument");
            MonoArray* args = n ? argumentsOf(n, arguments, parameterIds) : nullptr;
            MonoArray* types = mono_array_new(mono_domain_get(), g_typeClass, n);
            for (size_t i = 1; i <= n; ++i) {
                // The null literal stays a null type: the selection takes it for any type null converts to.
                if (isNullLiteral(nullArguments, i))
                    continue;
                auto name = mono_array_get(parameterTypeNames, MonoString*, i);
                MonoObject* parameterType = name ? TypeNameCache::typeByName(name, &resolveTypeName) : nullptr;
                if (!parameterType)
                    Refusals::parameterTypeNotFound(i, name);
                mono_array_setref(types, i - 1, parameterType);
            }
            // Without arguments the platform's construction stands: it also makes a value type's default.
            auto local = [&] {
                const Selection chosen = chosenConstructor(type, types);
                // Stored from the shape's second choice on, as member look-ups are, before the constructor
                // runs: its failure is the call's, not the choice's.
                if (key && key->key.valid() && MemberCache::admit(key->key)) {
                    auto plan = std::make_shared<MemberPlan>();
                    plan->fill = chosen.fill;
                    MemberCache::store(key->key, watch, std::move(plan), type, chosen.method);
                }
                return constructBy(chosen.method, chosen.fill, args);
            };
            MonoObject* created = n ? construct(type, args, local) : construct(type, nullptr);
            ObjectId::replace(pInstance, created);
            attachHandleCreated(self, created);
        },
        message);
}

void DomainAgent::freeInstance(MonoObject* self, ObjectId objectId, int32_t removeObjFromSyncInvokeTable) {
    // Must come before dispose: the table entry is found through the object, and the identifier
    // leads to it only until it is disposed of.
    if (removeObjFromSyncInvokeTable)
        SyncInvokeTable::removeControl(syncInvokeTable(self), objectId.target());
    objectId.dispose();
}

// Answers false, without an error, for a null object and for a type that Type.GetType cannot find.
void DomainAgent::isDownCastOK(ObjectId objectId, MonoString* assemblyName, MonoString* typeName, MonoBoolean* ok) {
    const TypeCalls& c = g_typeCalls;
    MonoObject* target = objectId.target();
    // Builds the assembly-qualified form Type.GetType expects: "Shapes.Circle" and "Shapes" become
    // "Shapes.Circle, Shapes".
    std::string qualified = clr::toUtf8(typeName) + ", " + clr::toUtf8(assemblyName);
    void* args[] = {clr::newString(qualified)};
    MonoObject* type = c.typeByQualifiedName.invoke(nullptr, args);
    *ok = false;
    if (type && target) {
        void* targetArg[] = {target};
        *ok = clr::unbox<MonoBoolean>(c.isInstance.invokeVirtual(type, targetArg)) != 0;
    }
}

// Marshal.GetIUnknownForObject returns a counted reference, which passes to the caller; it must be
// released there.
void DomainAgent::getIUnknownForObject(ObjectId objectId, intptr_t* pUnknown) {
    void* args[] = {objectId.target()};
    *pUnknown = clr::unbox<intptr_t>(g_unknownForObject->invoke(nullptr, args));
}

// The interface reference stays the caller's: the runtime's wrapper takes its own count. The
// identifier written is a newly allocated one.
void DomainAgent::getObjectForIUnknown(intptr_t pUnknown, ObjectId* id) {
    void* args[] = {&pUnknown};
    *id = ObjectId::allocate(g_objectForUnknown->invoke(nullptr, args));
}

MonoObject* DomainAgent::syncInvokeTable(MonoObject* self) {
    return fields().syncInvokeTable.object(self);
}

void DomainAgent::staticInit() {
    CompInfoAssemblyResolver::hook();
}

namespace {
// The COM entries the handler uses, by their positions in the interfaces' tables.
using QueryInterfaceFn = int32_t (*)(void* self, const uint8_t* iid, void** out);
using ReleaseFn = uint32_t (*)(void* self);
using GetClientSiteFn = int32_t (*)(void* self, void** site);
using ShowObjectFn = int32_t (*)(void* self);
constexpr size_t queryInterfaceSlot = 0, releaseSlot = 2;
constexpr size_t getClientSiteSlot = 4;  // IUnknown's three, then SetClientSite
constexpr size_t showObjectSlot = 6;     // IUnknown's three, then SaveObject, GetMoniker, GetContainer

// A COM interface pointer points to a pointer to its function table, hence the double indirection.
// Neither a null pointer nor a mismatch between Fn and slot is detected, so callers must pair them
// correctly.
template <typename Fn>
Fn entry(void* itf, size_t slot) {
    return reinterpret_cast<Fn>((*static_cast<void***>(itf))[slot]);
}

/// {00000112-0000-0000-C000-000000000046} in its in-memory (little-endian GUID) layout.
constexpr uint8_t iidOleObject[16] = {0x12, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                      0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

/// Owns one COM reference; released in the destructor.
class ComRef {
public:
    ComRef() = default;
    // Adopts a reference that is already counted and adds none.
    explicit ComRef(void* itf) noexcept : m_itf(itf) {}
    // A copy would release the same reference a second time.
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() {
        if (m_itf)
            entry<ReleaseFn>(m_itf, releaseSlot)(m_itf);
    }
    void* get() const noexcept { return m_itf; }
    // For a call that returns an interface through a pointer. Use it only on an empty ComRef,
    // since a pointer already held would be overwritten without being released.
    void** out() noexcept { return &m_itf; }

private:
    void* m_itf = nullptr;
};
}  // namespace

// Goes from the control to its IUnknown, from there to IOleObject, then to the client site, and
// asks that site to show the object. A control that is not an OLE object, or has no site, ends the
// walk quietly.
void DomainAgent::controlHandleCreated(MonoObject* sender) {
    void* args[] = {sender};
    ComRef unknown(clr::unbox<void*>(g_unknownForObject->invoke(nullptr, args)));
    // Declared after `unknown`, so released before it: client site, IOleObject, IUnknown.
    ComRef oleObject;
    // A negative HRESULT is a failure; the pointer is tested as well, so a success code with no
    // interface behind it is not followed.
    if (entry<QueryInterfaceFn>(unknown.get(), queryInterfaceSlot)(unknown.get(), iidOleObject, oleObject.out()) < 0 ||
        !oleObject.get())
        return;
    ComRef site;
    if (entry<GetClientSiteFn>(oleObject.get(), getClientSiteSlot)(oleObject.get(), site.out()) < 0 || !site.get())
        return;
    // The result is dropped: nothing here depends on whether the container showed the object.
    entry<ShowObjectFn>(site.get(), showObjectSlot)(site.get());
}

// Data conversion

MonoObject* DomainAgent::converterOf(MonoObject* self) {
    const AgentFields& f = fields();
    MonoObject* converter = f.gxConvertSlot.object(self);
    if (!converter) {
        converter = convert::GXConvert::create(domIdOf(self));
        f.gxConvert.write(self, converter);
    }
    return converter;
}

void DomainAgent::converter(MonoObject* self, MonoObject** converter) {
    clr::store(converter, converterOf(self));
}

void DomainAgent::convertToDNType(MonoObject* self, intptr_t iPGxData, intptr_t iTd, MonoString* typeName,
                                  ObjectId* id) {
    const convert::Context cx{converterOf(self)};
    *id = convert::GXConvert::convertToDNType(cx, reinterpret_cast<void*>(iPGxData),
                                              reinterpret_cast<gorix::IgxTypeDescriptor*>(iTd), typeName);
}

void DomainAgent::convertToGXType(MonoObject* self, ObjectId* pDNDataObject, intptr_t iPGxData, intptr_t iTd,
                                  MonoBoolean freeData) {
    const convert::Context cx{converterOf(self)};
    convert::GXConvert::convertToGXType(cx, pDNDataObject, reinterpret_cast<void*>(iPGxData),
                                        reinterpret_cast<gorix::IgxTypeDescriptor*>(iTd), freeData ? 1 : 0);
}

namespace {
const clr::Bound<clr::Method> g_objectGetTypeOf{[] { return clr::Method(mono_get_object_class(), "GetType()"); }};
}  // namespace

void DomainAgent::getTypeInfoForObject(ObjectId objectId, gorix::GXTypeInfo* pTypeInfo) {
    MonoObject* target = objectId.target();
    // Without an object there is no type to describe, so an empty target throws before pTypeInfo
    // is touched.
    if (!target)
        clr::throwNullReference();
    MonoObject* type = g_objectGetTypeOf->invoke(target);  // a proxy answers with the type it stands for
    // No object has an abstract class as its actual class, so this catches a proxy that only knows
    // such a type. It is refused before fillTypeInfo, with the type's name in the message.
    if (clr::reflect::isAbstract(type)) {
        std::string message = "Type of object was returned as " + clr::toUtf8(clr::reflect::fullName(type)) +
                              ", which is an abstract type.";
        throw clr::ManagedException(clr::newException(message, nullptr));
    }
    catalogue::DNObjUtils::fillTypeInfo(type, pTypeInfo);
}

}  // namespace broker
