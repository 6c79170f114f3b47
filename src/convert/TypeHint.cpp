// TypeHint: the shape of a hint read from its runtime type, and enumeration members by number.
#include "convert/TypeHint.h"
#include <mono/metadata/class.h>
#include <mono/metadata/reflection.h>
#include <atomic>
#include "ids/DomainLifecycle.h"
#include "clr/Bound.h"
#include "clr/Method.h"

namespace convert {

namespace {
const clr::Bound<MonoClass*> g_decimal([] { return clr::corlibClass("System", "Decimal"); });
const clr::Bound<MonoClass*> g_char([] { return mono_get_char_class(); });

/// What a hint needs of a runtime type. Event deliveries read the same few types back again and
/// again, so each thread remembers the facts of the types it met last (each fact costs a runtime
/// call), until a domain unloads.
struct Facts {
    MonoClass* klass = nullptr;  ///< the referred type's class for a by-reference type
    bool byRef = false;
    bool isEnum = false;
};

const Facts& factsOf(MonoType* t) {
    thread_local ids::AddressMemo<MonoType, Facts, 64> seen;
    return seen.get(t, [](MonoType* type) {
        // The class of a by-reference type is the class of the type it refers to.
        MonoClass* klass = mono_class_from_mono_type(type);
        return Facts{klass, mono_type_is_byref(type) != 0, mono_class_is_enum(klass) != 0};
    });
}
}  // namespace

TypeHint TypeHint::of(MonoObject* type) {
    TypeHint hint;
    if (!type)
        return hint;
    hint.m_type = type;
    const Facts& f = factsOf(clr::monoTypeOf(type));
    hint.m_isChar = !f.byRef && f.klass == *g_char;
    hint.m_isDecimal = !f.byRef && f.klass == *g_decimal;
    if (f.isEnum)
        hint.m_enumeration = f.byRef ? clr::typeObject(f.klass) : type;
    return hint;
}

namespace {
const clr::Bound<clr::Method> g_enumToObject{
    [] { return clr::Method(clr::corlibClass("System", "Enum"), "ToObject(System.Type,object)"); }};
}  // namespace

MonoObject* TypeHint::apply(MonoObject* value) const {
    if (!m_enumeration || !value)
        return value;
    void* args[] = {m_enumeration, value};
    return g_enumToObject->invoke(nullptr, args);
}

}  // namespace convert
