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
    MonoType* type = nullptr;
    uint64_t unloads = 0;
    MonoClass* klass = nullptr;  ///< the referred type's class for a by-reference type
    bool byRef = false;
    bool isEnum = false;
};

const Facts& factsOf(MonoType* t) {
    constexpr size_t kSlots = 64;
    thread_local Facts seen[kSlots];
    Facts& slot = seen[(reinterpret_cast<uintptr_t>(t) >> 4) % kSlots];
    const uint64_t unloads = ids::DomainLifecycle::unloads();
    if (slot.type != t || slot.unloads != unloads) {
        // The class of a by-reference type is the class of the type it refers to.
        MonoClass* klass = mono_class_from_mono_type(t);
        slot = Facts{t, unloads, klass, mono_type_is_byref(t) != 0, mono_class_is_enum(klass) != 0};
    }
    return slot;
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
