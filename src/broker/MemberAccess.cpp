// MemberAccess: methods, properties and fields by name, handed to a UI control's thread when the
// target belongs to one, with every non-DNError failure wrapped (code Wrapped); look-ups answered by the
// member cache where it has them.
#include "broker/MemberAccess.h"
#include <mono/metadata/appdomain.h>
#include <mono/metadata/exception.h>
#include <algorithm>
#include <new>
#include <type_traits>
#include <string>
#include "broker/CompInfoAssemblyResolver.h"
#include "broker/DirectCall.h"
#include "ids/HandleTable.h"
#include "broker/DomainAgent.h"
#include "broker/Refusals.h"
#include "broker/MemberCache.h"
#include "broker/MemberKey.h"
#include "broker/SyncInvokeTable.h"
#include "broker/TypeNameCache.h"
#include "clr/Bound.h"
#include "clr/Box.h"
#include "clr/Delegates.h"
#include "clr/FastCall.h"
#include "clr/ManagedException.h"
#include "clr/Method.h"
#include "clr/Reflection.h"
#include "clr/Strings.h"
#include "errors/DNError.h"
#include "errors/RefusalText.h"

namespace broker {

namespace {
// The BindingFlags of each access: public members, static ones found on base classes too.
using namespace clr::binding;
constexpr int32_t kStaticPublic = kStatic | kPublic | kFlattenHierarchy, kInstancePublic = kInstance | kPublic | kFlattenHierarchy;
constexpr int32_t staticMethod = kStaticPublic | kInvokeMethod, instanceMethod = kInstancePublic | kInvokeMethod;
constexpr int32_t staticGetProperty = kStaticPublic | kGetProperty, instanceGetProperty = kInstancePublic | kGetProperty;
constexpr int32_t staticSetProperty = kStaticPublic | kSetProperty, instanceSetProperty = kInstancePublic | kSetProperty;
constexpr int32_t staticGetField = kStaticPublic | kGetField, staticSetField = kStaticPublic | kSetField;
static_assert(staticMethod == 344 && instanceGetProperty == 4180 && staticSetField == 2136);

const clr::Bound<MonoClass*> g_typeClass{[] { return clr::corlibClass("System", "Type"); }};
MonoClass* typeClass() {
    return g_typeClass;
}

MonoClass* reflectionClass(const char* name) {
    return clr::corlibClass("System.Reflection", name);
}

[[noreturn]] void throwIndexOutOfRange() {
    throw clr::ManagedException(reinterpret_cast<MonoObject*>(mono_get_exception_index_out_of_range()));
}

// Type.GetType(string) with the bridge as its caller, however the call reached the engine.
const clr::Bound<clr::Method> g_typeGetType{[] { return clr::Method(clr::bridgeClass("BridgeTypes"), "ByName(string)"); }};
const clr::Bound<clr::Method> g_typeInvokeMember{[] {
    return clr::Method(g_typeClass,
                       "InvokeMember(string,System.Reflection.BindingFlags,System.Reflection.Binder,object,object[])");
}};
const clr::Bound<clr::Method> g_typeIsInterface{[] { return clr::Method(g_typeClass, "get_IsInterface()"); }};
const clr::Bound<clr::Method> g_typeGetInterfaces{[] { return clr::Method(g_typeClass, "GetInterfaces()"); }};
const clr::Bound<clr::Method> g_typeGetMethod{[] {
    return clr::Method(g_typeClass,
                       "GetMethod(string,System.Reflection.BindingFlags,System.Reflection.Binder,System.Type[],"
                       "System.Reflection.ParameterModifier[])");
}};
const clr::Bound<clr::Method> g_typeGetProperty{[] {
    return clr::Method(g_typeClass,
                       "GetProperty(string,System.Reflection.BindingFlags,System.Reflection.Binder,System.Type,"
                       "System.Type[],System.Reflection.ParameterModifier[])");
}};
const clr::Bound<clr::FastCall> g_typeGetField{[] {
    return clr::FastCall(clr::Method(g_typeClass, "GetField(string)").get());
}};
const clr::Bound<clr::Method> g_fieldGetValue{[] {
    return clr::Method(reflectionClass("FieldInfo"), "GetValue(object)");
}};
const clr::Bound<clr::Method> g_fieldSetValue{[] {
    return clr::Method(reflectionClass("FieldInfo"), "SetValue(object,object)");
}};
const clr::Bound<clr::Method> g_methodBaseInvoke{[] {
    return clr::Method(reflectionClass("MethodBase"), "Invoke(object,object[])");
}};
const clr::Bound<clr::Method> g_propertyGetValue{[] {
    return clr::Method(reflectionClass("PropertyInfo"), "GetValue(object,object[])");
}};
const clr::Bound<clr::Method> g_propertySetValue{[] {
    return clr::Method(reflectionClass("PropertyInfo"), "SetValue(object,object,object[])");
}};
const clr::Bound<clr::FastCall> g_charToLower{[] {
    return clr::FastCall(clr::Method(clr::corlibClass("System", "Char"), "ToLower(char)").get());
}};
const clr::Bound<clr::Method> g_isTransparentProxy{[] {
    return clr::Method(clr::corlibClass("System.Runtime.Remoting", "RemotingServices"), "IsTransparentProxy(object)");
}};
const clr::Bound<clr::Method> g_invokeRequired{[] {
    return clr::Method(SyncInvokeTable::synchronizeInvoke(), "get_InvokeRequired()");
}};
const clr::Bound<clr::Method> g_synchronizedInvoke{[] {
    return clr::Method(SyncInvokeTable::synchronizeInvoke(), "Invoke(System.Delegate,object[])");
}};

/// Type.GetType(name): null when the name does not resolve.
MonoObject* resolveTypeName(MonoString* name) {
    void* args[] = {name};
    return g_typeGetType->invoke(nullptr, args);
}

/// Type.GetType(name), answered from earlier resolutions of the name where they still hold.
MonoObject* typeByName(MonoString* name) {
    return TypeNameCache::typeByName(name, &resolveTypeName);
}

/// Type.InvokeMember(name, flags, no binder, no target, args).
MonoObject* invokeMember(MonoObject* type, MonoString* name, int32_t flags, MonoArray* args) {
    void* callArgs[] = {name, &flags, nullptr, nullptr, args};
    return g_typeInvokeMember->invokeVirtual(type, callArgs);
}

MonoArray* objects(std::initializer_list<MonoObject*> items) {
    MonoArray* array = clr::newObjectArray(items.size());
    size_t i = 0;
    for (MonoObject* item : items)
        clr::setElement(array, i++, item);
    return array;
}

bool isSynchronizeInvoke(MonoObject* obj) {
    return obj && mono_object_isinst(obj, SyncInvokeTable::synchronizeInvoke());
}

bool isProxy(MonoObject* obj) {
    void* args[] = {obj};
    return clr::unbox<MonoBoolean>(g_isTransparentProxy->invoke(nullptr, args)) != 0;
}

/// The UI control of a target: itself when it is a local ISynchronizeInvoke, else what the domain's
/// table holds for it (the table refuses a null target).
MonoObject* controlOf(MonoObject* agent, MonoObject* target) {
    if (target && !isProxy(target) && isSynchronizeInvoke(target))
        return target;
    return SyncInvokeTable::lookupControl(DomainAgent::syncInvokeTable(agent), target);
}

bool invokeRequired(MonoObject* control) {
    return clr::unbox<MonoBoolean>(g_invokeRequired->invokeVirtual(control)) != 0;
}

/// Runs a delegate on the control's thread with ISynchronizeInvoke.Invoke; the caller waits.
MonoObject* handOver(MonoObject* control, MonoObject* delegate, MonoArray* args) {
    void* callArgs[] = {delegate, args};
    return g_synchronizedInvoke->invokeVirtual(control, callArgs);
}

/// Records a value handed out through a control, unless it is its own synchronisation object.
void record(MonoObject* agent, MonoObject* control, MonoObject* value) {
    if (control && value && !isSynchronizeInvoke(value))
        SyncInvokeTable::addControl(DomainAgent::syncInvokeTable(agent), value, control);
}

std::string memberText(const char* format, MonoString* typeName, MonoString* member, int32_t invokeType,
                       ObjectId objectId) {
    std::string text = std::string(format) + (typeName ? errors::nameInText(typeName) : std::string("?")) + "." +
                       errors::nameInText(member);
    if (invokeType != kInvokeStatic)
        text += " of " + objectId.toString();
    return text;
}

const clr::Method& methodInvoke() {
    return g_methodBaseInvoke;
}

const clr::Method& propertyGetValue() {
    return g_propertyGetValue;
}

const clr::Method& propertySetValue() {
    return g_propertySetValue;
}
}  // namespace

namespace {
/// lookup(type), then, for an interface, the same search on each interface it inherits, in
/// GetInterfaces order: a lookup on an interface does not see the members of its base interfaces.
template <typename Lookup>
MonoObject* withBaseInterfaces(MonoObject* type, const Lookup& lookup) {
    if (MonoObject* found = lookup(type))
        return found;
    if (!clr::unbox<MonoBoolean>(g_typeIsInterface->invokeVirtual(type)))
        return nullptr;
    auto bases = reinterpret_cast<MonoArray*>(g_typeGetInterfaces->invokeVirtual(type));
    for (size_t i = 0; i < clr::length(bases); ++i)
        if (MonoObject* found = withBaseInterfaces(clr::element(bases, i), lookup))
            return found;
    return nullptr;
}
}  // namespace

MonoObject* MemberAccess::lookupMethodInfo(MonoObject* type, MonoString* methodName, MonoArray* parameterTypes,
                                           int32_t flags) {
    if (!parameterTypes)
        clr::throwArgument("ParameterTypes cannot be NULL for GetMethod");
    return withBaseInterfaces(type, [&](MonoObject* candidate) {
        void* args[] = {methodName, &flags, nullptr, parameterTypes, nullptr};
        return g_typeGetMethod->invokeVirtual(candidate, args);
    });
}

MonoObject* MemberAccess::lookupPropertyInfo(MonoObject* type, MonoString* propertyName, MonoObject* propertyType,
                                             MonoArray* parameterTypes, int32_t flags) {
    return withBaseInterfaces(type, [&](MonoObject* candidate) {
        void* args[] = {propertyName, &flags, nullptr, propertyType, parameterTypes, nullptr};
        return g_typeGetProperty->invokeVirtual(candidate, args);
    });
}

namespace {
// Each operation first asks the member cache for the answer of its look-up (the key holds every
// input of the look-up); a hit calls the member directly where reflection would do nothing more,
// else through the cached reflection objects. A miss, or a hit whose stored objects have gone, takes
// the full path: look up, plan the direct call, store the answer when the look-up succeeded (from the
// key's second success on), call as planned, whether stored or not. Before falling back, a hit has
// done nothing but read identifiers and repeat the look-up's path registration, both of which the
// full path does again to the same effect. Each call reads its target identifier once, first.

/// The lower case of 'I' in the calling thread's culture, which String.ToLower uses for registry keys:
/// among ASCII letters the only one whose lower case differs between cultures (Turkish, Azeri).
char16_t lowerI() {
    return g_charToLower->callStatic<char16_t>(char16_t(u'I'));
}

/// Notes how the call's assembly name becomes a registry key: from ASCII names, keys of two cultures
/// differ only where the name has an 'I'. The culture matters only to a look-up that went through
/// the registry (see sameRegistryKey).
void planName(MemberPlan& plan, MonoString* assemblyName, const MemberCache::Watch& watch) {
    for (char16_t c : clr::chars(assemblyName)) {
        plan.asciiName &= c < 0x80;
        plan.capitalI |= c == u'I';
    }
    if (plan.capitalI && watch.consulted())
        plan.lowerI = lowerI();
}

/// Whether the registration the call would make again is under the key the look-up registered. Only a
/// look-up that went through the registry is asked: one that the runtime's search answered has loaded
/// its assembly, so no later request for that name reaches the registry in this domain, and the key
/// another culture would register there is never read.
bool sameRegistryKey(const MemberPlan& plan) {
    return !plan.registryDependent || (plan.asciiName && (!plan.capitalI || lowerI() == plan.lowerI));
}

/// Makes the path registration of the cached look-up again when the registry may no longer hold it,
/// as a fresh look-up would (a failure is swallowed, as the loader swallows it).
void registerAgain(const MemberPlan& plan, MonoString* assemblyName, MonoString* assemblyPath) {
    if (!plan.registers || (MemberCache::registrationHolds(plan) && sameRegistryKey(plan)))
        return;
    MemberCache::Watch watch;
    try {
        CompInfoAssemblyResolver::registerForLoad(assemblyName, assemblyPath);
    } catch (const clr::ManagedException&) {
        return;
    }
    MemberCache::registeredAgain(plan, watch);
}

/// Room for a call's key, made only for a call whose shape the cache serves. (An empty std::optional
/// would clear all of the key's room first, on every call.)
class KeyRoom {
public:
    KeyRoom() noexcept {}
    KeyRoom(const KeyRoom&) = delete;
    KeyRoom& operator=(const KeyRoom&) = delete;

