// TypeHint: the shape of a hint read from its runtime type, and enumeration members by number.
#include "convert/TypeHint.h"
#include <mono/metadata/class.h>
#include <mono/metadata/reflection.h>
#include "clr/Bound.h"
#include "clr/Method.h"

namespace convert {

namespace {
const clr::Bound<MonoClass*> g_decimalClass{[] { return clr::corlibClass("System", "Decimal"); }};
MonoClass* decimalClass() {
    return g_decimalClass;
}
const clr::Bound<clr::Method> g_enumToObject{[] {
    return clr::Method(clr::corlibClass("System", "Enum"), "ToObject(System.Type,object)");
}};
}  // namespace

TypeHint TypeHint::of(MonoObject* type) {
    TypeHint hint;
    if (!type)
        return hint;
    hint.m_type = type;
    MonoType* t = mono_reflection_type_get_type(reinterpret_cast<MonoReflectionType*>(type));
    // The class of a by-reference type is the class of the type it refers to.
    MonoClass* klass = mono_class_from_mono_type(t);
    const bool byRef = mono_type_is_byref(t);
    hint.m_isChar = !byRef && klass == mono_get_char_class();
    hint.m_isDecimal = !byRef && klass == decimalClass();
    if (mono_class_is_enum(klass))
        hint.m_enumeration = byRef ? clr::typeObject(klass) : type;
    return hint;
}

MonoObject* TypeHint::apply(MonoObject* value) const {
    if (!m_enumeration || !value)
        return value;
    void* args[] = {m_enumeration, value};
    return g_enumToObject->invoke(nullptr, args);
}

}  // namespace convert
