// Reflection facts through the platform's own System.Type, Assembly and member classes.
#include "clr/Reflection.h"
#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <stdexcept>
#include <string>
#include "clr/Box.h"
#include "clr/FastCall.h"
#include "clr/ManagedException.h"
#include "clr/Method.h"
#include "clr/Strings.h"

namespace clr::reflect {

namespace {
/// A method of klass or of its nearest base class that declares it.
Method declared(MonoClass* klass, const char* signature) {
    for (MonoClass* k = klass; k; k = mono_class_get_parent(k)) {
        try {
            return Method::find(k, signature);
        } catch (const std::logic_error&) {
        }
    }
    return Method::find(klass, signature);  // reports the miss
}

MonoClass* reflection(const char* name) {
    return corlibClass("System.Reflection", name);
}
MonoClass* typeClass() {
    static MonoClass* const klass = corlibClass("System", "Type");
    return klass;
}
MonoClass* assemblyClass() {
    static MonoClass* const klass = reflection("Assembly");
    return klass;
}
MonoClass* methodBaseClass() {
    static MonoClass* const klass = reflection("MethodBase");
    return klass;
}
MonoClass* parameterClass() {
    static MonoClass* const klass = reflection("ParameterInfo");
    return klass;
}
MonoClass* propertyClass() {
    static MonoClass* const klass = reflection("PropertyInfo");
    return klass;
}
MonoClass* methodInfoClass() {
    static MonoClass* const klass = reflection("MethodInfo");
    return klass;
}
MonoClass* eventClass() {
    static MonoClass* const klass = reflection("EventInfo");
    return klass;
}
MonoClass* memberClass() {
    static MonoClass* const klass = reflection("MemberInfo");
    return klass;
}
MonoClass* fieldClass() {
    static MonoClass* const klass = reflection("FieldInfo");
    return klass;
}

/// The call of one fact, found once on its declaring class.
FastCall fact(MonoClass* klass, const char* signature) {
    return FastCall(declared(klass, signature).get());
}

bool flag(const FastCall& m, MonoObject* self) {
    return m.call<MonoBoolean>(self) != 0;
}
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
#define GORIX_FACT(Result, kind, fn, klass, signature)        \
    Result fn(MonoObject* self) {                             \
        static const FastCall m = fact(klass(), signature);   \
        return kind(m, self);                                 \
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

GORIX_FACT(MonoString*, text, parameterName, parameterClass, "get_Name()")
GORIX_FACT(int32_t, int32, position, parameterClass, "get_Position()")
GORIX_FACT(bool, flag, isOut, parameterClass, "get_IsOut()")
GORIX_FACT(bool, flag, isIn, parameterClass, "get_IsIn()")
GORIX_FACT(bool, flag, isLcid, parameterClass, "get_IsLcid()")
GORIX_FACT(bool, flag, isOptional, parameterClass, "get_IsOptional()")
GORIX_FACT(int32_t, int32, parameterAttributes, parameterClass, "get_Attributes()")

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
GORIX_FACT(MonoObject*, object, parameterType, parameterClass, "get_ParameterType()")
GORIX_FACT(MonoObject*, object, getter, propertyClass, "GetGetMethod()")
GORIX_FACT(MonoObject*, object, setter, propertyClass, "GetSetMethod()")
GORIX_FACT(MonoObject*, object, propertyType, propertyClass, "get_PropertyType()")
GORIX_FACT(MonoObject*, object, fieldType, fieldClass, "get_FieldType()")
GORIX_FACT(MonoObject*, object, eventHandlerType, eventClass, "get_EventHandlerType()")
GORIX_FACT(MonoObject*, object, declaringType, memberClass, "get_DeclaringType()")

#undef GORIX_FACT

MonoString* name(MonoObject* member) {
    static const FastCall m = fact(memberClass(), "get_Name()");
    return text(m, member);
}

MonoMethod* runtimeMethod(MonoObject* method) {
    static MonoClass* const klass = reflection("RuntimeMethodInfo");
    static MonoClassField* const handle = mono_class_get_field_from_name(klass, "mhandle");
    static const uint32_t offset = handle ? mono_field_get_offset(handle) : 0;
    if (!method || !handle || classOf(method) != klass)
        return nullptr;
    return *reinterpret_cast<MonoMethod* const*>(reinterpret_cast<const char*>(method) + offset);
}

int32_t memberType(MonoObject* member) {
    static const FastCall m = fact(memberClass(), "get_MemberType()");
    return int32(m, member);
}

namespace {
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
    return mono_array_new(mono_domain_get(), typeClass(), 0);
}
}  // namespace

bool isSubclassOf(MonoObject* type, MonoObject* other) {
    static const FastCall m = fact(typeClass(), "IsSubclassOf(System.Type)");
    return m.call<MonoBoolean>(type, other) != 0;
}

MonoObject* defaultConstructor(MonoObject* type) {
    static const FastCall m = fact(typeClass(), "GetConstructor(System.Type[])");
    return m.call<MonoObject*>(type, emptyTypes());
}

MonoObject* publicMethod(MonoObject* type, const char* methodName) {
    static const Method m = declared(typeClass(), "GetMethod(string)");
    void* args[] = {newString(methodName)};
    return withArgs(m, type, args);
}

MonoString* simpleName(MonoObject* assembly) {
    static const Method getName = declared(assemblyClass(), "GetName()");
    static const Method nameOf(reflection("AssemblyName"), "get_Name()");
    return reinterpret_cast<MonoString*>(nameOf.invoke(getName.invokeVirtual(assembly)));
}

namespace {
MonoClass* enumClass() {
    static MonoClass* const klass = corlibClass("System", "Enum");
    return klass;
}
}  // namespace

MonoObject* enumUnderlyingType(MonoObject* type) {
    static const Method m(enumClass(), "GetUnderlyingType(System.Type)");
    void* args[] = {type};
    return m.invoke(nullptr, args);
}

MonoArray* enumNames(MonoObject* type) {
    static const Method m(enumClass(), "GetNames(System.Type)");
    void* args[] = {type};
    return reinterpret_cast<MonoArray*>(m.invoke(nullptr, args));
}

MonoArray* enumValues(MonoObject* type) {
    static const Method m(enumClass(), "GetValues(System.Type)");
    void* args[] = {type};
    return reinterpret_cast<MonoArray*>(m.invoke(nullptr, args));
}

MonoString* localPathOfFileUri(MonoString* uri) {
    static MonoClass* const uriClass =
        clr::assemblyClass("System, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089", "System", "Uri");
    static const Method ctor(uriClass, ".ctor(string)");
    static const Method isFile(uriClass, "get_IsFile()");
    static const Method localPath(uriClass, "get_LocalPath()");
    MonoObject* parsed = mono_object_new(mono_domain_get(), uriClass);
    void* args[] = {uri};
    ctor.invoke(parsed, args);
    if (!unbox<MonoBoolean>(isFile.invoke(parsed)))
        return nullptr;
    return reinterpret_cast<MonoString*>(localPath.invoke(parsed));
}

int32_t compareCulture(MonoString* a, MonoString* b) {
    static const Method m(mono_get_string_class(), "CompareTo(string)");
    void* args[] = {b};
    return unbox<int32_t>(m.invoke(a, args));
}

void sortCulture(MonoArray* keys, MonoArray* items) {
    static const Method m(corlibClass("System", "Array"), "Sort(System.Array,System.Array)");
    void* args[] = {keys, items};
    m.invoke(nullptr, args);
}

}  // namespace clr::reflect
