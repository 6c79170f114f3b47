// MemberAccess: methods, properties and fields by name, handed to a UI control's thread when the
// target belongs to one, with every non-DNError failure wrapped (code Wrapped); look-ups answered by the
// member cache where it has them.
#include "broker/MemberAccess.h"
#include "broker/FilledArguments.h"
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
#include "broker/MemberCall.h"
#include "broker/MethodSelection.h"
#include "broker/MemberKey.h"
#include "broker/PreparedPlan.h"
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
const clr::Bound<clr::Method> g_typeGetProperties{[] {
    return clr::Method(g_typeClass, "GetProperties(System.Reflection.BindingFlags)");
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

/// The UI control of a target: itself when it is a local ISynchronizeInvoke, else what the domain's
/// table holds for it (the table refuses a null target).
MonoObject* controlOf(MonoObject* agent, MonoObject* target) {
    if (target && !DirectCall::isProxy(target) && isSynchronizeInvoke(target))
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

/// The text a failure of the call is wrapped with: the member, and the target of an instance call.
std::string memberText(const char* format, const MemberCall& call) {
    std::string text = std::string(format) + (call.typeName ? errors::nameInText(call.typeName) : std::string("?")) +
                       "." + errors::nameInText(call.memberName);
    if (!call.isStatic())
        text += " of " + call.objectId.textInMessage();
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

MonoObject* MemberAccess::lookupPropertyByName(MonoObject* type, MonoString* propertyName, int32_t flags) {
    return withBaseInterfaces(type, [&](MonoObject* candidate) -> MonoObject* {
        void* args[] = {&flags};
        auto all = reinterpret_cast<MonoArray*>(g_typeGetProperties->invokeVirtual(candidate, args));
        MonoObject* found = nullptr;
        size_t count = 0;
        std::string types;
        for (size_t i = 0; i < clr::length(all); ++i) {
            MonoObject* property = clr::element(all, i);
            if (clr::chars(clr::reflect::name(property)) != clr::chars(propertyName) ||
                clr::length(clr::reflect::indexParameters(property)))
                continue;
            types += (count++ ? ", " : "") + errors::nameInText(clr::reflect::fullName(clr::reflect::propertyType(property)));
            found = property;
        }
        if (count > 1)
            throw clr::ManagedException(clr::newPlatformException(
                "System.Reflection", "AmbiguousMatchException",
                errors::nameInText(clr::reflect::fullName(candidate)) + " has more than one public property " +
                    errors::nameInText(propertyName) + " without index parameters (of types " + types +
                    "): give the property type name."));
        return found;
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

/// A key for a call on a target that is no proxy: its kind, binding, target class and arity, then the
/// names every call has.
MemberKey& keyOf(KeyRoom& room, const MemberCall& call, MemberKey::Kind kind, bool read, size_t arity) {
    MemberKey& key = room.emplace(kind, call.isStatic(), read, classOrNull(call.target), static_cast<uint32_t>(arity));
    for (MonoString* name : {call.assemblyName, call.assemblyPath, call.typeName, call.memberName})
        key.add(name);
    return key;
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

/// The type and member a call runs: those its look-up found, or those stored under its key, fetched only
/// when the direct call does not serve.
class Found {
public:
    Found(MonoObject* type, MonoObject* member) noexcept : m_type(type), m_member(member) {}
    explicit Found(const MemberKey& key) noexcept : m_key(&key) {}

    /// False when neither the look-up nor the cache has them (the stored objects went).
    bool fetch() { return m_member || (m_key && MemberCache::members(*m_key, &m_type, &m_member)); }
    MonoObject* type() const noexcept { return m_type; }
    MonoObject* member() const noexcept { return m_member; }

private:
    MonoObject* m_type = nullptr;
    MonoObject* m_member = nullptr;
    const MemberKey* m_key = nullptr;
};

// One pipeline for the three kinds of member. Each call first asks the member cache for the answer of
// its look-up (the key holds every input of the look-up); a hit calls the member directly where
// reflection would do nothing more, else through the cached reflection objects. A miss, or a hit whose
// stored objects have gone, takes the full path: the type, the kind's look-up, the plan of the direct
// call, the answer stored when the look-up succeeded (from the key's second success on), the call as
// planned, whether stored or not. Before falling back, a hit has done nothing but read identifiers and
// repeat the look-up's path registration, both of which the full path does again to the same effect.
//
// A kind (MethodOp, PropertyOp, FieldOp) gives what it adds to the call:
//   bool key(const MemberCall&, KeyRoom&)                  the key, when the cache serves the call's shape
//   void prepareCached(const MemberPlan&)                  reads what a cached call needs (its arguments)
//   Found lookUp(const MemberCall&, MonoObject* type)      its member on the type, or a refusal
//   bool plans() const                                     whether the call takes a plan (and a store)
//   void plan(FreshPlan&, const MemberCall&, const Found&) the direct call
//   bool run(const MemberCall&, const MemberPlan*, Found&) the call and its write-back; false, having
//                                                          done nothing, when nothing serves
template <typename Op>
bool runCached(const MemberCall& call, Op& op, const MemberKey& key) {
    MemberCache::PlanUse use;
    std::shared_ptr<const MemberPlan> shared;
    const MemberPlan* plan = MemberCache::find(key, use, call.prepared ? &shared : nullptr);
    if (!plan)
        return false;
    if constexpr (Op::kPrepared) {
        if (call.prepared)
            call.prepared->keep(std::move(shared), classOrNull(call.target), op.arity());
    }
    registerAgain(*plan, call.assemblyName, call.assemblyPath);
    op.prepareCached(*plan);
    Found found(key);
    return op.run(call, plan, found);
}

/// A prepared call with the plan its last cached call kept, as runCached runs a hit but without a key:
/// false, having done nothing but read identifiers and register the path again, when the plan does not
/// serve this call or its direct call declines (the keyed path then runs).
template <typename Op>
bool runPrepared(const MemberCall& call, Op& op) {
    if constexpr (Op::kPrepared) {
        if (!call.prepared)
            return false;
        const MemberPlan* plan = call.prepared->get(classOrNull(call.target), op.arity());
        if (!plan)
            return false;
        registerAgain(*plan, call.assemblyName, call.assemblyPath);
        op.prepareCached(*plan);
        Found none(nullptr, nullptr);
        return op.run(call, plan, none);
    }
    return false;
}

template <typename Op>
void runMember(const MemberCall& call, Op& op) {
    KeyRoom key;
    if (runPrepared(call, op) || (op.key(call, key) && runCached(call, op, *key.get())))
        return;
    MemberCache::Watch watch;
    MonoObject* type = DomainAgent::objectTypeOf(call.assemblyName, call.assemblyPath, call.typeName, call.target);
    if (!type)
        throw Refusals::typeNotFound(call.assemblyName, call.assemblyPath, call.typeName, call.objectId);
    Found found = op.lookUp(call, type);
    if (!op.plans()) {
        op.run(call, nullptr, found);
        return;
    }
    FreshPlan plan(key.get(), call.assemblyName, call.target, watch);
    op.plan(plan, call, found);
    plan.store(watch, found.type(), found.member());
    op.run(call, &plan.get(), found);
}

/// The call of a method found, on the target of an instance call: on the control's thread when the
/// target belongs to one. Returns the result; *control receives the control found (or null).
MonoObject* callFound(const MemberCall& call, MonoObject* method, MonoArray* args, MonoObject** control) {
    *control = nullptr;
    if (call.isStatic()) {
        void* callArgs[] = {nullptr, args};
        return methodInvoke().invokeVirtual(method, callArgs);
    }
    *control = controlOf(call.agent, call.target);
    MonoObject* result;
    if (*control && invokeRequired(*control)) {
        MonoObject* handed = clr::newDelegate(clr::bridgeClass("InvokeDelegate"), method, methodInvoke().get());
        result = handOver(*control, handed, objects({call.target, reinterpret_cast<MonoObject*>(args)}));
    } else {
        void* callArgs[] = {call.target, args};
        result = methodInvoke().invokeVirtual(method, callArgs);
    }
    record(call.agent, *control, result);
    return result;
}

/// InvokeMethod: the arguments are the identifiers after the result slot, their types named by the
/// parameter type names of the same index.
class MethodOp {
public:
    /// Prepared calls keep their plan (runPrepared); properties and fields ask the cache every time.
    static constexpr bool kPrepared = true;

    /// nulls: bit i - 1 set when argument i is the null literal, whose type name is then not read.
    MethodOp(MonoArray* parameterTypeNames, MonoArray* parameterFlags, MonoArray* ids, MonoObject* const* read,
             uint64_t nulls) noexcept
        : m_typeNames(parameterTypeNames), m_flags(parameterFlags), m_ids(ids), m_read(read), m_nulls(nulls) {}

    /// The key of a call whose shape the cache serves: an identifier array with a result slot and at most
    /// DirectCall::kMaxArguments arguments, their type names, and a target that is no proxy.
    bool key(const MemberCall& call, KeyRoom& room) const {
        const size_t slots = clr::length(m_ids);
        if (!m_ids || slots == 0 || slots - 1 > DirectCall::kMaxArguments || DirectCall::isProxy(call.target))
            return false;
        const size_t n = slots - 1;
        if (n > 0 && clr::length(m_typeNames) <= n)
            return false;
        MemberKey& key = keyOf(room, call, MemberKey::Kind::Method, false, n);
        for (size_t i = 1; i <= n; ++i) {
            if (isNullLiteral(i))
                key.addNullLiteral();
            else
                key.add(mono_array_get(m_typeNames, MonoString*, i));
        }
        return key.valid();
    }

    /// The number of arguments, as the key counts them (the slots after the result's).
    size_t arity() const noexcept {
        const size_t slots = clr::length(m_ids);
        return m_ids && slots ? slots - 1 : SIZE_MAX;
    }

    void prepareCached(const MemberPlan& plan) {
        m_fill = plan.fill;
        m_n = clr::length(m_ids) - 1;
        if (m_read)
            std::copy(m_read, m_read + m_n, m_argv);
        else if (m_n)
            ObjectId::targets(clr::at<ObjectId>(m_ids, 1), m_n, m_argv);
    }

    /// Reads each argument's identifier and resolves its type name, in index order, then finds the method.
    Found lookUp(const MemberCall& call, MonoObject* type) {
        if (!m_ids)
            clr::throwNullReference();
        const size_t slots = clr::length(m_ids);
        m_n = slots ? slots - 1 : 0;
        MonoArray* types = mono_array_new(mono_domain_get(), typeClass(), m_n);
        // The arguments as a direct call takes them; in an array for reflection past that many.
        m_direct = m_n <= DirectCall::kMaxArguments;
        if (!m_direct)
            m_argArray = clr::newObjectArray(m_n);
        for (size_t i = 1; i <= m_n; ++i) {
            if (!m_typeNames)
                clr::throwNullReference();
            if (i >= clr::length(m_typeNames))
                throwIndexOutOfRange();
            MonoObject* arg = m_read ? m_read[i - 1] : clr::at<ObjectId>(m_ids, i)->target();
            if (m_direct)
                m_argv[i - 1] = arg;
            else
                clr::setElement(m_argArray, i - 1, arg);
            // The null literal goes to the selection as a null type, which takes any type null converts to.
            if (isNullLiteral(i))
                continue;
            auto name = mono_array_get(m_typeNames, MonoString*, i);
            MonoObject* parameterType = name ? typeByName(name) : nullptr;
            if (!parameterType)
                Refusals::parameterTypeNotFound(i, name);
            mono_array_setref(types, i - 1, parameterType);
        }
        Selection selected =
            MethodSelection::select(type, call.memberName, types, call.isStatic() ? staticMethod : instanceMethod);
        if (!selected.method)
            throw Refusals::methodNotFound(type, call.memberName, types, call.invokeType);
        m_fill = selected.fill;
        return Found(type, selected.method);
    }

    bool plans() const noexcept { return m_direct; }

    /// A call that fills parameters goes through reflection: the plan only says how to fill them.
    void plan(FreshPlan& plan, const MemberCall& call, const Found& found) const {
        plan.get().fill = m_fill;
        if (m_fill.kind == ArgumentFill::Kind::None)
            DirectCall::planMethod(plan.withTarget(), found.member(), call.target);
    }

    /// Calls the method with the arguments (which then hold the values after the call) and writes the
    /// result and the flagged outputs back: directly as the plan says, else through the reflection object.
    bool run(const MemberCall& call, const MemberPlan* plan, Found& found) {
        if (m_fill.kind != ArgumentFill::Kind::None) {
            if (!found.fetch())
                return false;
            runFilled(call, found.member());
            return true;
        }
        if (!m_direct) {
            MonoObject* control = nullptr;
            MonoObject* result = callFound(call, found.member(), m_argArray, &control);
            writeBack(call, control, result, [&](size_t i) { return clr::element(m_argArray, i); });
            return true;
        }
        MonoObject* result = nullptr;
        MonoObject* control = nullptr;
        const bool direct = plan && (call.isStatic() || DirectCall::noControl(*plan, call.agent));
        if (!direct || !DirectCall::callMethod(*plan, call.isStatic() ? nullptr : call.target, m_argv, m_n, &result)) {
            if (!found.fetch())
                return false;
            MonoArray* argArray = m_n ? clr::newObjectArray(m_n) : nullptr;
            for (size_t i = 0; i < m_n; ++i)
                clr::setElement(argArray, i, m_argv[i]);
            result = callFound(call, found.member(), argArray, &control);
            for (size_t i = 0; i < m_n; ++i)
                m_argv[i] = clr::element(argArray, i);
        }
        writeBack(call, control, result, [&](size_t i) { return m_argv[i]; });
        return true;
    }

private:
    MonoObject* argument(size_t i) const noexcept { return m_direct ? m_argv[i] : clr::element(m_argArray, i); }
    bool isNullLiteral(size_t slot) const noexcept { return broker::isNullLiteral(m_nulls, slot); }

    /// The call with the method's parameters filled: the remaining optional ones by Type.Missing, which
    /// reflection replaces with their defaults, or the trailing arguments packed into the params array.
    void runFilled(const MemberCall& call, MonoObject* method) {
        const FilledArguments filled(m_fill, m_n, [&](size_t i) { return argument(i); });
        MonoObject* control = nullptr;
        MonoObject* result = callFound(call, method, filled.list(), &control);
        writeBack(call, control, result, [&](size_t i) { return filled.after(i); });
    }

    /// Fills the result slot and the flagged outputs; value(i) is argument i after the call.
    template <typename Value>
    void writeBack(const MemberCall& call, MonoObject* control, MonoObject* result, const Value& value) const {
        const size_t slots = clr::length(m_ids);
        if (slots == 0)
            throwIndexOutOfRange();  // no slot for the result
        ObjectId::replace(clr::at<ObjectId>(m_ids, 0), result);
        // Flags past the end of the identifier array name no argument and are not read.
        const size_t flagged = std::min(clr::length(m_flags), slots);
        for (size_t i = 1; i < flagged; ++i) {
            if (!(*clr::at<int32_t>(m_flags, i) & kParamOutput))
                continue;
            MonoObject* output = value(i - 1);
            ObjectId::replace(clr::at<ObjectId>(m_ids, i), output);
            record(call.agent, control, output);
        }
    }

    MonoArray* m_typeNames;
    MonoArray* m_flags;
    MonoArray* m_ids;
    MonoObject* const* m_read;
    uint64_t m_nulls;
    size_t m_n = 0;
    bool m_direct = true;
    MonoObject* m_argv[DirectCall::kMaxArguments];
    MonoArray* m_argArray = nullptr;
    ArgumentFill m_fill;
};

/// InvokeProperty: a read into *pParameter, or a write of its target.
class PropertyOp {
public:
    static constexpr bool kPrepared = false;

    PropertyOp(MonoString* propertyTypeName, bool get, ObjectId* pParameter, MonoObject* const* read) noexcept
        : m_typeName(propertyTypeName), m_get(get), m_parameter(pParameter), m_read(read) {}

    bool key(const MemberCall& call, KeyRoom& room) const {
        if (DirectCall::isProxy(call.target))
            return false;
        keyOf(room, call, MemberKey::Kind::Property, m_get, 0).add(m_typeName);
        return true;
    }

    void prepareCached(const MemberPlan&) noexcept {}

    /// A static access stores the property type (or, without one, the type) as its member: the property
    /// itself is found by name at every call. Without a type name the property is found by its name.
    Found lookUp(const MemberCall& call, MonoObject* type) {
        // A value to set is read from its identifier where the call sets it.
        m_read = nullptr;
        if (!m_typeName)
            return byName(call, type);
        MonoObject* propertyType = typeByName(m_typeName);
        if (!propertyType)
            throw Refusals::propertyTypeNotFound(call.memberName, m_typeName);
        if (call.isStatic() && call.memberName && mono_string_length(call.memberName) == 0)
            Refusals::emptyMemberName("property");
        if (call.isStatic())
            return Found(type, propertyType);
        MonoArray* noIndex = mono_array_new(mono_domain_get(), typeClass(), 0);
        MonoObject* property = MemberAccess::lookupPropertyInfo(type, call.memberName, propertyType, noIndex,
                                                                m_get ? instanceGetProperty : instanceSetProperty);
        if (!property)
            throw Refusals::propertyNotFound(type, call.memberName, propertyType);
        return Found(type, property);
    }

    bool plans() const noexcept { return true; }

    void plan(FreshPlan& plan, const MemberCall& call, const Found& found) const {
        if (!call.isStatic() && m_get)
            DirectCall::planGetter(plan.withTarget(), found.member(), call.target);
    }

    /// The plan's direct read where it serves, else the reflection objects.
    bool run(const MemberCall& call, const MemberPlan* plan, Found& found) const {
        if (!call.isStatic() && m_get && plan && plan->call == MemberPlan::Call::Getter &&
            DirectCall::noControl(*plan, call.agent)) {
            *m_parameter = ObjectId::allocate(DirectCall::callGetter(*plan, call.target));
            return true;
        }
        if (!found.fetch())
            return false;
        if (call.isStatic())
            accessStatic(call, found.type());
        else
            accessInstance(call, found.member());
        return true;
    }

private:
    Found byName(const MemberCall& call, MonoObject* type) const {
        if (call.isStatic() && call.memberName && mono_string_length(call.memberName) == 0)
            Refusals::emptyMemberName("property");
        MonoObject* property =
            MemberAccess::lookupPropertyByName(type, call.memberName, call.isStatic() ? kStaticPublic : kInstancePublic);
        if (call.isStatic())
            return Found(type, property ? property : type);
        if (!property)
            throw Refusals::propertyNotFound(type, call.memberName, nullptr);
        return Found(type, property);
    }

    /// Static properties are found by name alone; the type only has to resolve.
    void accessStatic(const MemberCall& call, MonoObject* type) const {
        if (m_get)
            ObjectId::replace(m_parameter, invokeMember(type, call.memberName, staticGetProperty, nullptr));
        else
            invokeMember(type, call.memberName, staticSetProperty, objects({valueToSet(m_read, m_parameter)}));
    }

    /// On the control's thread when the target belongs to one.
    void accessInstance(const MemberCall& call, MonoObject* property) const {
        MonoObject* control = controlOf(call.agent, call.target);
        const bool handed = control && invokeRequired(control);
        if (m_get) {
            MonoObject* value;
            if (handed) {
                MonoObject* read =
                    clr::newDelegate(clr::bridgeClass("GetValueDelegate"), property, propertyGetValue().get());
                value = handOver(control, read, objects({call.target, nullptr}));
            } else {
                void* args[] = {call.target, nullptr};
                value = propertyGetValue().invokeVirtual(property, args);
            }
            // A property read does not dispose what the slot held.
            *m_parameter = ObjectId::allocate(value);
            record(call.agent, control, value);
            return;
        }
        MonoObject* value = valueToSet(m_read, m_parameter);
        if (handed) {
            MonoObject* write =
                clr::newDelegate(clr::bridgeClass("SetValueDelegate"), property, propertySetValue().get());
            handOver(control, write, objects({call.target, value, nullptr}));
        } else {
            void* args[] = {call.target, value, nullptr};
            propertySetValue().invokeVirtual(property, args);
        }
    }

    MonoString* m_typeName;
    bool m_get;
    ObjectId* m_parameter;
    MonoObject* const* m_read;
};

/// GetSetField: a read into *pParameter, or a write of its target. Fields are never read or written on a
/// control's thread.
class FieldOp {
public:
    static constexpr bool kPrepared = false;

    FieldOp(bool get, ObjectId* pParameter, MonoObject* const* read) noexcept
        : m_get(get), m_parameter(pParameter), m_read(read) {}

    bool key(const MemberCall& call, KeyRoom& room) const {
        if (DirectCall::isProxy(call.target))
            return false;
        keyOf(room, call, MemberKey::Kind::Field, m_get, 0);
        return true;
    }

    void prepareCached(const MemberPlan&) noexcept {}

    Found lookUp(const MemberCall& call, MonoObject* type) {
        m_read = nullptr;
        MonoObject* field = g_typeGetField->call<MonoObject*>(type, call.memberName);
        if (!field)
            throw Refusals::fieldNotFound(type, call.memberName);
        return Found(type, field);
    }

    bool plans() const noexcept { return true; }

    void plan(FreshPlan& plan, const MemberCall& call, const Found& found) const {
        if (!call.isStatic() && m_get)
            DirectCall::planField(plan.get(), found.member(), call.target);
    }

    bool run(const MemberCall& call, const MemberPlan* plan, Found& found) const {
        if (!call.isStatic() && m_get && plan && plan->call == MemberPlan::Call::Field) {
            *m_parameter = ObjectId::allocate(DirectCall::readField(*plan, call.target));
            return true;
        }
        if (!found.fetch())
            return false;
        if (call.isStatic()) {
            if (m_get)
                *m_parameter = ObjectId::allocate(invokeMember(found.type(), call.memberName, staticGetField, nullptr));
            else
                invokeMember(found.type(), call.memberName, staticSetField, objects({valueToSet(m_read, m_parameter)}));
        } else if (m_get) {
            void* args[] = {call.target};
            *m_parameter = ObjectId::allocate(g_fieldGetValue->invokeVirtual(found.member(), args));
        } else {
            void* args[] = {call.target, valueToSet(m_read, m_parameter)};
            g_fieldSetValue->invokeVirtual(found.member(), args);
        }
        return true;
    }

private:
    bool m_get;
    ObjectId* m_parameter;
    MonoObject* const* m_read;
};
}  // namespace

void MemberAccess::invokePreparedMethod(PreparedPlan* prepared, MonoObject* self, int32_t invokeType, MonoString* assemblyName,
                                MonoString* assemblyPath, MonoString* typeName, ObjectId objectId,
                                MonoString* methodName, MonoArray* parameterTypeNames, MonoArray* parameterFlags,
                                MonoArray** parameterIds, uint64_t nullArguments) {
    MemberCall call{self, invokeType, assemblyName, assemblyPath, typeName, objectId, methodName, nullptr, prepared};
    errors::wrapFailures(
        [&] {
            // The target is read once, first (a stale identifier fails here), for the key and the call,
            // with the arguments' when they are all live.
            MonoArray* ids = *parameterIds;
            const size_t slots = clr::length(ids);
            const CallTargets targets(objectId, slots > 1 ? clr::at<ObjectId>(ids, 1) : nullptr, slots ? slots - 1 : 0);
            call.target = targets.own();
            MethodOp op(parameterTypeNames, parameterFlags, ids, targets.others(), nullArguments);
            runMember(call, op);
        },
        [&] { return memberText("Error calling method ", call); });
}

void MemberAccess::invokePreparedWithArguments(PreparedPlan* prepared, MonoObject* self, int32_t invokeType,
                                              MonoString* assemblyName, MonoString* assemblyPath, MonoString* typeName,
                                              ObjectId objectId, MonoString* methodName, MonoArray* parameterTypeNames,
                                              MonoArray* parameterFlags, MonoArray** parameterIds,
                                              MonoObject* const* arguments, uint64_t nullArguments) {
    MemberCall call{self, invokeType, assemblyName, assemblyPath, typeName, objectId, methodName, nullptr, prepared};
    errors::wrapFailures(
        [&] {
            call.target = objectId.target();
            MethodOp op(parameterTypeNames, parameterFlags, *parameterIds, arguments, nullArguments);
            runMember(call, op);
        },
        [&] { return memberText("Error calling method ", call); });
}

void MemberAccess::invokeMethod(MonoObject* self, int32_t invokeType, MonoString* assemblyName,
                                MonoString* assemblyPath, MonoString* typeName, ObjectId objectId,
                                MonoString* methodName, MonoArray* parameterTypeNames, MonoArray* parameterFlags,
                                MonoArray** parameterIds) {
    invokePreparedMethod(nullptr, self, invokeType, assemblyName, assemblyPath, typeName, objectId, methodName,
                         parameterTypeNames, parameterFlags, parameterIds, 0);
}

void MemberAccess::invokeProperty(MonoObject* self, int32_t invokeType, MonoString* assemblyName,
                                  MonoString* assemblyPath, MonoString* typeName, ObjectId objectId,
                                  MonoString* propertyName, MonoString* propertyTypeName, MonoBoolean getProperty,
                                  ObjectId* pParameter) {
    MemberCall call{self, invokeType, assemblyName, assemblyPath, typeName, objectId, propertyName, nullptr};
    errors::wrapFailures(
        [&] {
            // A value to set is read with the target when both are live.
            const CallTargets targets(objectId, pParameter, getProperty ? 0 : 1);
            call.target = targets.own();
            PropertyOp op(propertyTypeName, getProperty != 0, pParameter, targets.others());
            runMember(call, op);
        },
        [&] { return memberText("Error accessing property ", call); });
}

void MemberAccess::getSetField(MonoObject* self, int32_t invokeType, MonoString* assemblyName, MonoString* assemblyPath,
                               MonoString* typeName, ObjectId objectId, MonoString* fieldName, MonoBoolean getField,
                               ObjectId* pParameter) {
    MemberCall call{self, invokeType, assemblyName, assemblyPath, typeName, objectId, fieldName, nullptr};
    errors::wrapFailures(
        [&] {
            const CallTargets targets(objectId, pParameter, getField ? 0 : 1);
            call.target = targets.own();
            FieldOp op(getField != 0, pParameter, targets.others());
            runMember(call, op);
        },
        [&] { return memberText("Error accessing field ", call); });
}

}  // namespace broker
