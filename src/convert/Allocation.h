// Allocation: boxes of plain values and vectors of plain elements, made from each thread's remembered vtables.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mono/metadata/object.h>

namespace convert {

/// Makes what the conversions of numbers and blocks allocate as mono_value_box and mono_array_new do,
/// without their per-value costs: the vtable is looked up once per thread and domain, and the
/// allocation is a call that leaves the thread's state alone (those two change it on every call, a
/// shared counter and a stack copy each). The caller is GC-unsafe, as every conversion is.
class Allocation {
public:
    /// A new box of klass, a value type whose instances hold no reference (a primitive, Decimal),
    /// holding the size bytes at value; null where the runtime cannot make it, as mono_value_box gives.
    static MonoObject* box(MonoClass* klass, const void* value, size_t size);
    template <typename T>
    static MonoObject* box(MonoClass* klass, T value) {
        return box(klass, &value, sizeof value);
    }
    /// A new one-dimensional, zero-based array of n elements of the class; null where the runtime
    /// cannot make it, as mono_array_new gives.
    static MonoArray* vector(MonoClass* element, uintptr_t n);
};

}  // namespace convert
