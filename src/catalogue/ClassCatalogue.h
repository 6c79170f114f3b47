// The namespace and class catalogue: an assembly's namespaces with their classes, and one class's ancestry.
#pragma once
#include <mono/metadata/object.h>
#include <string>
#include "gorix/Records.h"

namespace catalogue {

/// Builds and frees GXAssemblyInfo listings and GXClassInfo records.
class ClassCatalogue {
public:
    /// The namespaces of the assembly's exported types whose flag word holds every bit of flags,
    /// generic definitions left out; namespaces and classes sorted under the current culture.
    static void listNameSpaces(MonoObject* assembly, int32_t flags, gorix::GXAssemblyInfo* info);
    /// Frees count namespace records of the block, then the block; a null block is ignored.
    static void freeNamespaceArray(gorix::GXNamespaceInfo** block, int32_t count);
    /// Fills the caller's record with the type, its base chain and all its interfaces (each again with
    /// its own); all zero for a generic definition; DNError 1 for a null type; emptied on failure.
    static void getClassInfoForType(MonoObject* type, gorix::GXClassInfo* record);
    /// Frees everything below the record (flags stay); null is ignored.
    static void freeClassInfo(gorix::GXClassInfo* record);

    /// The class flag word: 2 an interface, 9 a value type, else 1 or 9 when constructible, plus 4 for a control.
    static int32_t classFlags(MonoObject* type);
    /// The same, with the type object of the Control class already at hand.
    static int32_t classFlags(MonoObject* type, MonoObject* control);
    /// The display name: the simple name after the enclosing classes' names, each followed by "+"
    /// (for a type that is not nested, the platform's own name string).
    static MonoString* displayName(MonoObject* type);
    /// Whether the type (or method) is a generic definition, through DNReflect's cached properties.
    static bool isGenericType(MonoObject* type);
    static bool isGenericMethod(MonoObject* method);
    /// Whether the platform has generic type (or method) definitions at all, read in the current
    /// domain; a listing reads it once and then asks the platform about each type (or method).
    static bool genericTypesExist();
    static bool genericMethodsExist();
};

}  // namespace catalogue
