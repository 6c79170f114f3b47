// Fields read and written at their offsets: no runtime call (and no thread-state transition) per access.
#pragma once
#include <cstdint>
#include <cstring>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

namespace clr {

/// One instance field of a class, found once by name; accesses go straight to the object's memory.
/// For the engine's hot paths, where the runtime's field calls cost a thread-state transition each.
class FieldSlot {
public:
    /// Throws std::logic_error naming the field when the class has none of that name.
    FieldSlot(MonoClass* klass, const char* name);

    /// A field of value type T (the caller knows the field's type).
    template <typename T>
    T read(MonoObject* obj) const noexcept {
        T value;
        std::memcpy(&value, address(obj), sizeof value);
        return value;
    }
    /// Writes a field of value type T holding no references.
    template <typename T>
    void write(MonoObject* obj, const T& value) const noexcept {
        std::memcpy(address(obj), &value, sizeof value);
    }
    /// A reference field.
    MonoObject* object(MonoObject* obj) const noexcept { return read<MonoObject*>(obj); }
    /// Writes a reference field, with the collector's write barrier.
    void writeObject(MonoObject* obj, MonoObject* value) const noexcept {
        mono_gc_wbarrier_set_field(obj, address(obj), value);
    }

private:
    void* address(MonoObject* obj) const noexcept { return reinterpret_cast<char*>(obj) + m_offset; }
    uint32_t m_offset;
};

}  // namespace clr
