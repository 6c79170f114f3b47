// Boxing, unboxing and object-array helpers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

namespace clr {

inline MonoObject* box(int32_t v) { return mono_value_box(mono_domain_get(), mono_get_int32_class(), &v); }
inline MonoObject* box(int64_t v) { return mono_value_box(mono_domain_get(), mono_get_int64_class(), &v); }
inline MonoObject* boxBool(bool v) {
    MonoBoolean b = v;
    return mono_value_box(mono_domain_get(), mono_get_boolean_class(), &b);
}
/// Where a box keeps its value: right after the object header, as the runtime lays every box out
/// (what mono_object_unbox returns, without its change of the thread's state: a shared counter and a
/// stack copy on every call).
inline void* unboxed(MonoObject* box) noexcept {
    return reinterpret_cast<char*>(box) + sizeof(MonoObject);
}
/// The value inside a boxed T (the caller knows the object's type).
template <typename T>
T unbox(MonoObject* obj) {
    return *static_cast<T*>(unboxed(obj));
}

/// A new object[] of n elements in the current domain.
inline MonoArray* newObjectArray(size_t n) { return mono_array_new(mono_domain_get(), mono_get_object_class(), n); }
inline size_t length(MonoArray* a) noexcept { return a ? mono_array_length(a) : 0; }
inline MonoObject* element(MonoArray* a, size_t i) noexcept { return mono_array_get(a, MonoObject*, i); }
inline void setElement(MonoArray* a, size_t i, MonoObject* value) noexcept { mono_array_setref(a, i, value); }
/// Address of element i of an array of value types T.
template <typename T>
T* at(MonoArray* a, size_t i) noexcept {
    return mono_array_addr(a, T, i);
}

}  // namespace clr
