// Reflection facts through the platform's own System.Type, Assembly and member classes.
#include "clr/Reflection.h"
#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <stdexcept>
#include <string>
#include "clr/Box.h"
#include "clr/Bound.h"
#include "clr/FastCall.h"
#include "clr/ManagedException.h"
#include "clr/Method.h"
#include "clr/Strings.h"

namespace clr::reflect {

namespace {
/// A method of klass or of its nearest base class that declares it.
Method declared(MonoClass* klass, const char* signature) {
    // Method::find sees only what a class itself declares, so the walk tries each parent in turn.
    // Its std::logic_error means "not here" and is dropped; other exceptions pass through. The
    // nearest declaration wins, so an override is found before the method it overrides.
    for (MonoClass* k = klass; k; k = mono_class_get_parent(k)) {
        try {
            return Method::find(k, signature);
        } catch (const std::logic_error&) {
        }
    }
    // Asking klass again makes the message name the class the caller gave, not the last base class
    // tried.
    return Method::find(klass, signature);  // reports the miss
}

MonoClass* reflection(const char* name) {
    return corlibClass("System.Reflection", name);
}
// GORIX_FACT puts g_ before its klass argument, so typeClass there means g_typeClass here.
// Renaming one of these variables breaks the facts that use it.
const Bound<MonoClass*> g_typeClass{[] { return corlibClass("System", "Type"); }};
const Bound<MonoClass*> g_assemblyClass{[] { return reflection("Assembly"); }};
const Bound<MonoClass*> g_methodBaseClass{[] { return reflection("MethodBase"); }};
const Bound<MonoClass*> g_parameterClass{[] { return reflection("ParameterInfo"); }};
const Bound<MonoClass*> g_propertyClass{[] { return reflection("PropertyInfo"); }};
const Bound<MonoClass*> g_methodInfoClass{[] { return reflection("MethodInfo"); }};
const Bound<MonoClass*> g_eventClass{[] { return reflection("EventInfo"); }};
const Bound<MonoClass*> g_memberClass{[] { return reflection("MemberInfo"); }};
const Bound<MonoClass*> g_fieldClass{[] { return reflection("FieldInfo"); }};

/// The call of one fact, found once on its declaring class.
FastCall fact(MonoClass* klass, const char* signature) {
    // Only the runtime's method handle is passed on, so the temporary Method may go away.
    return FastCall(declared(klass, signature).get());
}

// This and the next four functions are the adapters that GORIX_FACT takes as its kind argument.
// Each fixes the native result type of the call, which has to agree with what the managed method
// returns. A managed bool arrives as a MonoBoolean and becomes a C++ bool by comparison with 0.
bool flag(const FastCall& m, MonoObject* self) {
    return m.call<MonoBoolean>(self) != 0;
}
// Also serves getters that return an enum based on int, such as ParameterInfo's get_Attributes().
int32_t int32(const FastCall& m, MonoObject* self) {
    return m.call<int32_t>(self);
}
MonoString* text(const FastCall& m, MonoObject* self) {
    return m.call<MonoString*>(self);
}
MonoArray* array(const FastCall& m, MonoObject* self) {
    return m.call<MonoArray*>(self);
}
MonoObject* object(const FastCall& m, MonoObject* self) {
    return m.call<MonoObject*>(self);
}
}  // namespace

// One fact: the function fn reads a property (or calls a parameterless method) of klass.
#define GORIX_FACT(Result, kind, fn, klass, signature)                            \
    namespace {                                                                   \
    const Bound<FastCall> g_##fn##Call{[] { return fact(g_##klass, signature); }};  \
    }                                                                             \
    Result fn(MonoObject* self) {                                                 \
        return kind(g_##fn##Call, self);                                          \
    }

GORIX_FACT(bool, flag, isByRef, typeClass, "get_IsByRef()")
GORIX_FACT(bool, flag, hasElementType, typeClass, "get_HasElementType()")
GORIX_FACT(bool, flag, isArray, typeClass, "get_IsArray()")
GORIX_FACT(bool, flag, isEnum, typeClass, "get_IsEnum()")
GORIX_FACT(bool, flag, isInterface, typeClass, "get_IsInterface()")
GORIX_FACT(bool, flag, isValueType, typeClass, "get_IsValueType()")
GORIX_FACT(bool, flag, isAbstract, typeClass, "get_IsAbstract()")
GORIX_FACT(bool, flag, isPrimitive, typeClass, "get_IsPrimitive()")
GORIX_FACT(bool, flag, isGenericTypeDefinition, typeClass, "get_IsGenericTypeDefinition()")
GORIX_FACT(int32_t, int32, arrayRank, typeClass, "GetArrayRank()")
GORIX_FACT(bool, flag, isGenericType, typeClass, "get_IsGenericType()")
GORIX_FACT(bool, flag, isGenericParameter, typeClass, "get_IsGenericParameter()")
GORIX_FACT(bool, flag, isPointer, typeClass, "get_IsPointer()")
GORIX_FACT(bool, flag, containsGenericParameters, typeClass, "get_ContainsGenericParameters()")
GORIX_FACT(int32_t, int32, genericParameterPosition, typeClass, "get_GenericParameterPosition()")
GORIX_FACT(MonoObject*, object, declaringMethod, typeClass, "get_DeclaringMethod()")
GORIX_FACT(MonoObject*, object, genericTypeDefinition, typeClass, "GetGenericTypeDefinition()")
GORIX_FACT(MonoArray*, array, genericArguments, typeClass, "GetGenericArguments()")
GORIX_FACT(MonoString*, text, fullName, typeClass, "get_FullName()")
GORIX_FACT(MonoString*, text, assemblyQualifiedName, typeClass, "get_AssemblyQualifiedName()")
GORIX_FACT(MonoString*, text, nameSpace, typeClass, "get_Namespace()")
GORIX_FACT(MonoArray*, array, interfaces, typeClass, "GetInterfaces()")
GORIX_FACT(MonoArray*, array, methods, typeClass, "GetMethods()")
GORIX_FACT(MonoArray*, array, properties, typeClass, "GetProperties()")
GORIX_FACT(MonoArray*, array, fields, typeClass, "GetFields()")
GORIX_FACT(MonoArray*, array, events, typeClass, "GetEvents()")
GORIX_FACT(MonoArray*, array, constructors, typeClass, "GetConstructors()")

GORIX_FACT(MonoString*, text, assemblyFullName, assemblyClass, "get_FullName()")
GORIX_FACT(bool, flag, inGlobalAssemblyCache, assemblyClass, "get_GlobalAssemblyCache()")
GORIX_FACT(MonoString*, text, codeBase, assemblyClass, "get_CodeBase()")
GORIX_FACT(MonoArray*, array, exportedTypes, assemblyClass, "GetExportedTypes()")

GORIX_FACT(bool, flag, isPublic, methodBaseClass, "get_IsPublic()")
GORIX_FACT(bool, flag, isConstructor, methodBaseClass, "get_IsConstructor()")
GORIX_FACT(bool, flag, isSpecialName, methodBaseClass, "get_IsSpecialName()")
GORIX_FACT(bool, flag, isStatic, methodBaseClass, "get_IsStatic()")
GORIX_FACT(bool, flag, isGenericMethodDefinition, methodBaseClass, "get_IsGenericMethodDefinition()")
GORIX_FACT(MonoArray*, array, parameters, methodBaseClass, "GetParameters()")
GORIX_FACT(MonoArray*, array, methodGenericArguments, methodBaseClass, "GetGenericArguments()")

GORIX_FACT(MonoString*, text, parameterName, parameterClass, "get_Name()")
GORIX_FACT(int32_t, int32, position, parameterClass, "get_Position()")
GORIX_FACT(bool, flag, isOut, parameterClass, "get_IsOut()")
GORIX_FACT(bool, flag, isIn, parameterClass, "get_IsIn()")
GORIX_FACT(bool, flag, isLcid, parameterClass, "get_IsLcid()")
GORIX_FACT(bool, flag, isOptional, parameterClass, "get_IsOptional()")

GORIX_FACT(MonoArray*, array, indexParameters, propertyClass, "GetIndexParameters()")
GORIX_FACT(MonoArray*, array, accessors, propertyClass, "GetAccessors()")
GORIX_FACT(bool, flag, canRead, propertyClass, "get_CanRead()")
GORIX_FACT(bool, flag, canWrite, propertyClass, "get_CanWrite()")

GORIX_FACT(bool, flag, fieldIsPublic, fieldClass, "get_IsPublic()")
GORIX_FACT(bool, flag, isInitOnly, fieldClass, "get_IsInitOnly()")
GORIX_FACT(bool, flag, isLiteral, fieldClass, "get_IsLiteral()")
GORIX_FACT(bool, flag, fieldIsStatic, fieldClass, "get_IsStatic()")

GORIX_FACT(MonoObject*, object, elementType, typeClass, "GetElementType()")
GORIX_FACT(MonoObject*, object, assemblyOf, typeClass, "get_Assembly()")
GORIX_FACT(MonoObject*, object, baseType, typeClass, "get_BaseType()")
GORIX_FACT(MonoObject*, object, returnType, methodInfoClass, "get_ReturnType()")
GORIX_FACT(MonoObject*, object, getter, propertyClass, "GetGetMethod()")
GORIX_FACT(MonoObject*, object, setter, propertyClass, "GetSetMethod()")
GORIX_FACT(MonoObject*, object, propertyType, propertyClass, "get_PropertyType()")
GORIX_FACT(MonoObject*, object, fieldType, fieldClass, "get_FieldType()")
GORIX_FACT(MonoObject*, object, eventHandlerType, eventClass, "get_EventHandlerType()")
GORIX_FACT(MonoObject*, object, declaringType, memberClass, "get_DeclaringType()")

#undef GORIX_FACT

namespace {
// Bound on MemberInfo, the base of Type, MethodBase, PropertyInfo, FieldInfo and EventInfo, so
// name and memberType work for all of these.
const Bound<FastCall> g_memberNameCall{[] { return fact(g_memberClass, "get_Name()"); }};
const Bound<FastCall> g_memberTypeCall{[] { return fact(g_memberClass, "get_MemberType()"); }};

/// Where a RuntimeMethodInfo keeps its runtime method: the class, and the field's offset (null
/// field when this runtime has none).
struct MethodHandleSlot {
    MonoClass* klass;
    MonoClassField* field;
    uint32_t offset;
};
const Bound<MethodHandleSlot> g_methodHandleSlot{[] {
    // A missing class throws std::logic_error here, whereas a missing field only leaves the slot's
    // field null, and runtimeMethod then returns null.
    MonoClass* klass = reflection("RuntimeMethodInfo");
    MonoClassField* field = mono_class_get_field_from_name(klass, "mhandle");
    return MethodHandleSlot{klass, field, field ? mono_field_get_offset(field) : 0};
}};
}  // namespace

MonoString* name(MonoObject* member) {
    return text(g_memberNameCall, member);
}

MonoMethod* runtimeMethod(MonoObject* method) {
    const MethodHandleSlot& slot = g_methodHandleSlot;
    // Null is tested first because classOf reads the object's vtable. The offset holds only for
    // this exact class, so a description of another class gives null instead of a read from the
    // wrong place.
    if (!method || !slot.field || classOf(method) != slot.klass)
        return nullptr;
    // The field holds a native pointer to the runtime's method, not a managed reference, so the
    // result needs no protection from the collector.
    return *reinterpret_cast<MonoMethod* const*>(reinterpret_cast<const char*>(method) + slot.offset);
}

int32_t memberType(MonoObject* member) {
    return int32(g_memberTypeCall, member);
}

namespace {
const Bound<FastCall> g_parameterTypeCall{[] { return fact(g_parameterClass, "get_ParameterType()"); }};
const Bound<FastCall> g_parameterAttributesCall{[] { return fact(g_parameterClass, "get_Attributes()"); }};

/// Where the runtime's parameter descriptions keep the type and attributes that ParameterType and
/// Attributes return (each getter reads its field and nothing else). Null class when the runtime's
/// parameter class overrides either getter or lacks the fields: every read then calls the getter.
struct ParameterSlots {
    MonoClass* klass;
    uint32_t type;
    uint32_t attributes;
};
const Bound<ParameterSlots> g_parameterSlots{[] {
    MonoClass* klass = reflection("RuntimeParameterInfo");
    MonoClassField* type = mono_class_get_field_from_name(g_parameterClass, "ClassImpl");
    MonoClassField* attributes = mono_class_get_field_from_name(g_parameterClass, "AttrsImpl");
    const bool overrides = mono_class_get_method_from_name(klass, "get_ParameterType", 0) ||
                           mono_class_get_method_from_name(klass, "get_Attributes", 0);
    if (!type || !attributes || overrides)
        return ParameterSlots{nullptr, 0, 0};
    return ParameterSlots{klass, mono_field_get_offset(type), mono_field_get_offset(attributes)};
}};

template <typename T>
T slotOf(MonoObject* object, uint32_t offset) {
    return *reinterpret_cast<const T*>(reinterpret_cast<const char*>(object) + offset);
}
}  // namespace

MonoObject* parameterType(MonoObject* parameter) {
    const ParameterSlots& slots = g_parameterSlots;
    if (parameter && slots.klass && classOf(parameter) == slots.klass)
        return slotOf<MonoObject*>(parameter, slots.type);
    return object(g_parameterTypeCall, parameter);
}

int32_t parameterAttributes(MonoObject* parameter) {
    const ParameterSlots& slots = g_parameterSlots;
    if (parameter && slots.klass && classOf(parameter) == slots.klass)
        return slotOf<int32_t>(parameter, slots.attributes);
    return int32(g_parameterAttributesCall, parameter);
}

namespace {
// Dispatches as Method::invokeVirtual does but leaves out the unboxing, so self must be an
// instance of a class, as a Type object is.
MonoObject* withArgs(const Method& m, MonoObject* self, void** args) {
    if (!self)
        throwNullReference();
    MonoMethod* target = mono_object_get_virtual_method(self, m.get());
    MonoObject* exception = nullptr;
    MonoObject* result = mono_runtime_invoke(target, self, args, &exception);
    ManagedException::throwIfSet(exception);
    return result;
}

MonoArray* emptyTypes() {
    // GetConstructor takes an empty Type[] to mean "no parameters" and refuses null, so a real
    // array of length 0 is needed.
    return mono_array_new(mono_domain_get(), g_typeClass, 0);
}

// This call and the next take an argument besides the receiver, which the functions made by
// GORIX_FACT cannot pass, so they are bound by hand.
const Bound<FastCall> g_isSubclassOfCall{[] { return fact(g_typeClass, "IsSubclassOf(System.Type)"); }};
const Bound<FastCall> g_getConstructorCall{[] { return fact(g_typeClass, "GetConstructor(System.Type[])"); }};
const Bound<Method> g_getMethodByName{[] { return declared(g_typeClass, "GetMethod(string)"); }};
const Bound<Method> g_assemblyGetName{[] { return declared(g_assemblyClass, "GetName()"); }};
const Bound<Method> g_assemblyNameName{[] { return Method(reflection("AssemblyName"), "get_Name()"); }};

const Bound<MonoClass*> g_enumClass{[] { return corlibClass("System", "Enum"); }};
const Bound<Method> g_enumUnderlyingType{[] { return Method(g_enumClass, "GetUnderlyingType(System.Type)"); }};
const Bound<Method> g_enumGetNames{[] { return Method(g_enumClass, "GetNames(System.Type)"); }};
const Bound<Method> g_enumGetValues{[] { return Method(g_enumClass, "GetValues(System.Type)"); }};

// System.dll, which Korrand.Gorix references, so it is loaded before the calls are registered.
const Bound<MonoClass*> g_uriClass{[] {
    return clr::assemblyClass("System, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089", "System",
                              "Uri");
}};
const Bound<Method> g_uriCtor{[] { return Method(g_uriClass, ".ctor(string)"); }};
const Bound<Method> g_uriIsFile{[] { return Method(g_uriClass, "get_IsFile()"); }};
const Bound<Method> g_uriLocalPath{[] { return Method(g_uriClass, "get_LocalPath()"); }};

// The parameter type in the signature picks this overload over CompareTo(object).
const Bound<Method> g_stringCompareTo{[] { return Method(mono_get_string_class(), "CompareTo(string)"); }};
const Bound<Method> g_arraySortPaired{[] {
    return Method(corlibClass("System", "Array"), "Sort(System.Array,System.Array)");
}};
}  // namespace

bool isSubclassOf(MonoObject* type, MonoObject* other) {
    return g_isSubclassOfCall->call<MonoBoolean>(type, other) != 0;
}

MonoObject* defaultConstructor(MonoObject* type) {
    return g_getConstructorCall->call<MonoObject*>(type, emptyTypes());
}

MonoObject* publicMethod(MonoObject* type, const char* methodName) {
    // For a reference type the argument slot holds the object pointer itself; a value type would
    // need the address of its data.
    void* args[] = {newString(methodName)};
    // An overloaded name makes GetMethod raise AmbiguousMatchException, which withArgs passes on
    // as a ManagedException.
    return withArgs(g_getMethodByName, type, args);
}

MonoString* simpleName(MonoObject* assembly) {
    // GetName() is dispatched virtually, so the override of the assembly's actual class runs, and
    // a null assembly fails there. The AssemblyName it returns is then the receiver of get_Name().
    return reinterpret_cast<MonoString*>(g_assemblyNameName->invoke(g_assemblyGetName->invokeVirtual(assembly)));
}

MonoObject* enumUnderlyingType(MonoObject* type) {
    void* args[] = {type};
    // The Enum methods are static, hence the null receiver. A type that is not an enum makes them
    // raise an exception, which invoke throws as ManagedException.
    return g_enumUnderlyingType->invoke(nullptr, args);
}

MonoArray* enumNames(MonoObject* type) {
    void* args[] = {type};
    return reinterpret_cast<MonoArray*>(g_enumGetNames->invoke(nullptr, args));
}

// The array has the enum as its element type, so its elements are raw values of the underlying
// size and not object references. GetValues and GetNames use the same order, so entry i here
// belongs to entry i of enumNames.
MonoArray* enumValues(MonoObject* type) {
    void* args[] = {type};
    return reinterpret_cast<MonoArray*>(g_enumGetValues->invoke(nullptr, args));
}

MonoString* localPathOfFileUri(MonoString* uri) {
    // This only allocates the object. The constructor call below must come before the getters, and
    // it is also what fails when the text is not an absolute URI.
    MonoObject* parsed = mono_object_new(mono_domain_get(), g_uriClass);
    void* args[] = {uri};
    g_uriCtor->invoke(parsed, args);
    // The invocation returns the bool boxed, so it has to be unboxed before the test.
    if (!unbox<MonoBoolean>(g_uriIsFile->invoke(parsed)))
        return nullptr;
    // LocalPath also undoes percent escapes, so %20 in the URI comes back as a space.
    return reinterpret_cast<MonoString*>(g_uriLocalPath->invoke(parsed));
}

int32_t compareCulture(MonoString* a, MonoString* b) {
    void* args[] = {b};
    // Only the sign of the result matters: negative when a sorts before b, 0 when they compare
    // equal, positive when a sorts after b. A null b sorts before a.
    return unbox<int32_t>(g_stringCompareTo->invoke(a, args));
}

// Both arrays are reordered in place, and each item follows its key: keys b, a with items 1, 2
// become a, b with 2, 1. The sort is not stable, so items with equal keys may change their
// relative order. The items array must be at least as long as keys, or the sort raises an
// exception.
void sortCulture(MonoArray* keys, MonoArray* items) {
    void* args[] = {keys, items};
    g_arraySortPaired->invoke(nullptr, args);
}

}  // namespace clr::reflect
