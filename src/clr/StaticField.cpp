// StaticField: the field's offset and type once; every access a copy at the domain's static data.
#include "clr/StaticField.h"
#include <cstring>
#include <stdexcept>
#include <string>
#include <mono/metadata/metadata.h>

// Exported by the runtime, not declared in its headers: the vtable's block of static fields.
extern "C" void* mono_vtable_get_static_field_data(MonoVTable* vtable);

namespace clr {

namespace {
constexpr uint32_t kStatic = 0x10, kLiteral = 0x40;  // FieldAttributes

MonoClassField* staticField(MonoClass* klass, const char* name) {
    MonoClassField* field = mono_class_get_field_from_name(klass, name);
    if (!field)
        throw std::logic_error(std::string("static field not found: ") + mono_class_get_name(klass) + "::" + name);
    return field;
}
}  // namespace

StaticField::StaticField(MonoClass* klass, const char* name) : StaticField(staticField(klass, name)) {}

StaticField::StaticField(MonoClassField* field) : m_field(field) {
    // A constant has no storage, and a thread-static field's lies elsewhere (its offset reads -1).
    const uint32_t flags = field ? mono_field_get_flags(field) : 0;
    if (!(flags & kStatic) || (flags & kLiteral) || mono_field_get_offset(field) == static_cast<uint32_t>(-1))
        throw std::logic_error(std::string("not a static field with storage: ") +
                               (field ? mono_field_get_name(field) : "(none)"));
    MonoType* type = mono_field_get_type(field);
    int align = 0;
    m_size = mono_type_size(type, &align);
    m_valueClass = mono_type_is_reference(type) ? nullptr : mono_class_from_mono_type(type);
}

void* StaticField::address(MonoVTable* vtable) const noexcept {
    return static_cast<char*>(mono_vtable_get_static_field_data(vtable)) + mono_field_get_offset(m_field);
}

void StaticField::read(MonoVTable* vtable, void* out) const noexcept {
    std::memcpy(out, address(vtable), static_cast<size_t>(m_size));
}

MonoObject* StaticField::object(MonoVTable* vtable) const noexcept {
    MonoObject* value = nullptr;
    std::memcpy(&value, address(vtable), sizeof value);
    return value;
}

void StaticField::writeObject(MonoVTable* vtable, MonoObject* value) const noexcept {
    mono_gc_wbarrier_generic_store(address(vtable), value);
}

void StaticField::writeValue(MonoVTable* vtable, const void* value) const noexcept {
    // The barrier copy tells the collector of any references the value holds.
    mono_gc_wbarrier_value_copy(address(vtable), const_cast<void*>(value), 1, m_valueClass);
}

}  // namespace clr