    template <typename... Args>
    MemberKey& emplace(Args... args) noexcept {
        m_key = new (m_room) MemberKey(args...);
        return *m_key;
    }
    /// The key, or null when none was made.
    const MemberKey* get() const noexcept { return m_key; }

private:
    static_assert(std::is_trivially_destructible_v<MemberKey>);
    alignas(MemberKey) unsigned char m_room[sizeof(MemberKey)];
    MemberKey* m_key = nullptr;
};

/// The targets of a call's identifiers read under one hold of the identifier table: the call's own
/// and then the others it names (its arguments, or the value to set). When any of them is not live,
/// only the call's own target is read here (and fails as it always did); the others are then read where
/// the call reads them one by one, so a failure still reports what it reported before.
class CallTargets {
public:
    CallTargets(ObjectId own, const ObjectId* others, size_t n) {
        if (n <= DirectCall::kMaxArguments) {
            intptr_t values[1 + DirectCall::kMaxArguments];
            values[0] = own.m_ref;
            for (size_t i = 0; i < n; ++i)
                values[1 + i] = others[i].m_ref;
            if (ids::HandleTable::targets(values, n + 1, m_targets) == n + 1) {
                m_othersRead = true;
                return;
            }
        }
        m_targets[0] = own.target();
    }
    CallTargets(const CallTargets&) = delete;
    CallTargets& operator=(const CallTargets&) = delete;

