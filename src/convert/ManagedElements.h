// Elements of a managed array of any rank by row-major position, read and stored as Array.GetValue/SetValue do.
#pragma once
#include <cstdint>
#include <mono/metadata/object.h>

namespace convert {

/// The elements of one managed array, by their position in row-major order (the storage order,
/// whatever the lower bounds). Values of the element's own class move directly; any other value is
/// stored through Array.SetValue, which widens primitives and raises the platform's invalid cast.
/// Lives on the stack only: it holds the runtime's objects.
class ManagedElements {
public:
    explicit ManagedElements(MonoArray* array);

    /// The element at position i (boxed for a value type), whose indices are given for the
    /// platform's own access where direct access does not apply.
    MonoObject* get(uintptr_t i, const int32_t* indices, int32_t rank) const;
    /// Stores value at position i of a new array (null leaves the zero or null it holds).
    void set(uintptr_t i, const int32_t* indices, int32_t rank, MonoObject* value) const;

private:
    MonoArray* m_array;
    MonoClass* m_class;
    int32_t m_size;
    bool m_valueType;
    bool m_plainBytes;
    bool m_pointer;
};

}  // namespace convert
