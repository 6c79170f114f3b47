// Static fields read and written at their address in a domain's static data, not through the runtime's field calls.
#pragma once
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

namespace clr {

/// One static field of a class (not a constant, not thread-static), accessed at its address in the
/// static data of a domain's vtable. The runtime's mono_field_static_get_value leaves one handle on
/// the calling thread's handle stack per call when no managed frame encloses it: a host thread that
/// calls the bridge for days would keep every one of them (8 bytes a call) until it ends.
class StaticField {
public:
    /// Throws std::logic_error naming the field when the class has no such static field.
    StaticField(MonoClass* klass, const char* name);
    /// The same for a field already found.
    explicit StaticField(MonoClassField* field);

    /// Copies the field's value in vtable's domain to out: a MonoObject* for a reference field, the
    /// value's bytes for a value type. The class's static constructor must have run (the caller's part).
    void read(MonoVTable* vtable, void* out) const noexcept;
    /// A reference field's value in vtable's domain.
    MonoObject* object(MonoVTable* vtable) const noexcept;
    /// Writes a reference field with the collector's write barrier.
    void writeObject(MonoVTable* vtable, MonoObject* value) const noexcept;
    /// Writes a value-type field from the value's bytes.
    void writeValue(MonoVTable* vtable, const void* value) const noexcept;
    bool isReference() const noexcept { return !m_valueClass; }

private:
    void* address(MonoVTable* vtable) const noexcept;
    MonoClassField* m_field;
    MonoClass* m_valueClass;  // null for a reference field
    int m_size;
};

}  // namespace clr