    MonoObject* own() const noexcept { return m_targets[0]; }
    /// The others' targets when they were read here, else null.
    MonoObject* const* others() const noexcept { return m_othersRead ? m_targets + 1 : nullptr; }

private:
    MonoObject* m_targets[1 + DirectCall::kMaxArguments];
    bool m_othersRead = false;
};

/// The value to set: read with the call's target, or from its identifier now.
MonoObject* valueToSet(MonoObject* const* read, ObjectId* pParameter) {
    return read ? *read : pParameter->target();
}

MonoClass* classOrNull(MonoObject* obj) {
    return obj ? clr::classOf(obj) : nullptr;
}

/// The key of a method look-up: the names of the call and the type names of its n arguments.
void addMethodNames(MemberKey& key, MonoString* assemblyName, MonoString* assemblyPath, MonoString* typeName,
                    MonoString* methodName, MonoArray* parameterTypeNames, size_t n) {
    for (MonoString* name : {assemblyName, assemblyPath, typeName, methodName})
        key.add(name);
    for (size_t i = 1; i <= n; ++i)
        key.add(mono_array_get(parameterTypeNames, MonoString*, i));
}

void addMemberNames(MemberKey& key, MonoString* assemblyName, MonoString* assemblyPath, MonoString* typeName,
                    MonoString* memberName, MonoString* propertyTypeName) {
    for (MonoString* name : {assemblyName, assemblyPath, typeName, memberName})
        key.add(name);
    if (propertyTypeName)
        key.add(propertyTypeName);
}

/// The plan a look-up made under watch fills for a call on target (the identifier's target, or null).
/// From the key's second success on it is stored (see MemberCache::admit); before that, and without
/// a key, it serves the call alone, which then takes the direct call as a stored one would: what the
/// member gives is the same, for less than reflection costs.
class FreshPlan {
public:
    FreshPlan(const MemberKey* key, MonoString* assemblyName, MonoObject* target, const MemberCache::Watch& watch)
        : m_key(key), m_target(target) {
        if (key && MemberCache::admit(*key)) {
            m_stored = std::make_shared<MemberPlan>();
            m_plan = m_stored.get();
            planName(*m_plan, assemblyName, watch);
        }
    }
    FreshPlan(const FreshPlan&) = delete;
    FreshPlan& operator=(const FreshPlan&) = delete;

