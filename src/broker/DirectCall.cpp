// DirectCall: what MethodInfo.Invoke, PropertyInfo.GetValue and FieldInfo.GetValue check and do, read
// once into a plan, and the calls that follow it.
//
// What reflection does, and the plan keeps: MethodInfo.Invoke checks that the target is an instance of
// the method's class, converts each argument that is not an instance of its parameter's type (the
// default binder), fills Type.Missing from the default, refuses methods with open generic parameters
// and by-reference results, calls the override of the target's class (with the unboxed target for a
// value type) through the runtime's array invoke, and wraps every failure of the method but
// ThreadAbortException and OverflowException in TargetInvocationException. PropertyInfo.GetValue
// without an index, for a property of a reference type, calls the get accessor (public or not)
// through a delegate on the cast target and wraps every failure. FieldInfo.GetValue of an instance
// field checks the target's class and boxes the value.
#include "broker/DirectCall.h"
#include <mono/metadata/appdomain.h>
#include <mono/metadata/attrdefs.h>
#include <mono/metadata/class.h>
#include <mono/metadata/image.h>
#include <mono/metadata/metadata.h>
#include <cstring>
#include <new>
#include "broker/DomainAgent.h"
#include "broker/SyncInvokeTable.h"
#include "clr/Bound.h"
#include "clr/Box.h"
#include "clr/FastCall.h"
#include "clr/ManagedException.h"
#include "clr/Method.h"
#include "clr/Reflection.h"

