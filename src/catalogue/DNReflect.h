// Native members of DNReflect, the catalogue's static entry points.
#pragma once
#include <cstdint>
#include <mono/metadata/object.h>

namespace catalogue {

/// The catalogue's operations for the host.
class DNReflect {
public:
    /// The same loader as the agent's: registers the path, loads by name; null on any failure.
    static void loadAnAssembly(MonoString* assemblyName, MonoString* assemblyPath, MonoObject** assembly);

    // Reflection catalogue: assemblies
    static void listGACAssemblies(intptr_t* list);
    static void freeAssemblyList(intptr_t ppAssemblyList);
    static void getAssembly(MonoObject* assembly, intptr_t pAssembly);
    static void freeAssembly(intptr_t pAssembly);

    // Reflection catalogue: namespaces and classes
    /// The static initialisation: the cached generic-definition properties of this domain.
    static void staticInit(MonoObject** typeProperty, MonoObject** methodProperty);
    static void listNameSpaces(MonoObject* assembly, int32_t flags, intptr_t pAsmInfo);
    static void freeNamespaceArray(intptr_t ppNameSpaceArray, int32_t numElems);
    static void getClassInfoForType(MonoObject* type, intptr_t pClassInfo);
    static void freeClassInfo(intptr_t pClassInfo);
    static void isGenericType(MonoObject* type, MonoBoolean* generic);
    static void isGenericMethod(MonoObject* method, MonoBoolean* generic);
    static void getNestedType(MonoObject* declaringType, MonoString** nestedTypeName);
    /// MyClassInfo and NSpaceInfo: the culture-aware comparison of own text with another's, which
    /// must be of the same class (ArgumentException otherwise; Equals is then false).
    /// The hash of MyClassInfo and NSpaceInfo: that of the text's sort key under the current culture.
    static void cultureHash(MonoString* text, int32_t* hash);
    static void compareClassInfo(MonoString* name, MonoObject* other, int32_t* result);
    static void equalsClassInfo(MonoString* name, MonoObject* other, MonoBoolean* result);
    static void compareNSpaceInfo(MonoString* nameSpace, MonoObject* other, int32_t* result);
    static void equalsNSpaceInfo(MonoString* nameSpace, MonoObject* other, MonoBoolean* result);

    // Reflection catalogue: members
    static void listMethods(MonoObject* type, intptr_t ppMethList, MonoBoolean bLoadMeths);
    static void getMethodsOrConstrs(MonoObject* type, intptr_t pMethList, MonoBoolean bLoadMeths);
    static void freeMethodList(intptr_t pMethodList);
    static void listProps(MonoObject* type, intptr_t ppPropList);
    static void getProperties(MonoObject* type, intptr_t pPropList);
    static void freePropertyList(intptr_t pPropertyList);
    static void listEvents(MonoObject* type, intptr_t ppEventList);
    static void getEvents(MonoObject* type, intptr_t pEventList);
    static void freeEventList(intptr_t pEventList);
};

}  // namespace catalogue
