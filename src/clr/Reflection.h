// The platform's reflection, as the catalogue reads it: one call per fact of a type, assembly or member.
#pragma once
#include <cstdint>
#include <mono/metadata/object.h>

namespace clr {

/// System.Reflection.BindingFlags, the bits the engine combines.
namespace binding {
constexpr int32_t kInstance = 4, kStatic = 8, kPublic = 16, kFlattenHierarchy = 64, kInvokeMethod = 256,
                  kGetField = 1024, kSetField = 2048, kGetProperty = 4096, kSetProperty = 8192;
}  // namespace binding

}  // namespace clr

namespace clr::reflect {

// System.Type (every call takes a non-null Type; null fails with NullReferenceException).
bool isByRef(MonoObject* type);
bool hasElementType(MonoObject* type);
bool isArray(MonoObject* type);
bool isEnum(MonoObject* type);
bool isInterface(MonoObject* type);
bool isValueType(MonoObject* type);
bool isAbstract(MonoObject* type);
bool isPrimitive(MonoObject* type);
bool isGenericTypeDefinition(MonoObject* type);
/// A constructed or open generic type (IsGenericType).
bool isGenericType(MonoObject* type);
/// A type parameter of a generic type or method (IsGenericParameter).
bool isGenericParameter(MonoObject* type);
bool isPointer(MonoObject* type);
bool containsGenericParameters(MonoObject* type);
/// A type parameter's index among its declarer's type parameters.
int32_t genericParameterPosition(MonoObject* type);
/// The generic method that declares a type parameter; null for a type's own type parameter.
MonoObject* declaringMethod(MonoObject* type);
MonoObject* genericTypeDefinition(MonoObject* type);
/// Type.GetGenericArguments.
MonoArray* genericArguments(MonoObject* type);
/// Whether type derives, directly or not, from other (false for other itself).
bool isSubclassOf(MonoObject* type, MonoObject* other);
/// The element (or referred) type of an array, pointer or by-reference type, else null.
MonoObject* elementType(MonoObject* type);
int32_t arrayRank(MonoObject* type);
/// Full name; null when the platform defines none (generic parameters, open constructions).
MonoString* fullName(MonoObject* type);
MonoString* assemblyQualifiedName(MonoObject* type);
MonoString* nameSpace(MonoObject* type);
MonoObject* assemblyOf(MonoObject* type);
MonoObject* baseType(MonoObject* type);
/// Every interface the type implements or inherits, in the platform's order.
MonoArray* interfaces(MonoObject* type);
/// Public members as Type lists them without options.
MonoArray* methods(MonoObject* type);
MonoArray* properties(MonoObject* type);
MonoArray* fields(MonoObject* type);
MonoArray* events(MonoObject* type);
/// Public instance constructors.
MonoArray* constructors(MonoObject* type);
/// The public instance constructor without parameters, or null.
MonoObject* defaultConstructor(MonoObject* type);
/// The public method of that name, or null (AmbiguousMatchException when overloaded).
MonoObject* publicMethod(MonoObject* type, const char* name);
/// Enum.GetUnderlyingType, GetNames and GetValues.
MonoObject* enumUnderlyingType(MonoObject* type);
MonoArray* enumNames(MonoObject* type);
MonoArray* enumValues(MonoObject* type);

// System.Reflection.MemberInfo
MonoString* name(MonoObject* member);
MonoObject* declaringType(MonoObject* member);
/// MemberInfo.MemberType (128 for a nested type).
int32_t memberType(MonoObject* member);

// System.Reflection.Assembly
MonoString* assemblyFullName(MonoObject* assembly);
bool inGlobalAssemblyCache(MonoObject* assembly);
/// The code base URL text; fails for an assembly built in memory.
MonoString* codeBase(MonoObject* assembly);
/// The simple name (GetName().Name).
MonoString* simpleName(MonoObject* assembly);
MonoArray* exportedTypes(MonoObject* assembly);

// System.Reflection.MethodBase and MethodInfo
bool isPublic(MonoObject* method);
bool isConstructor(MonoObject* method);
bool isSpecialName(MonoObject* method);
bool isStatic(MonoObject* method);
bool isGenericMethodDefinition(MonoObject* method);
/// MethodInfo.GetGenericArguments: the type parameters of a generic method definition.
MonoArray* methodGenericArguments(MonoObject* method);
MonoArray* parameters(MonoObject* method);
MonoObject* returnType(MonoObject* method);

/// The runtime's method behind a method description made by the platform's reflection (its
/// RuntimeMethodInfo handle); null for any other kind of description.
MonoMethod* runtimeMethod(MonoObject* method);

// System.Reflection.ParameterInfo
MonoString* parameterName(MonoObject* parameter);
int32_t position(MonoObject* parameter);
MonoObject* parameterType(MonoObject* parameter);
bool isOut(MonoObject* parameter);
bool isIn(MonoObject* parameter);
bool isLcid(MonoObject* parameter);
bool isOptional(MonoObject* parameter);
/// ParameterInfo.Attributes: the ParameterAttributes bits that IsIn, IsOut, IsLcid and IsOptional test.
int32_t parameterAttributes(MonoObject* parameter);

// System.Reflection.PropertyInfo
MonoArray* indexParameters(MonoObject* property);
/// The public get and set accessors, or null.
MonoObject* getter(MonoObject* property);
MonoObject* setter(MonoObject* property);
/// The public accessors.
MonoArray* accessors(MonoObject* property);
bool canRead(MonoObject* property);
bool canWrite(MonoObject* property);
MonoObject* propertyType(MonoObject* property);

// System.Reflection.FieldInfo
bool fieldIsPublic(MonoObject* field);
bool isInitOnly(MonoObject* field);
bool isLiteral(MonoObject* field);
bool fieldIsStatic(MonoObject* field);
MonoObject* fieldType(MonoObject* field);

// System.Reflection.EventInfo
MonoObject* eventHandlerType(MonoObject* event);

// System.Uri
/// The local path of a file URI, or null for any other URI; fails for text that is no URI.
MonoString* localPathOfFileUri(MonoString* uri);

// System.String
/// String.CompareTo: culture-aware, case-sensitive comparison under the current culture.
int32_t compareCulture(MonoString* a, MonoString* b);
/// Sorts keys under the current culture (Array.Sort with the default comparer), items alongside.
void sortCulture(MonoArray* keys, MonoArray* items);

}  // namespace clr::reflect
