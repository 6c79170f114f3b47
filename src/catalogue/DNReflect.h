// Native members of DNReflect, the catalogue's static entry points.
#pragma once
#include <cstdint>
#include <mono/metadata/object.h>

namespace catalogue {

/// The catalogue's operations for the host.
class DNReflect {
public:
    // Reflection catalogue: namespaces and classes
    /// The static initialisation: the cached generic-definition properties of this domain.
    static void staticInit(MonoObject** typeProperty, MonoObject** methodProperty);
    static void isGenericType(MonoObject* type, MonoBoolean* generic);
    static void isGenericMethod(MonoObject* method, MonoBoolean* generic);
    static void getNestedType(MonoObject* declaringType, MonoString** nestedTypeName);
    /// The hash of MyClassInfo and NSpaceInfo: that of the text's sort key under the current culture.
    static void cultureHash(MonoString* text, int32_t* hash);
    /// MyClassInfo and NSpaceInfo: the culture-aware comparison of own text with another's, which
    /// must be of the same class (ArgumentException otherwise; Equals is then false).
    static void compareClassInfo(MonoString* name, MonoObject* other, int32_t* result);
    static void equalsClassInfo(MonoString* name, MonoObject* other, MonoBoolean* result);
    static void compareNSpaceInfo(MonoString* nameSpace, MonoObject* other, int32_t* result);
    static void equalsNSpaceInfo(MonoString* nameSpace, MonoObject* other, MonoBoolean* result);

    // Reflection catalogue: members (the flag arrives as the runtime's one-byte boolean)
    static void listMethods(MonoObject* type, intptr_t ppMethList, MonoBoolean bLoadMeths);
    static void getMethodsOrConstrs(MonoObject* type, intptr_t pMethList, MonoBoolean bLoadMeths);
};

}  // namespace catalogue
