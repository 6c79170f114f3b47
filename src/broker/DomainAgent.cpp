// DomainAgent: per-domain initialisation, type resolution, remote-aware creation, casts and COM pointers.
#include "broker/DomainAgent.h"
#include <mono/metadata/appdomain.h>
#include <string>
#include "clr/Box.h"
#include "clr/ManagedException.h"
#include "clr/Method.h"
#include "clr/Strings.h"
#include "errors/DNError.h"

namespace broker {

namespace {
struct AgentFields {
    clr::Field instance{DomainAgent::managedClass(), "m_instance"};
    clr::Field isDefaultDomain{DomainAgent::managedClass(), "m_isDefaultDomain"};
    clr::Field domId{DomainAgent::managedClass(), "m_domId"};
    clr::Field asmBuilder{DomainAgent::managedClass(), "m_asmBuilder"};
};

const AgentFields& fields() {
    static const AgentFields instance;
    return instance;
}

ObjectId domIdOf(MonoObject* agent) {
    ObjectId id;
    fields().domId.read(agent, &id);
    return id;
}

MonoClass* typeClass() {
    static MonoClass* const klass = clr::corlibClass("System", "Type");
    return klass;
}

MonoClass* remotingConfiguration() {
    static MonoClass* const klass = clr::corlibClass("System.Runtime.Remoting", "RemotingConfiguration");
    return klass;
}

/// Applies the current domain's configuration file, when it names one that exists, as remoting configuration.
void applyConfiguration() {
    static const clr::Method currentDomain(clr::corlibClass("System", "AppDomain"), "get_CurrentDomain()");
    static const clr::Method setupInformation(clr::corlibClass("System", "AppDomain"), "get_SetupInformation()");
    static const clr::Method configurationFile(clr::corlibClass("System", "AppDomainSetup"), "get_ConfigurationFile()");
    static const clr::Method exists(clr::corlibClass("System.IO", "File"), "Exists(string)");
    static const clr::Method configure(remotingConfiguration(), "Configure(string,bool)");
    MonoObject* setup = setupInformation.invoke(currentDomain.invoke(nullptr));
    MonoObject* file = configurationFile.invoke(setup);
    if (!file || mono_string_length(reinterpret_cast<MonoString*>(file)) == 0)
        return;
    void* existsArgs[] = {file};
    if (!clr::unbox<MonoBoolean>(exists.invoke(nullptr, existsArgs)))
        return;
    MonoBoolean ensureSecurity = false;
    void* args[] = {file, &ensureSecurity};
    configure.invoke(nullptr, args);
}

/// String.Trim() of s, or the empty string for null.
std::string trimmed(MonoString* s) {
    static const clr::Method trim(mono_get_string_class(), "Trim()");
    return s ? clr::toUtf8(reinterpret_cast<MonoString*>(trim.invoke(s))) : std::string();
}

/// The created object: remote for a client-activated or well-known type, else a local construction.
MonoObject* construct(MonoObject* type, MonoArray* args) {
    static const clr::Method activatedEntry(remotingConfiguration(), "IsRemotelyActivatedClientType(System.Type)");
    static const clr::Method wellKnownEntry(remotingConfiguration(), "IsWellKnownClientType(System.Type)");
    static MonoClass* const activator = clr::corlibClass("System", "Activator");
    void* typeArg[] = {type};
    if (MonoObject* entry = activatedEntry.invoke(nullptr, typeArg)) {
        static const clr::Method applicationUrl(
            clr::corlibClass("System.Runtime.Remoting", "ActivatedClientTypeEntry"), "get_ApplicationUrl()");
        static MonoClass* const urlAttribute = clr::corlibClass("System.Runtime.Remoting.Activation", "UrlAttribute");
        static const clr::Method urlCtor(urlAttribute, ".ctor(string)");
        static const clr::Method createRemote(
            activator, "CreateInstance(System.Type,System.Reflection.BindingFlags,System.Reflection.Binder,object[],"
                       "System.Globalization.CultureInfo,object[])");
        MonoObject* attribute = mono_object_new(mono_domain_get(), urlAttribute);
        void* urlArgs[] = {applicationUrl.invoke(entry)};
        urlCtor.invoke(attribute, urlArgs);
        MonoArray* attributes = clr::newObjectArray(1);
        clr::setElement(attributes, 0, attribute);
        int32_t flags = 20;  // BindingFlags.Instance | BindingFlags.Public
        void* args2[] = {type, &flags, nullptr, args, nullptr, attributes};
        return createRemote.invoke(nullptr, args2);
    }
    if (MonoObject* entry = wellKnownEntry.invoke(nullptr, typeArg)) {
        static const clr::Method objectUrl(clr::corlibClass("System.Runtime.Remoting", "WellKnownClientTypeEntry"),
                                           "get_ObjectUrl()");
        static const clr::Method getObject(activator, "GetObject(System.Type,string)");
        void* args2[] = {type, objectUrl.invoke(entry)};
        return getObject.invoke(nullptr, args2);
    }
    static const clr::Method createLocal(activator, "CreateInstance(System.Type,object[])");
    void* args2[] = {type, args};
    return createLocal.invoke(nullptr, args2);
}
}  // namespace

MonoClass* DomainAgent::managedClass() {
    static MonoClass* const klass = clr::bridgeClass("DomainAgent");
    return klass;
}

void DomainAgent::init(MonoObject* self, ObjectId domId, bool isDefaultDomain) {
    const AgentFields& f = fields();
    MonoObject* current = nullptr;
    f.instance.readStatic(&current);
    if (!current) {
        f.instance.writeStatic(self);
        MonoBoolean flag = isDefaultDomain;
        f.isDefaultDomain.writeStatic(&flag);
        applyConfiguration();
        f.domId.write(self, &domId);
        return;
    }
    ObjectId shared = domIdOf(current);
    if (shared.m_ref != domId.m_ref)
        clr::throwArgument("Invalid domId for this AppDomain");
    f.domId.write(self, &shared);
    MonoObject* builder = f.asmBuilder.object(current);
    f.asmBuilder.write(self, builder);
}

void DomainAgent::lease(MonoObject* baseLease, MonoObject** lease) {
    static MonoClass* const leaseInterface = clr::corlibClass("System.Runtime.Remoting.Lifetime", "ILease");
    static const clr::Method currentState(leaseInterface, "get_CurrentState()");
    static const clr::Method setInitialTime(leaseInterface, "set_InitialLeaseTime(System.TimeSpan)");
    constexpr int32_t leaseStateInitial = 1;
    if (baseLease && clr::unbox<int32_t>(currentState.invokeVirtual(baseLease)) == leaseStateInitial) {
        int64_t zeroTicks = 0;  // TimeSpan.Zero: a lease that never expires
        void* args[] = {&zeroTicks};
        setInitialTime.invokeVirtual(baseLease, args);
    }
    clr::store(lease, baseLease);
}

void DomainAgent::forDomain(int32_t appDomain, MonoObject** agent) {
    if (appDomain == 0)
        clr::throwArgumentNull("appDomain");
    MonoObject* target = ObjectId{appDomain}.targetOrNull();
    if (target) {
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
    (void)assemblyPath;  // the path registry arrives with path-based resolution
    std::string name = trimmed(assemblyName);
    if (name.empty())
        return nullptr;
    static const clr::Method load(clr::corlibClass("System.Reflection", "Assembly"), "Load(string)");
    void* args[] = {clr::newString(name)};
    try {
        return load.invoke(nullptr, args);
    } catch (const clr::ManagedException&) {
        return nullptr;  // not found, bad format, unreadable: no type
    }
}

MonoObject* DomainAgent::objectType(MonoString* assemblyName, MonoString* assemblyPath, MonoString* typeName,
                                    ObjectId objectId) {
    static const clr::Method getType(mono_get_object_class(), "GetType()");
    static const clr::Method fullName(typeClass(), "get_FullName()");
    static const clr::Method assemblyOf(typeClass(), "get_Assembly()");
    static const clr::Method typeByName(clr::corlibClass("System.Reflection", "Assembly"), "GetType(string)");
    MonoObject* type = nullptr;
    if (MonoObject* target = objectId.target()) {
        type = getType.invoke(target);
        if (typeName) {
            auto own = reinterpret_cast<MonoString*>(fullName.invokeVirtual(type));
            if (clr::chars(own) != clr::chars(typeName)) {
                void* args[] = {typeName};
                type = typeByName.invokeVirtual(assemblyOf.invokeVirtual(type), args);
            }
        }
    }
    if (!type && typeName && (assemblyName || assemblyPath)) {
        if (MonoObject* assembly = loadAnAssembly(assemblyName, assemblyPath)) {
            void* args[] = {typeName};
            type = typeByName.invokeVirtual(assembly, args);
        }
    }
    return type;
}

void DomainAgent::createInstance(MonoObject* self, MonoString* assemblyName, MonoString* assemblyPath,
                                 MonoString* typeName, MonoArray* parameterFlags, MonoArray** parameterIds,
                                 ObjectId* pInstance) {
    (void)self;
    auto message = [&] {
        return "Error creating instance of " + (typeName ? clr::toUtf8(typeName) : std::string("?")) +
               " in assembly " + clr::toUtf8(assemblyName);
    };
    errors::wrapFailures(
        [&] {
            MonoObject* type = objectType(assemblyName, assemblyPath, typeName, ObjectId{});
            if (!type)
                throw errors::DNError(errors::TypeNotFound);
            MonoArray* ids = *parameterIds;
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
                if (*clr::at<int32_t>(parameterFlags, i) & 2) {
                    ObjectId* slot = clr::at<ObjectId>(ids, i);
                    slot->dispose();
                    *slot = ObjectId::allocate(clr::element(args, i));
                }
            }
            if (pInstance) {
                pInstance->dispose();
                *pInstance = ObjectId::allocate(created);
            }
        },
        message);
}

void DomainAgent::freeInstance(MonoObject* self, ObjectId objectId, int32_t removeObjFromSyncInvokeTable) {
    (void)self;
    (void)removeObjFromSyncInvokeTable;  // the UI-control table arrives with UI-thread marshalling
    objectId.dispose();
}

void DomainAgent::isDownCastOK(ObjectId objectId, MonoString* assemblyName, MonoString* typeName, MonoBoolean* ok) {
    static const clr::Method byName(typeClass(), "GetType(string)");
    static const clr::Method isInstance(typeClass(), "IsInstanceOfType(object)");
    MonoObject* target = objectId.target();
    std::string qualified = clr::toUtf8(typeName) + ", " + clr::toUtf8(assemblyName);
    void* args[] = {clr::newString(qualified)};
    MonoObject* type = byName.invoke(nullptr, args);
    *ok = false;
    if (type && target) {
        void* targetArg[] = {target};
        *ok = clr::unbox<MonoBoolean>(isInstance.invokeVirtual(type, targetArg)) != 0;
    }
}

void DomainAgent::getIUnknownForObject(ObjectId objectId, intptr_t* pUnknown) {
    static const clr::Method forObject(clr::corlibClass("System.Runtime.InteropServices", "Marshal"),
                                       "GetIUnknownForObject(object)");
    void* args[] = {objectId.target()};
    *pUnknown = clr::unbox<intptr_t>(forObject.invoke(nullptr, args));
}

void DomainAgent::getObjectForIUnknown(intptr_t pUnknown, ObjectId* id) {
    static const clr::Method forUnknown(clr::corlibClass("System.Runtime.InteropServices", "Marshal"),
                                        "GetObjectForIUnknown(intptr)");
    void* args[] = {&pUnknown};
    *id = ObjectId::allocate(forUnknown.invoke(nullptr, args));
}

}  // namespace broker