namespace broker {

namespace {
MonoClass* corlib(const char* nameSpace, const char* name) {
    return clr::corlibClass(nameSpace, name);
}

const clr::Bound<MonoClass*> g_proxyClass{[] { return corlib("System.Runtime.Remoting.Proxies", "TransparentProxy"); }};
const clr::Bound<MonoClass*> g_objectArrayClass{[] { return mono_array_class_get(mono_get_object_class(), 1); }};
const clr::Bound<MonoClass*> g_missingClass{[] { return corlib("System.Reflection", "Missing"); }};
const clr::Bound<MonoClass*> g_threadAbortClass{[] { return corlib("System.Threading", "ThreadAbortException"); }};
const clr::Bound<MonoClass*> g_overflowClass{[] { return corlib("System", "OverflowException"); }};
const clr::Bound<MonoClass*> g_invocationClass{[] { return corlib("System.Reflection", "TargetInvocationException"); }};
const clr::Bound<clr::Method> g_invocationCtor{[] { return clr::Method(g_invocationClass, ".ctor(System.Exception)"); }};
const clr::Bound<MonoMethod*> g_objectHashCode{[] {
    return clr::Method(mono_get_object_class(), "GetHashCode()").get();
}};
const clr::Bound<clr::FastCall> g_methodHasOpenParameters{[] {
    return clr::FastCall(clr::Method(corlib("System.Reflection", "MethodBase"), "get_ContainsGenericParameters()").get());
}};

/// Where a runtime reflection object keeps its runtime handle (RuntimePropertyInfo.prop,
/// RuntimeFieldInfo.fhandle): the class, and the offset (null class on a runtime without the field).
struct HandleSlot {
    MonoClass* klass = nullptr;
    uint32_t offset = 0;
};
HandleSlot handleSlot(const char* className, const char* fieldName) {
    MonoClass* klass = corlib("System.Reflection", className);
    MonoClassField* field = mono_class_get_field_from_name(klass, fieldName);
    return field ? HandleSlot{klass, mono_field_get_offset(field)} : HandleSlot{};
}
const clr::Bound<HandleSlot> g_propertySlot{[] { return handleSlot("RuntimePropertyInfo", "prop"); }};
const clr::Bound<HandleSlot> g_fieldSlot{[] { return handleSlot("RuntimeFieldInfo", "fhandle"); }};

/// The runtime handle inside a reflection object of the slot's class, else null.
template <typename T>
T* runtimeHandle(const HandleSlot& slot, MonoObject* info) noexcept {
    if (!slot.klass || !info || clr::classOf(info) != slot.klass)
        return nullptr;
    return *reinterpret_cast<T**>(reinterpret_cast<char*>(info) + slot.offset);
}

/// Where the agent's UI-control table keeps its entry count: agent -> SyncInvokeTable -> Hashtable
/// -> _count. Unknown (known false) on a runtime whose Hashtable has no such field.
struct TableOffsets {
    bool known = false;
    uint32_t agentTable = 0, tableMap = 0, mapCount = 0;
};
const clr::Bound<TableOffsets> g_tableOffsets{[] {
    MonoClassField* agentTable = mono_class_get_field_from_name(DomainAgent::managedClass(), "m_syncInvokeTable");
    MonoClassField* tableMap = mono_class_get_field_from_name(SyncInvokeTable::managedClass(), "m_syncInvokeTable");
    MonoClassField* mapCount = mono_class_get_field_from_name(corlib("System.Collections", "Hashtable"), "_count");
    TableOffsets o;
    if (agentTable && tableMap && mapCount)
        o = TableOffsets{true, mono_field_get_offset(agentTable), mono_field_get_offset(tableMap),
                         mono_field_get_offset(mapCount)};
    return o;
}};

template <typename T>
T fieldAt(MonoObject* obj, uint32_t offset) noexcept {
    return *reinterpret_cast<T*>(reinterpret_cast<char*>(obj) + offset);
}

/// The data of a boxed value type (what mono_object_unbox gives, without its region transition).
void* data(MonoObject* box) noexcept {
    return reinterpret_cast<char*>(box) + sizeof(MonoObject);
}

bool hasOpenParameters(MonoObject* method) {
    return g_methodHasOpenParameters->call<MonoBoolean>(method) != 0;
}

bool inDynamicAssembly(MonoMethod* method) {
    return mono_image_is_dynamic(mono_class_get_image(mono_method_get_class(method))) != 0;
}

/// Whether a value type's data holds no reference (a primitive or an enumeration), so a copy of it
/// needs no write barrier.
bool holdsNoReferences(MonoType* type, MonoClass* klass) {
    switch (mono_type_get_type(type)) {
    case MONO_TYPE_BOOLEAN:
    case MONO_TYPE_CHAR:
    case MONO_TYPE_I1:
    case MONO_TYPE_U1:
    case MONO_TYPE_I2:
    case MONO_TYPE_U2:
    case MONO_TYPE_I4:
    case MONO_TYPE_U4:
    case MONO_TYPE_I8:
    case MONO_TYPE_U8:
    case MONO_TYPE_R4:
    case MONO_TYPE_R8:
    case MONO_TYPE_I:
    case MONO_TYPE_U:
        return true;
    case MONO_TYPE_VALUETYPE:
        return mono_class_is_enum(klass) != 0;
    default:
        return false;
    }
}

bool isNullable(MonoClass* klass) {
    return mono_class_is_valuetype(klass) && mono_class_is_nullable(klass);
}

/// The callee for target: the override its class runs, with whether it takes the unboxed target.
bool resolveOn(MemberPlan& plan, MonoObject* target, MonoMethod* method) {
    MonoMethod* callee = mono_object_get_virtual_method(target, method);
    if (!callee)
        return false;
    plan.callee = callee;
    plan.unboxReceiver = mono_class_is_valuetype(mono_method_get_class(callee)) != 0;
    return true;
}

/// Throws a failure of the callee as reflection does.
[[noreturn]] void raise(const MemberPlan& plan, MonoObject* failure) {
    if (!plan.wrapsEverything &&
        (mono_object_isinst(failure, g_threadAbortClass) || mono_object_isinst(failure, g_overflowClass)))
        throw clr::ManagedException(failure);
    MonoObject* wrapped = mono_object_new(mono_domain_get(), g_invocationClass);
    void* args[] = {failure};
    g_invocationCtor->invoke(wrapped, args);
    throw clr::ManagedException(wrapped);
}

void* receiverOf(const MemberPlan& plan, MonoObject* target) noexcept {
    if (!target)
        return nullptr;
    return plan.unboxReceiver ? data(target) : target;
}
}  // namespace

bool DirectCall::isProxy(MonoObject* obj) noexcept {
    return obj && clr::classOf(obj) == g_proxyClass.get();
}

void DirectCall::planTarget(MemberPlan& plan, MonoObject* target) {
    if (!target)
        return;
    plan.targetIsControl = mono_object_isinst(target, SyncInvokeTable::synchronizeInvoke()) != nullptr;
    plan.plainHash = mono_object_get_virtual_method(target, g_objectHashCode) == g_objectHashCode.get();
}

void DirectCall::planMethod(MemberPlan& plan, MonoObject* method, MonoObject* target) {
    MonoMethod* m = clr::reflect::runtimeMethod(method);
    if (!m || hasOpenParameters(method) || inDynamicAssembly(m))
        return;
    MonoMethodSignature* signature = mono_method_signature(m);
    if (!signature || mono_type_is_byref(mono_signature_get_return_type(signature)))
        return;
    uint32_t implementation = 0;
    if (mono_method_get_flags(m, &implementation) & MONO_METHOD_ATTR_STATIC) {
        plan.callee = m;
    } else if (!target || isProxy(target) || !mono_object_isinst(target, mono_method_get_class(m)) ||
               !resolveOn(plan, target, m)) {
        return;
    }
    std::vector<ArgumentFit> fits;
    void* iterator = nullptr;
    while (MonoType* type = mono_signature_get_params(signature, &iterator)) {
        switch (mono_type_get_type(type)) {
        case MONO_TYPE_PTR:
        case MONO_TYPE_FNPTR:
        case MONO_TYPE_TYPEDBYREF:
        case MONO_TYPE_VAR:
        case MONO_TYPE_MVAR:
            return;  // the binder has rules of its own for these
        default:
            break;
        }
        MonoClass* klass = mono_class_from_mono_type(type);
        if (!klass)
            return;
        ArgumentFit fit{ArgumentFit::Pass::Reference, klass, klass == mono_get_object_class()};
        if (mono_type_is_byref(type) || isNullable(klass))
            fit = ArgumentFit{ArgumentFit::Pass::Array, klass, false};
        else if (mono_class_is_valuetype(klass))
            fit.pass = ArgumentFit::Pass::Value;
        fits.push_back(fit);
    }
    if (fits.size() > kMaxArguments)
        return;
    plan.objectArray = mono_class_vtable(mono_domain_get(), g_objectArrayClass);
    if (!plan.objectArray)
        return;
    plan.arguments = std::move(fits);
    plan.wrapsEverything = false;
    plan.call = MemberPlan::Call::Method;
}

void DirectCall::planGetter(MemberPlan& plan, MonoObject* property, MonoObject* target) {
    MonoProperty* prop = runtimeHandle<MonoProperty>(g_propertySlot, property);
    // The accessor GetGetMethod(true) gives, public or not.
    MonoMethod* m = prop ? mono_property_get_get_method(prop) : nullptr;
    if (!m || !target || isProxy(target) || inDynamicAssembly(m))
        return;
    uint32_t implementation = 0;
    MonoMethodSignature* signature = mono_method_signature(m);
    if (!signature || (mono_method_get_flags(m, &implementation) & MONO_METHOD_ATTR_STATIC))
        return;
    // GetValue takes the delegate only for a property declared by a reference type whose type (the
    // accessor's result) is no reference; the delegate casts the target to the accessor's class, so a
    // target of that class also rules out open generic parameters of the class.
    MonoType* result = mono_signature_get_return_type(signature);
    MonoClass* resultClass = mono_class_from_mono_type(result);
    if (mono_class_is_valuetype(mono_property_get_parent(prop)) || mono_type_is_byref(result) || !resultClass ||
        isNullable(resultClass) || !mono_object_isinst(target, mono_method_get_class(m)) || !resolveOn(plan, target, m))
        return;
    plan.wrapsEverything = true;
    plan.call = MemberPlan::Call::Getter;
}

void DirectCall::planField(MemberPlan& plan, MonoObject* field, MonoObject* target) {
    MonoClassField* handle = runtimeHandle<MonoClassField>(g_fieldSlot, field);
    // A target of the declaring class also rules out open generic parameters of that class (no
    // object is an instance of an open type), which GetValue refuses.
    if (!handle || !target || isProxy(target) || (mono_field_get_flags(handle) & MONO_FIELD_ATTR_STATIC) ||
        !mono_object_isinst(target, mono_field_get_parent(handle)))
        return;
    MonoType* type = mono_field_get_type(handle);
    const int kind = mono_type_get_type(type);
    if (kind == MONO_TYPE_PTR || kind == MONO_TYPE_FNPTR)
        return;
    MonoClass* klass = mono_class_from_mono_type(type);
    const bool reference = mono_type_is_reference(type) != 0;
    if (!klass || (!reference && (!mono_class_is_valuetype(klass) || isNullable(klass))))
        return;
    plan.fieldOffset = mono_field_get_offset(handle);
    plan.fieldClass = klass;
    plan.fieldIsReference = reference;
    if (!reference && holdsNoReferences(type, klass)) {
        // Boxed from the domain's vtable: mono_value_box does the same, with a look-up of the vtable
        // and a transition of the thread's state on every call.
        plan.fieldBox = mono_class_vtable(mono_domain_get(), klass);
        plan.fieldSize = static_cast<uint32_t>(mono_class_value_size(klass, nullptr));
    }
    plan.call = MemberPlan::Call::Field;
}

bool DirectCall::noControl(const MemberPlan& plan, MonoObject* agent) noexcept {
    const TableOffsets& o = g_tableOffsets;
    if (plan.targetIsControl || !plan.plainHash || !o.known || !agent)
        return false;
    MonoObject* table = fieldAt<MonoObject*>(agent, o.agentTable);
    MonoObject* map = table ? fieldAt<MonoObject*>(table, o.tableMap) : nullptr;
    return map && fieldAt<int32_t>(map, o.mapCount) == 0;
}

bool DirectCall::callMethod(const MemberPlan& plan, MonoObject* target, MonoObject** args, size_t n,
                            MonoObject** result) {
    if (plan.call != MemberPlan::Call::Method || plan.arguments.size() != n || n > kMaxArguments)
        return false;
    void* params[kMaxArguments];
    bool throughArray = false;
    MonoClass* missing = g_missingClass;
    for (size_t i = 0; i < n; ++i) {
        const ArgumentFit& fit = plan.arguments[i];
        MonoObject* arg = args[i];
        params[i] = arg;
        if (!arg) {
            // A null value type is made a default one by the array invoke.
            throughArray |= fit.pass != ArgumentFit::Pass::Reference;
            continue;
        }
        MonoClass* klass = clr::classOf(arg);
        if (klass == missing)
            return false;
        switch (fit.pass) {
        case ArgumentFit::Pass::Reference:
            if (klass != fit.klass && !fit.anyObject && !mono_object_isinst(arg, fit.klass))
                return false;
            break;
        case ArgumentFit::Pass::Value:
            if (klass != fit.klass)
                return false;
            params[i] = data(arg);
            break;
        case ArgumentFit::Pass::Array:
            if (!mono_object_isinst(arg, fit.klass))
                return false;
            throughArray = true;
            break;
        }
    }
    void* receiver = receiverOf(plan, target);
    MonoObject* failure = nullptr;
    if (throughArray) {
        // By-reference values and defaults as reflection makes them: copied boxes written back.
        MonoArray* array = mono_array_new_specific(plan.objectArray, n);
        if (!array)
            throw std::bad_alloc();
        for (size_t i = 0; i < n; ++i)
            clr::setElement(array, i, args[i]);
        *result = mono_runtime_invoke_array(plan.callee, receiver, array, &failure);
        for (size_t i = 0; i < n; ++i)
            args[i] = clr::element(array, i);
    } else {
        *result = mono_runtime_invoke(plan.callee, receiver, params, &failure);
    }
    if (failure)
        raise(plan, failure);
    return true;
}

MonoObject* DirectCall::callGetter(const MemberPlan& plan, MonoObject* target) {
    MonoObject* failure = nullptr;
    MonoObject* value = mono_runtime_invoke(plan.callee, receiverOf(plan, target), nullptr, &failure);
    if (failure)
        raise(plan, failure);
    return value;
}

MonoObject* DirectCall::readField(const MemberPlan& plan, MonoObject* target) {
    char* value = reinterpret_cast<char*>(target) + plan.fieldOffset;
    if (plan.fieldIsReference)
        return *reinterpret_cast<MonoObject**>(value);
    if (!plan.fieldBox)
        return mono_value_box(mono_domain_get(), plan.fieldClass, value);
    MonoObject* box = mono_object_new_specific(plan.fieldBox);
    if (!box)
        throw std::bad_alloc();
    std::memcpy(data(box), value, plan.fieldSize);
    return box;
}

}  // namespace broker
