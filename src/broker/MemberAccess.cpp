// MemberAccess: methods, properties and fields by name, handed to a UI control's thread when the
// target belongs to one, with every non-DNError failure wrapped (code Wrapped).
#include "broker/MemberAccess.h"
#include <mono/metadata/appdomain.h>
#include <mono/metadata/exception.h>
#include <algorithm>
#include <string>
#include "broker/DomainAgent.h"
#include "broker/Refusals.h"
#include "broker/SyncInvokeTable.h"
#include "clr/Bound.h"
#include "clr/Box.h"
#include "clr/Delegates.h"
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

const clr::Bound<clr::Method> g_typeGetType{[] { return clr::Method(g_typeClass, "GetType(string)"); }};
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
const clr::Bound<clr::Method> g_typeGetField{[] { return clr::Method(g_typeClass, "GetField(string)"); }};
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
MonoObject* typeByName(MonoString* name) {
    void* args[] = {name};
    return g_typeGetType->invoke(nullptr, args);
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

void MemberAccess::invokeMethod(MonoObject* self, int32_t invokeType, MonoString* assemblyName,
                                MonoString* assemblyPath, MonoString* typeName, ObjectId objectId,
                                MonoString* methodName, MonoArray* parameterTypeNames, MonoArray* parameterFlags,
                                MonoArray** parameterIds) {
    auto message = [&] { return memberText("Error calling method ", typeName, methodName, invokeType, objectId); };
    errors::wrapFailures(
        [&] {
            MonoObject* type = DomainAgent::objectType(assemblyName, assemblyPath, typeName, objectId);
            if (!type)
                throw Refusals::typeNotFound(assemblyName, assemblyPath, typeName, objectId);
            MonoArray* ids = *parameterIds;
            if (!ids)
                clr::throwNullReference();
            const size_t slots = clr::length(ids);
            const size_t n = slots ? slots - 1 : 0;
            MonoArray* types = mono_array_new(mono_domain_get(), typeClass(), n);
            MonoArray* args = n ? clr::newObjectArray(n) : nullptr;
            for (size_t i = 1; i <= n; ++i) {
                if (!parameterTypeNames)
                    clr::throwNullReference();
                if (i >= clr::length(parameterTypeNames))
                    throwIndexOutOfRange();
                clr::setElement(args, i - 1, clr::at<ObjectId>(ids, i)->target());
                auto name = mono_array_get(parameterTypeNames, MonoString*, i);
                MonoObject* parameterType = name ? typeByName(name) : nullptr;
                if (!parameterType)
                    Refusals::parameterTypeNotFound(i, name);
                mono_array_setref(types, i - 1, parameterType);
            }
            MonoObject* method =
                lookupMethodInfo(type, methodName, types, invokeType == kInvokeStatic ? staticMethod : instanceMethod);
            if (!method)
                throw Refusals::methodNotFound(type, methodName, types, invokeType);

            MonoObject* result = nullptr;
            MonoObject* control = nullptr;
            if (invokeType == kInvokeStatic) {
                void* callArgs[] = {nullptr, args};
                result = methodInvoke().invokeVirtual(method, callArgs);
            } else {
                MonoObject* target = objectId.target();
                control = controlOf(self, target);
                if (control && invokeRequired(control)) {
                    MonoObject* call =
                        clr::newDelegate(clr::bridgeClass("InvokeDelegate"), method, methodInvoke().get());
                    result = handOver(control, call, objects({target, reinterpret_cast<MonoObject*>(args)}));
                } else {
                    void* callArgs[] = {target, args};
                    result = methodInvoke().invokeVirtual(method, callArgs);
                }
                record(self, control, result);
            }

            if (slots == 0)
                throwIndexOutOfRange();  // no slot for the result
            ObjectId* resultSlot = clr::at<ObjectId>(ids, 0);
            ObjectId::replace(resultSlot, result);
            // Flags past the end of the identifier array name no argument and are not read.
            const size_t flagged = std::min(clr::length(parameterFlags), slots);
            for (size_t i = 1; i < flagged; ++i) {
                if (!(*clr::at<int32_t>(parameterFlags, i) & kParamOutput))
                    continue;
                MonoObject* value = clr::element(args, i - 1);
                ObjectId* slot = clr::at<ObjectId>(ids, i);
                ObjectId::replace(slot, value);
                record(self, control, value);
            }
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
            MonoObject* type = DomainAgent::objectType(assemblyName, assemblyPath, typeName, objectId);
            if (!type)
                throw Refusals::typeNotFound(assemblyName, assemblyPath, typeName, objectId);
            MonoObject* propertyType = typeByName(propertyTypeName);
            if (!propertyType)
                throw Refusals::propertyTypeNotFound(propertyName, propertyTypeName);
            if (invokeType == kInvokeStatic) {
                if (propertyName && mono_string_length(propertyName) == 0)
                    Refusals::emptyMemberName("property");
                // Static properties are found by name alone; the type only has to resolve.
                if (getProperty) {
                    MonoObject* value = invokeMember(type, propertyName, staticGetProperty, nullptr);
                    ObjectId::replace(pParameter, value);
                } else {
                    invokeMember(type, propertyName, staticSetProperty, objects({pParameter->target()}));
                }
                return;
            }
            MonoArray* noIndex = mono_array_new(mono_domain_get(), typeClass(), 0);
            MonoObject* property = lookupPropertyInfo(type, propertyName, propertyType, noIndex,
                                                      getProperty ? instanceGetProperty : instanceSetProperty);
            if (!property)
                throw Refusals::propertyNotFound(type, propertyName, propertyType);
            MonoObject* target = objectId.target();
            MonoObject* control = controlOf(self, target);
            const bool handed = control && invokeRequired(control);
            if (getProperty) {
                MonoObject* value;
                if (handed) {
                    MonoObject* call =
                        clr::newDelegate(clr::bridgeClass("GetValueDelegate"), property, propertyGetValue().get());
                    value = handOver(control, call, objects({target, nullptr}));
                } else {
                    void* args[] = {target, nullptr};
                    value = propertyGetValue().invokeVirtual(property, args);
                }
                // A property read does not dispose what the slot held.
                *pParameter = ObjectId::allocate(value);
                record(self, control, value);
            } else {
                MonoObject* value = pParameter->target();
                if (handed) {
                    MonoObject* call =
                        clr::newDelegate(clr::bridgeClass("SetValueDelegate"), property, propertySetValue().get());
                    handOver(control, call, objects({target, value, nullptr}));
                } else {
                    void* args[] = {target, value, nullptr};
                    propertySetValue().invokeVirtual(property, args);
                }
            }
        },
        message);
}

void MemberAccess::getSetField(MonoObject* self, int32_t invokeType, MonoString* assemblyName,
                               MonoString* assemblyPath, MonoString* typeName, ObjectId objectId,
                               MonoString* fieldName, MonoBoolean getField, ObjectId* pParameter) {
    (void)self;  // fields are never read or written on a control's thread
    auto message = [&] { return memberText("Error accessing field ", typeName, fieldName, invokeType, objectId); };
    errors::wrapFailures(
        [&] {
            MonoObject* type = DomainAgent::objectType(assemblyName, assemblyPath, typeName, objectId);
            if (!type)
                throw Refusals::typeNotFound(assemblyName, assemblyPath, typeName, objectId);
            void* nameArg[] = {fieldName};
            MonoObject* field = g_typeGetField->invokeVirtual(type, nameArg);
            if (!field)
                throw Refusals::fieldNotFound(type, fieldName);
            if (invokeType == kInvokeStatic) {
                if (getField)
                    *pParameter = ObjectId::allocate(invokeMember(type, fieldName, staticGetField, nullptr));
                else
                    invokeMember(type, fieldName, staticSetField, objects({pParameter->target()}));
                return;
            }
            MonoObject* target = objectId.target();
            if (getField) {
                void* args[] = {target};
                *pParameter = ObjectId::allocate(g_fieldGetValue->invokeVirtual(field, args));
            } else {
                void* args[] = {target, pParameter->target()};
                g_fieldSetValue->invokeVirtual(field, args);
            }
        },
        message);
}

}  // namespace broker