    MemberPlan& get() noexcept { return *m_plan; }
    /// What the agent's look-up of a UI control needs, for a direct call of a method or a getter.
    MemberPlan& withTarget() {
        if (!m_targetPlanned) {
            DirectCall::planTarget(*m_plan, m_target);
            m_targetPlanned = true;
        }
        return *m_plan;
    }
    /// Stores the plan with the look-up's type and member when the key was admitted.
    void store(const MemberCache::Watch& watch, MonoObject* type, MonoObject* member) {
        if (!m_stored)
            return;
        withTarget();
        MemberCache::store(*m_key, watch, m_stored, type, member);
    }

private:
    const MemberKey* m_key;
    MonoObject* m_target;
    bool m_targetPlanned = false;
    std::shared_ptr<MemberPlan> m_stored;
    MemberPlan m_once;
    MemberPlan* m_plan = &m_once;
};

/// The call of a method found, on the target of an instance call: on the control's thread when the
/// target belongs to one. Returns the result; *control receives the control found (or null).
MonoObject* callFound(MonoObject* self, int32_t invokeType, MonoObject* target, MonoObject* method, MonoArray* args,
                      MonoObject** control) {
    *control = nullptr;
    if (invokeType == kInvokeStatic) {
        void* callArgs[] = {nullptr, args};
        return methodInvoke().invokeVirtual(method, callArgs);
    }
    *control = controlOf(self, target);
    MonoObject* result;
    if (*control && invokeRequired(*control)) {
        MonoObject* call = clr::newDelegate(clr::bridgeClass("InvokeDelegate"), method, methodInvoke().get());
        result = handOver(*control, call, objects({target, reinterpret_cast<MonoObject*>(args)}));
    } else {
        void* callArgs[] = {target, args};
        result = methodInvoke().invokeVirtual(method, callArgs);
    }
    record(self, *control, result);
    return result;
}

/// Fills the result slot and the flagged outputs of a method call; value(i) is argument i after the call.
template <typename Value>
void writeBack(MonoObject* self, MonoObject* control, MonoArray* ids, MonoArray* parameterFlags, MonoObject* result,
               const Value& value) {
    const size_t slots = clr::length(ids);
    if (slots == 0)
        throwIndexOutOfRange();  // no slot for the result
    ObjectId* resultSlot = clr::at<ObjectId>(ids, 0);
    ObjectId::replace(resultSlot, result);
    // Flags past the end of the identifier array name no argument and are not read.
    const size_t flagged = std::min(clr::length(parameterFlags), slots);
    for (size_t i = 1; i < flagged; ++i) {
        if (!(*clr::at<int32_t>(parameterFlags, i) & kParamOutput))
            continue;
        MonoObject* output = value(i - 1);
        ObjectId* slot = clr::at<ObjectId>(ids, i);
        ObjectId::replace(slot, output);
        record(self, control, output);
    }
}

/// The key of an InvokeMethod call whose shape the cache serves: an identifier array with a result slot
/// and at most DirectCall::kMaxArguments arguments, their type names, and a target that is no proxy.
bool methodKey(KeyRoom& room, int32_t invokeType, MonoString* assemblyName, MonoString* assemblyPath,
               MonoString* typeName, MonoObject* target, MonoString* methodName, MonoArray* parameterTypeNames,
               MonoArray* ids) {
    const size_t slots = clr::length(ids);
    if (!ids || slots == 0 || slots - 1 > DirectCall::kMaxArguments || DirectCall::isProxy(target))
        return false;
    const size_t n = slots - 1;
    if (n > 0 && clr::length(parameterTypeNames) <= n)
        return false;
    MemberKey& key = room.emplace(MemberKey::Kind::Method, invokeType == kInvokeStatic, false, classOrNull(target),
                                  static_cast<uint32_t>(n));
    addMethodNames(key, assemblyName, assemblyPath, typeName, methodName, parameterTypeNames, n);
    return key.valid();
}

/// Calls the method that was found with the n argument objects (which then hold the values after the
/// call) and writes the result and the flagged outputs back: directly as the plan says, else through
/// the reflection object (method, or the one stored under key). False, having done nothing, when
/// neither serves.
bool callMethod(MonoObject* self, int32_t invokeType, MonoObject* target, const MemberPlan* plan, MonoObject* method,
                const MemberKey* key, MonoObject** args, size_t n, MonoArray* ids, MonoArray* parameterFlags) {
    MonoObject* result = nullptr;
    MonoObject* control = nullptr;
    const bool direct = plan && (invokeType == kInvokeStatic || DirectCall::noControl(*plan, self));
    if (!direct || !DirectCall::callMethod(*plan, invokeType == kInvokeStatic ? nullptr : target, args, n, &result)) {
        MonoObject* type = nullptr;
        if (!method && !(key && MemberCache::members(*key, &type, &method)))
            return false;
        MonoArray* argArray = n ? clr::newObjectArray(n) : nullptr;
        for (size_t i = 0; i < n; ++i)
            clr::setElement(argArray, i, args[i]);
        result = callFound(self, invokeType, target, method, argArray, &control);
        for (size_t i = 0; i < n; ++i)
            args[i] = clr::element(argArray, i);
    }
    writeBack(self, control, ids, parameterFlags, result, [&](size_t i) { return args[i]; });
    return true;
}

/// InvokeMethod through the cache; false when the call has to look its method up afresh.
bool invokeCachedMethod(MonoObject* self, int32_t invokeType, MonoString* assemblyName, MonoString* assemblyPath,
                        MonoObject* target, MonoObject* const* read, const MemberKey& key, MonoArray* ids,
                        MonoArray* parameterFlags) {
    MemberCache::PlanUse use;
    const MemberPlan* plan = MemberCache::find(key, use);
    if (!plan)
        return false;
    registerAgain(*plan, assemblyName, assemblyPath);
    const size_t n = clr::length(ids) - 1;
    MonoObject* args[DirectCall::kMaxArguments];
    if (read)
        std::copy(read, read + n, args);
    else if (n)
        ObjectId::targets(clr::at<ObjectId>(ids, 1), n, args);
    return callMethod(self, invokeType, target, plan, nullptr, &key, args, n, ids, parameterFlags);
}

/// InvokeMethod with a look-up of its own, stored under key (when given) if it succeeds; target is the
/// identifier's target, read once by the call.
void invokeMethodAfresh(MonoObject* self, int32_t invokeType, MonoString* assemblyName, MonoString* assemblyPath,
                        MonoString* typeName, ObjectId objectId, MonoObject* target, MonoString* methodName,
                        MonoArray* parameterTypeNames, MonoArray* parameterFlags, MonoArray** parameterIds,
                        const MemberKey* key) {
    MemberCache::Watch watch;
    MonoObject* type = DomainAgent::objectTypeOf(assemblyName, assemblyPath, typeName, target);
    if (!type)
        throw Refusals::typeNotFound(assemblyName, assemblyPath, typeName, objectId);
    MonoArray* ids = *parameterIds;
    if (!ids)
        clr::throwNullReference();
    const size_t slots = clr::length(ids);
    const size_t n = slots ? slots - 1 : 0;
    MonoArray* types = mono_array_new(mono_domain_get(), typeClass(), n);
    // The arguments as a direct call takes them; in an array for reflection past that many.
    const bool direct = n <= DirectCall::kMaxArguments;
    MonoObject* argv[DirectCall::kMaxArguments];
    MonoArray* args = direct ? nullptr : clr::newObjectArray(n);
    for (size_t i = 1; i <= n; ++i) {
        if (!parameterTypeNames)
            clr::throwNullReference();
        if (i >= clr::length(parameterTypeNames))
            throwIndexOutOfRange();
        MonoObject* arg = clr::at<ObjectId>(ids, i)->target();
        if (direct)
            argv[i - 1] = arg;
        else
            clr::setElement(args, i - 1, arg);
        auto name = mono_array_get(parameterTypeNames, MonoString*, i);
        MonoObject* parameterType = name ? typeByName(name) : nullptr;
        if (!parameterType)
            Refusals::parameterTypeNotFound(i, name);
        mono_array_setref(types, i - 1, parameterType);
    }
    MonoObject* method =
        MemberAccess::lookupMethodInfo(type, methodName, types, invokeType == kInvokeStatic ? staticMethod : instanceMethod);
    if (!method)
        throw Refusals::methodNotFound(type, methodName, types, invokeType);

    if (!direct) {
        MonoObject* control = nullptr;
        MonoObject* result = callFound(self, invokeType, target, method, args, &control);
        writeBack(self, control, ids, parameterFlags, result, [&](size_t i) { return clr::element(args, i); });
        return;
    }
    FreshPlan plan(key, assemblyName, target, watch);
    DirectCall::planMethod(plan.withTarget(), method, target);
    plan.store(watch, type, method);
    callMethod(self, invokeType, target, &plan.get(), method, nullptr, argv, n, ids, parameterFlags);
}

/// InvokeProperty once the type, the property type and (for an instance access) the property are found.
void accessFoundProperty(MonoObject* self, int32_t invokeType, MonoObject* type, MonoObject* property,
                         MonoObject* target, MonoString* propertyName, MonoBoolean getProperty, ObjectId* pParameter,
                         MonoObject* const* read) {
    if (invokeType == kInvokeStatic) {
        // Static properties are found by name alone; the type only has to resolve.
        if (getProperty) {
            MonoObject* value = invokeMember(type, propertyName, staticGetProperty, nullptr);
            ObjectId::replace(pParameter, value);
        } else {
            invokeMember(type, propertyName, staticSetProperty, objects({valueToSet(read, pParameter)}));
        }
        return;
    }
    MonoObject* control = controlOf(self, target);
    const bool handed = control && invokeRequired(control);
    if (getProperty) {
        MonoObject* value;
        if (handed) {
            MonoObject* call = clr::newDelegate(clr::bridgeClass("GetValueDelegate"), property, propertyGetValue().get());
            value = handOver(control, call, objects({target, nullptr}));
        } else {
            void* args[] = {target, nullptr};
            value = propertyGetValue().invokeVirtual(property, args);
        }
        // A property read does not dispose what the slot held.
        *pParameter = ObjectId::allocate(value);
        record(self, control, value);
    } else {
        MonoObject* value = valueToSet(read, pParameter);
        if (handed) {
            MonoObject* call = clr::newDelegate(clr::bridgeClass("SetValueDelegate"), property, propertySetValue().get());
            handOver(control, call, objects({target, value, nullptr}));
        } else {
            void* args[] = {target, value, nullptr};
            propertySetValue().invokeVirtual(property, args);
        }
    }
}

bool propertyKey(KeyRoom& room, int32_t invokeType, MonoString* assemblyName, MonoString* assemblyPath,
                 MonoString* typeName, MonoObject* target, MonoString* propertyName, MonoString* propertyTypeName,
                 MonoBoolean getProperty) {
    if (!propertyTypeName || DirectCall::isProxy(target))
        return false;
    MemberKey& key = room.emplace(MemberKey::Kind::Property, invokeType == kInvokeStatic, getProperty != 0,
                                  classOrNull(target), uint32_t{0});
    addMemberNames(key, assemblyName, assemblyPath, typeName, propertyName, propertyTypeName);
    return true;
}

/// InvokeProperty with what was found: the plan's direct read where it serves, else the reflection
/// objects (type and property, or those stored under key). False, having done nothing, when neither serves.
bool accessProperty(MonoObject* self, int32_t invokeType, MonoObject* target, const MemberPlan* plan, MonoObject* type,
                    MonoObject* property, const MemberKey* key, MonoString* propertyName, MonoBoolean getProperty,
                    ObjectId* pParameter, MonoObject* const* read) {
    if (invokeType != kInvokeStatic && getProperty && plan && plan->call == MemberPlan::Call::Getter &&
        DirectCall::noControl(*plan, self)) {
        *pParameter = ObjectId::allocate(DirectCall::callGetter(*plan, target));
        return true;
    }
    if (!property && !(key && MemberCache::members(*key, &type, &property)))
        return false;
    accessFoundProperty(self, invokeType, type, property, target, propertyName, getProperty, pParameter, read);
    return true;
}

bool accessCachedProperty(MonoObject* self, int32_t invokeType, MonoString* assemblyName, MonoString* assemblyPath,
                          MonoObject* target, const MemberKey& key, MonoString* propertyName, MonoBoolean getProperty,
                          ObjectId* pParameter, MonoObject* const* read) {
    MemberCache::PlanUse use;
    const MemberPlan* plan = MemberCache::find(key, use);
    if (!plan)
        return false;
    registerAgain(*plan, assemblyName, assemblyPath);
    return accessProperty(self, invokeType, target, plan, nullptr, nullptr, &key, propertyName, getProperty,
                          pParameter, read);
}

void accessPropertyAfresh(MonoObject* self, int32_t invokeType, MonoString* assemblyName, MonoString* assemblyPath,
                          MonoString* typeName, ObjectId objectId, MonoString* propertyName,
                          MonoString* propertyTypeName, MonoBoolean getProperty, ObjectId* pParameter,
                          MonoObject* target, const MemberKey* key) {
    MemberCache::Watch watch;
    MonoObject* type = DomainAgent::objectTypeOf(assemblyName, assemblyPath, typeName, target);
    if (!type)
        throw Refusals::typeNotFound(assemblyName, assemblyPath, typeName, objectId);
    MonoObject* propertyType = typeByName(propertyTypeName);
    if (!propertyType)
        throw Refusals::propertyTypeNotFound(propertyName, propertyTypeName);
    if (invokeType == kInvokeStatic && propertyName && mono_string_length(propertyName) == 0)
        Refusals::emptyMemberName("property");
    // A static access stores the property type as its member: the property itself is found by name
    // at every call.
    MonoObject* property = propertyType;
    if (invokeType != kInvokeStatic) {
        MonoArray* noIndex = mono_array_new(mono_domain_get(), typeClass(), 0);
        property = MemberAccess::lookupPropertyInfo(type, propertyName, propertyType, noIndex,
                                                    getProperty ? instanceGetProperty : instanceSetProperty);
        if (!property)
            throw Refusals::propertyNotFound(type, propertyName, propertyType);
    }
    FreshPlan plan(key, assemblyName, target, watch);
    if (invokeType != kInvokeStatic && getProperty)
        DirectCall::planGetter(plan.withTarget(), property, target);
    plan.store(watch, type, property);
    accessProperty(self, invokeType, target, &plan.get(), type, property, nullptr, propertyName, getProperty,
                   pParameter, nullptr);
}

/// GetSetField once the type and the field are found.
void accessFoundField(int32_t invokeType, MonoObject* type, MonoObject* field, MonoObject* target,
                      MonoString* fieldName, MonoBoolean getField, ObjectId* pParameter, MonoObject* const* read) {
    if (invokeType == kInvokeStatic) {
        if (getField)
            *pParameter = ObjectId::allocate(invokeMember(type, fieldName, staticGetField, nullptr));
        else
            invokeMember(type, fieldName, staticSetField, objects({valueToSet(read, pParameter)}));
        return;
    }
    if (getField) {
        void* args[] = {target};
        *pParameter = ObjectId::allocate(g_fieldGetValue->invokeVirtual(field, args));
    } else {
        void* args[] = {target, valueToSet(read, pParameter)};
        g_fieldSetValue->invokeVirtual(field, args);
    }
}

bool fieldKey(KeyRoom& room, int32_t invokeType, MonoString* assemblyName, MonoString* assemblyPath,
              MonoString* typeName, MonoObject* target, MonoString* fieldName, MonoBoolean getField) {
    if (DirectCall::isProxy(target))
        return false;
    MemberKey& key = room.emplace(MemberKey::Kind::Field, invokeType == kInvokeStatic, getField != 0,
                                  classOrNull(target), uint32_t{0});
    addMemberNames(key, assemblyName, assemblyPath, typeName, fieldName, nullptr);
    return true;
}

/// GetSetField with what was found, as accessProperty does it for properties.
bool accessField(int32_t invokeType, MonoObject* target, const MemberPlan* plan, MonoObject* type, MonoObject* field,
                 const MemberKey* key, MonoString* fieldName, MonoBoolean getField, ObjectId* pParameter,
                 MonoObject* const* read) {
    if (invokeType != kInvokeStatic && getField && plan && plan->call == MemberPlan::Call::Field) {
        *pParameter = ObjectId::allocate(DirectCall::readField(*plan, target));
        return true;
    }
    if (!field && !(key && MemberCache::members(*key, &type, &field)))
        return false;
    accessFoundField(invokeType, type, field, target, fieldName, getField, pParameter, read);
    return true;
}

bool accessCachedField(int32_t invokeType, MonoString* assemblyName, MonoString* assemblyPath, MonoObject* target,
                       const MemberKey& key, MonoString* fieldName, MonoBoolean getField, ObjectId* pParameter,
                       MonoObject* const* read) {
    MemberCache::PlanUse use;
    const MemberPlan* plan = MemberCache::find(key, use);
    if (!plan)
        return false;
    registerAgain(*plan, assemblyName, assemblyPath);
    return accessField(invokeType, target, plan, nullptr, nullptr, &key, fieldName, getField, pParameter, read);
}

void accessFieldAfresh(int32_t invokeType, MonoString* assemblyName, MonoString* assemblyPath, MonoString* typeName,
                       ObjectId objectId, MonoString* fieldName, MonoBoolean getField, ObjectId* pParameter,
                       MonoObject* target, const MemberKey* key) {
    MemberCache::Watch watch;
    MonoObject* type = DomainAgent::objectTypeOf(assemblyName, assemblyPath, typeName, target);
    if (!type)
        throw Refusals::typeNotFound(assemblyName, assemblyPath, typeName, objectId);
    MonoObject* field = g_typeGetField->call<MonoObject*>(type, fieldName);
    if (!field)
        throw Refusals::fieldNotFound(type, fieldName);
    FreshPlan plan(key, assemblyName, target, watch);
    if (invokeType != kInvokeStatic && getField)
        DirectCall::planField(plan.get(), field, target);
    plan.store(watch, type, field);
    accessField(invokeType, target, &plan.get(), type, field, nullptr, fieldName, getField, pParameter, nullptr);
}
}  // namespace

void MemberAccess::invokeMethod(MonoObject* self, int32_t invokeType, MonoString* assemblyName,
                                MonoString* assemblyPath, MonoString* typeName, ObjectId objectId,
                                MonoString* methodName, MonoArray* parameterTypeNames, MonoArray* parameterFlags,
                                MonoArray** parameterIds) {
    auto message = [&] { return memberText("Error calling method ", typeName, methodName, invokeType, objectId); };
    errors::wrapFailures(
        [&] {
            // The target is read once, first (a stale identifier fails here), for the key and the call,
            // with the arguments' when they are all live.
            MonoArray* ids = *parameterIds;
            const size_t slots = clr::length(ids);
            const CallTargets targets(objectId, slots > 1 ? clr::at<ObjectId>(ids, 1) : nullptr, slots ? slots - 1 : 0);
            MonoObject* target = targets.own();
            KeyRoom key;
            if (methodKey(key, invokeType, assemblyName, assemblyPath, typeName, target, methodName,
                          parameterTypeNames, ids) &&
                invokeCachedMethod(self, invokeType, assemblyName, assemblyPath, target, targets.others(), *key.get(),
                                   ids, parameterFlags))
                return;
            invokeMethodAfresh(self, invokeType, assemblyName, assemblyPath, typeName, objectId, target, methodName,
                               parameterTypeNames, parameterFlags, parameterIds, key.get());
        },
        message);
}

void MemberAccess::invokeProperty(MonoObject* self, int32_t invokeType, MonoString* assemblyName,
                                  MonoString* assemblyPath, MonoString* typeName, ObjectId objectId,
                                  MonoString* propertyName, MonoString* propertyTypeName, MonoBoolean getProperty,
                                  ObjectId* pParameter) {
    auto message = [&] {
        return memberText("Error accessing property ", typeName, propertyName, invokeType, objectId);
    };
    errors::wrapFailures(
        [&] {
            // A value to set is read with the target when both are live.
            const CallTargets targets(objectId, pParameter, getProperty ? 0 : 1);
            MonoObject* target = targets.own();
            KeyRoom key;
            if (propertyKey(key, invokeType, assemblyName, assemblyPath, typeName, target, propertyName,
                            propertyTypeName, getProperty) &&
                accessCachedProperty(self, invokeType, assemblyName, assemblyPath, target, *key.get(), propertyName,
                                     getProperty, pParameter, targets.others()))
                return;
            accessPropertyAfresh(self, invokeType, assemblyName, assemblyPath, typeName, objectId, propertyName,
                                 propertyTypeName, getProperty, pParameter, target, key.get());
        },
        message);
}

void MemberAccess::getSetField(MonoObject* self, int32_t invokeType, MonoString* assemblyName, MonoString* assemblyPath,
                               MonoString* typeName, ObjectId objectId, MonoString* fieldName, MonoBoolean getField,
                               ObjectId* pParameter) {
    (void)self;  // fields are never read or written on a control's thread
    auto message = [&] { return memberText("Error accessing field ", typeName, fieldName, invokeType, objectId); };
    errors::wrapFailures(
        [&] {
            const CallTargets targets(objectId, pParameter, getField ? 0 : 1);
            MonoObject* target = targets.own();
            KeyRoom key;
            if (fieldKey(key, invokeType, assemblyName, assemblyPath, typeName, target, fieldName, getField) &&
                accessCachedField(invokeType, assemblyName, assemblyPath, target, *key.get(), fieldName, getField,
                                  pParameter, targets.others()))
                return;
            accessFieldAfresh(invokeType, assemblyName, assemblyPath, typeName, objectId, fieldName, getField,
                              pParameter, target, key.get());
        },
        message);
}

}  // namespace broker
