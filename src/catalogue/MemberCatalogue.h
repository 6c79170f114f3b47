// The member catalogue: constructors, methods, properties and fields, and events of a class as native lists.
#pragma once
#include <mono/metadata/object.h>
#include "gorix/Records.h"

namespace catalogue {

/// Builds and frees GXMethList, GXPropList and GXEventList records, in the platform's member order.
class MemberCatalogue {
public:
    /// A new list stored in *list at once, then filled with methods (or constructors); the caller
    /// frees it with freeMethodList even when filling fails. A null type is ArgumentNullException.
    static void listMethods(MonoObject* type, gorix::GXMethList** list, bool methods);
    /// Fills a zero-filled list block with method (methods true) or constructor records.
    static void fillMethods(MonoObject* type, gorix::GXMethList* list, bool methods);
    /// Frees the records, the pointer block and the list block; null is ignored.
    static void freeMethodList(gorix::GXMethList* list);

    static void listProperties(MonoObject* type, gorix::GXPropList** list);
    /// Fills the list with property records, then public field records.
    static void fillProperties(MonoObject* type, gorix::GXPropList* list);
    static void freePropertyList(gorix::GXPropList* list);

    static void listEvents(MonoObject* type, gorix::GXEventList** list);
    /// Fills the list with one record per event: its handler's return value and parameters.
    static void fillEvents(MonoObject* type, gorix::GXEventList* list);
    static void freeEventList(gorix::GXEventList* list);

    /// The data conversion's copy rule: primitives, decimal, DateTime, strings, arrays and
    /// enumerations are copied; a null type is ArgumentNullException.
    static bool createsCopy(MonoObject* type);
};

/// Native member of the managed GXConvert.CreatesCopy: the copy rule of a parameter type.
void memberCreatesCopy(MonoObject* type, MonoBoolean* copies);

}  // namespace catalogue
