// EventRegistration: the event's look-up, the agent's dynamic module, the sink type by name, the
// delegate added to or removed from the event, and delegates over a signature's shared sink.
#include "events/EventRegistration.h"
#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/image.h>
#include <atomic>
#include <string>
#include "broker/DomainAgent.h"
#include "clr/Box.h"
#include "clr/Bound.h"
#include "clr/Reflection.h"
#include "clr/Method.h"
#include "clr/Strings.h"
#include "gorix/CallConstants.h"
#include "errors/DNError.h"
#include "events/CallbackHandler.h"
#include "events/CallbackInfo.h"
#include "events/SinkEmitter.h"
#include "events/SinkTable.h"
#include "gorix/Records.h"

namespace events {

namespace {
// Public, instance, static, and the static members of base classes: the value hosts use too.
constexpr int32_t kEventFlags = gorix::kEventBindingFlags;
static_assert(kEventFlags == (clr::binding::kInstance | clr::binding::kStatic | clr::binding::kPublic |
                              clr::binding::kFlattenHierarchy));
// AssemblyBuilderAccess.Run: the assembly exists in memory only.
constexpr int32_t kRunOnly = 1;
constexpr const char* kAssemblyName = "DNEventRegAsm";
constexpr const char* kModuleName = "DNEventRegMod";  // the first; then "DNEventRegMod1", ... (SinkTable)

MonoClass* reflection(const char* name) {
    return clr::corlibClass("System.Reflection", name);
}
MonoClass* emit(const char* name) {
    return clr::corlibClass("System.Reflection.Emit", name);
}

struct Api {
    MonoClass* type = clr::corlibClass("System", "Type");
    clr::Method getEvent{type, "GetEvent(string,System.Reflection.BindingFlags)"};
    clr::Method isInterface{type, "get_IsInterface()"};
    clr::Method interfaces{type, "GetInterfaces()"};
    clr::Method getMethod{type, "GetMethod(string)"};
    clr::Method name{reflection("MemberInfo"), "get_Name()"};
    clr::Method handlerType{reflection("EventInfo"), "get_EventHandlerType()"};
    clr::Method addHandler{reflection("EventInfo"), "AddEventHandler(object,System.Delegate)"};
    clr::Method removeHandler{reflection("EventInfo"), "RemoveEventHandler(object,System.Delegate)"};
    clr::Method parameters{reflection("MethodBase"), "GetParameters()"};
    clr::Method parameterType{reflection("ParameterInfo"), "get_ParameterType()"};
    clr::Method returnType{reflection("MethodInfo"), "get_ReturnType()"};
    clr::Method currentDomain{clr::corlibClass("System", "AppDomain"), "get_CurrentDomain()"};
    clr::Method defineAssembly{clr::corlibClass("System", "AppDomain"),
                               "DefineDynamicAssembly(System.Reflection.AssemblyName,"
                               "System.Reflection.Emit.AssemblyBuilderAccess)"};
    MonoClass* assemblyName = reflection("AssemblyName");
    clr::Method assemblyNameCtor{assemblyName, ".ctor()"};
    clr::Method setName{assemblyName, "set_Name(string)"};
    clr::Method getModule{emit("AssemblyBuilder"), "GetDynamicModule(string)"};
    clr::Method defineModule{emit("AssemblyBuilder"), "DefineDynamicModule(string)"};
    clr::Method createDelegate{clr::corlibClass("System", "Delegate"),
                               "CreateDelegate(System.Type,System.Reflection.MethodInfo)"};
    clr::Method createClosedDelegate{clr::corlibClass("System", "Delegate"),
                                     "CreateDelegate(System.Type,object,System.Reflection.MethodInfo)"};
    clr::Field asmBuilder{broker::DomainAgent::managedClass(), "m_asmBuilder"};
};
const clr::Bound<Api> g_api([] { return Api{}; });

bool flag(const clr::Method& m, MonoObject* self) {
    return clr::unbox<MonoBoolean>(m.invokeVirtual(self)) != 0;
}

// Arguments follow the runtime's invocation convention: an object goes in as its own pointer, a
// value type as the address of its value, as with &flags and &access. A call may pass at most
// eight, the size of the local array; the longest list here has two.
MonoObject* call(const clr::Method& m, MonoObject* self, std::initializer_list<void*> args) {
    void* list[8];
    size_t i = 0;
    for (void* a : args)
        list[i++] = a;
    return m.invokeVirtual(self, list);
}

/// The pointer-sized value as signed decimal text.
std::string decimal(intptr_t value) {
    return std::to_string(static_cast<long long>(value));
}

/// The agent's dynamic module: the assembly made and stored on the first registration, the module
/// defined in it when it has none of that name.
MonoObject* moduleOf(const Api& api, MonoObject* agent) {
    MonoString* moduleName = clr::newString(kModuleName);
    MonoObject* builder = api.asmBuilder.object(agent);
    if (builder) {
        // An assembly without the module falls through to the definition at the end, which also
        // serves an assembly just made.
        if (MonoObject* module = call(api.getModule, builder, {moduleName}))
            return module;
    } else {
        MonoObject* name = mono_object_new(mono_domain_get(), api.assemblyName);
        api.assemblyNameCtor.invoke(name);
        call(api.setName, name, {clr::newString(kAssemblyName)});
        int32_t access = kRunOnly;
        builder = call(api.defineAssembly, api.currentDomain.invoke(nullptr), {name, &access});
        if (!builder)
            return nullptr;
        // Stored before the module is defined, so if that step fails, the next registration finds
        // this assembly and defines only the module. sinkTypeFor also reads the builder back from
        // this field.
        api.asmBuilder.write(agent, builder);
    }
    return call(api.defineModule, builder, {moduleName});
}

/// The module the agent's next sink type goes to (see SinkTable::moduleFor). Under a SinkTable::Hold.
MonoObject* moduleForNextSink(const Api& api, MonoObject* agent) {
    MonoObject* first = moduleOf(api, agent);
    if (!first)
        throw errors::DNError(errors::Conversion);
    MonoObject* assembly = api.asmBuilder.object(agent);
    return SinkTable::moduleFor(assembly, first, [&](size_t n) {
        MonoObject* next = call(api.defineModule, assembly, {clr::newString(kModuleName + std::to_string(n))});
        if (!next)
            throw errors::DNError(errors::Conversion);
        return next;
    });
}

/// A delegate type's Invoke signature: its parameter types, by-reference ones included.
struct Signature {
    MonoArray* types;
    MonoObject* returnType;
};

Signature signatureOf(const Api& api, MonoObject* delegateType) {
    MonoObject* invoke = call(api.getMethod, delegateType, {clr::newString("Invoke")});
    if (!invoke)
        throw errors::DNError(errors::Conversion);
    auto* parameters = reinterpret_cast<MonoArray*>(api.parameters.invokeVirtual(invoke));
    if (!parameters)
        throw errors::DNError(errors::Conversion);
    const size_t count = clr::length(parameters);
    MonoArray* types = mono_array_new(mono_domain_get(), api.type, count);
    for (size_t i = 0; i < count; ++i)
        mono_array_setref(types, i, api.parameterType.invokeVirtual(clr::element(parameters, i)));
    return Signature{types, api.returnType.invokeVirtual(invoke)};
}

/// The sink type of that name: found in the agent's dynamic assembly, or generated from the
/// delegate type's Invoke signature with the registration's constants. Under a SinkTable::Hold.
MonoObject* sinkTypeFor(const Api& api, MonoObject* agent, const std::string& name, MonoString* sinkMethodName,
                        MonoObject* delegateType, const CallbackInfo& info) {
    if (MonoObject* existing = SinkTable::find(api.asmBuilder.object(agent), name))
        return existing;
    MonoObject* module = moduleForNextSink(api, agent);
    const Signature signature = signatureOf(api, delegateType);
    MonoObject* made = CallbackHandler::createCallbackHandler(module, clr::newString(name), sinkMethodName,
                                                              signature.types, signature.returnType, info);
    if (made)
        SinkTable::add(api.asmBuilder.object(agent), name, made, sinkMethodName);
    return made;
}

constexpr const char* kSharedSinkMethod = "Deliver";

/// A runtime type's full name with its assembly's, as part of the key of a signature.
std::string qualifiedName(MonoObject* type) {
    MonoType* t = clr::monoTypeOf(type);
    char* name = mono_type_get_name(t);
    std::string text = name ? name : "";
    mono_free(name);
    MonoClass* k = mono_class_from_mono_type(t);
    const char* assembly = k ? mono_image_get_name(mono_class_get_image(k)) : nullptr;
    return text + ", " + (assembly ? assembly : "");
}

/// The shared sink of a delegate type's signature: found by the signature, or generated. Its method
/// takes the callback array first. Under a SinkTable::Hold.
MonoObject* sharedSinkFor(const Api& api, MonoObject* agent, MonoObject* delegateType) {
    const Signature signature = signatureOf(api, delegateType);
    // A key no event sink's name can be: those start with a type's simple name.
    std::string key = "\x01" "delegate " + qualifiedName(signature.returnType) + " (";
    for (size_t i = 0; i < clr::length(signature.types); ++i)
        key += (i ? ", " : "") + qualifiedName(clr::element(signature.types, i));
    key += ")";
    if (MonoObject* existing = SinkTable::find(api.asmBuilder.object(agent), key))
        return existing;
    MonoObject* module = moduleForNextSink(api, agent);
    static std::atomic<uint64_t> s_made{0};
    const std::string typeName = "DNDelegateSink" + std::to_string(++s_made);
    MonoString* methodName = clr::newString(kSharedSinkMethod);
    MonoObject* made = SinkEmitter::generateShared(module, clr::newString(typeName), methodName, signature.types,
                                                   signature.returnType);
    if (made)
        SinkTable::add(api.asmBuilder.object(agent), key, made, methodName);
    return made;
}
}  // namespace

MonoObject* EventRegistration::lookupEventInfo(MonoObject* type, MonoString* eventName, int32_t flags) {
    const Api& api = g_api;
    if (MonoObject* found = call(api.getEvent, type, {eventName, &flags}))
        return found;
    // GetEvent on an interface leaves out the events of the interfaces it extends, so only that
    // case goes on to the walk; for any other type null is final.
    if (!flag(api.isInterface, type))
        return nullptr;
    // Example: IB extends IA, and IA declares Changed. GetEvent on IB gives null, GetInterfaces
    // gives IA, and the recursive call finds Changed there. The recursion ends because an
    // interface cannot extend itself.
    auto* extended = reinterpret_cast<MonoArray*>(api.interfaces.invokeVirtual(type));
    for (size_t i = 0; i < clr::length(extended); ++i)
        if (MonoObject* found = lookupEventInfo(clr::element(extended, i), eventName, flags))
            return found;
    return nullptr;
}

void EventRegistration::registerEvent(MonoObject* self, MonoBoolean isRegister, MonoString* assemblyName,
                                      MonoString* assemblyPath, MonoString* typeName, ids::ObjectId objectId,
                                      int32_t eType, int32_t eFlags, MonoString* eventName, intptr_t viCBRef,
                                      intptr_t cookie, intptr_t userParam) {
    auto message = [&] {
        return "Error registering event " + (typeName ? clr::toUtf8(typeName) : std::string("?")) + "." +
               clr::toUtf8(eventName);
    };
    errors::wrapFailures(
        [&] {
            const Api& api = g_api;
            MonoObject* type = broker::DomainAgent::objectType(assemblyName, assemblyPath, typeName, objectId);
            if (!type)
                throw errors::DNError(errors::TypeNotFound);
            MonoObject* event = lookupEventInfo(type, eventName, kEventFlags);
            if (!event)
                throw errors::DNError(errors::EventNotFound);
            const std::string stem =
                clr::toUtf8(reinterpret_cast<MonoString*>(api.name.invokeVirtual(type))) + "_" + clr::toUtf8(eventName);
            const std::string sinkTypeName = stem + decimal(viCBRef) + "@" + decimal(cookie);
            MonoString* sinkMethodName = clr::newString(stem);
            MonoObject* delegateType = api.handlerType.invokeVirtual(event);

            MonoObject* handler = nullptr;
            {
                // The sink's method and its delegate are made under the same hold as the type: see
                // SinkTable::Hold for why nothing reads the dynamic module while another thread writes it.
                const SinkTable::Hold serialised;
                MonoObject* sinkType = nullptr;
                if (isRegister) {
                    const CallbackInfo info{viCBRef, userParam, eType, cookie, eFlags};
                    sinkType = sinkTypeFor(api, self, sinkTypeName, sinkMethodName, delegateType, info);
                } else {
                    sinkType = SinkTable::find(api.asmBuilder.object(self), sinkTypeName);
                    if (!sinkType)
                        return;
                }
                MonoObject* sinkMethod = call(api.getMethod, sinkType, {sinkMethodName});
                if (!sinkMethod)
                    throw errors::DNError(errors::SinkGeneration);
                void* delegateArgs[] = {delegateType, sinkMethod};
                handler = api.createDelegate.invoke(nullptr, delegateArgs);
            }
            MonoObject* target = objectId.target();
            call(isRegister ? api.addHandler : api.removeHandler, event, {target, handler});
        },
        message);
}

void EventRegistration::createDelegate(MonoObject* self, MonoString* assemblyName, MonoString* assemblyPath,
                                       MonoString* delegateTypeName, int32_t eType, int32_t eFlags, intptr_t viCBRef,
                                       intptr_t cookie, intptr_t userParam, ids::ObjectId* pDelegate) {
    auto message = [&] {
        return "Error creating a delegate of " +
               (delegateTypeName ? clr::toUtf8(delegateTypeName) : std::string("?"));
    };
    errors::wrapFailures(
        [&] {
            const Api& api = g_api;
            MonoObject* type = broker::DomainAgent::objectType(assemblyName, assemblyPath, delegateTypeName, {});
            if (!type)
                throw errors::DNError(errors::TypeNotFound);
            MonoClass* delegateClass = clr::classOfType(type);
            if (!delegateClass || !mono_class_is_delegate(delegateClass))
                throw errors::DNError(errors::Conversion, clr::toUtf8(delegateTypeName) + " is not a delegate type");
            // The delegate carries its constants in the array it is closed over, the source kind last.
            const std::array<int32_t, 5> constants = CallbackInfo{viCBRef, userParam, eType, cookie, eFlags}.asArray();
            MonoArray* callbacks = mono_array_new(mono_domain_get(), mono_get_int32_class(), kSourceKind + 1);
            for (size_t i = 0; i < constants.size(); ++i)
                *clr::at<int32_t>(callbacks, i) = constants[i];
            *clr::at<int32_t>(callbacks, kSourceKind) = gorix::kSourceDelegate;
            MonoObject* made = nullptr;
            {
                // Found or made, read and turned into a delegate under one hold, as registrations are.
                const SinkTable::Hold serialised;
                MonoObject* sinkType = sharedSinkFor(api, self, type);
                MonoObject* sinkMethod =
                    sinkType ? call(api.getMethod, sinkType, {clr::newString(kSharedSinkMethod)}) : nullptr;
                if (!sinkMethod)
                    throw errors::DNError(errors::SinkGeneration);
                void* args[] = {type, callbacks, sinkMethod};
                made = api.createClosedDelegate.invoke(nullptr, args);
            }
            ids::ObjectId::replace(pDelegate, made);
        },
        message);
}

void agentCreateDelegate(MonoObject* self, MonoString* assemblyName, MonoString* assemblyPath,
                         MonoString* delegateTypeName, int32_t eType, int32_t eFlags, intptr_t viCBRef, intptr_t cookie,
                         intptr_t userParam, ids::ObjectId* pDelegate) {
    EventRegistration::createDelegate(self, assemblyName, assemblyPath, delegateTypeName, eType, eFlags, viCBRef,
                                      cookie, userParam, pDelegate);
}

void agentRegisterEvent(MonoObject* self, MonoBoolean isRegister, MonoString* assemblyName, MonoString* assemblyPath,
                        MonoString* typeName, ids::ObjectId objectId, int32_t eType, int32_t eFlags,
                        MonoString* eventName, intptr_t viCBRef, intptr_t cookie, intptr_t userParam) {
    EventRegistration::registerEvent(self, isRegister, assemblyName, assemblyPath, typeName, objectId, eType, eFlags,
                                     eventName, viCBRef, cookie, userParam);
}

void agentLookupEventInfo(MonoObject* type, MonoString* eventName, int32_t flags, MonoObject** info) {
    clr::store(info, EventRegistration::lookupEventInfo(type, eventName, flags));
}

}  // namespace events
