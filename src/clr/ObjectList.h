// A growing list of managed objects kept in a managed array, safe across collections.
#pragma once
#include <cstddef>
#include <mono/metadata/object.h>
#include "clr/GcHandle.h"

namespace clr {

/// Managed objects in order, held by one strong handle on an object[] (never in native memory).
class ObjectList {
public:
    explicit ObjectList(size_t capacity = 8);
    /// A list holding the elements of a managed array (null: empty).
    static ObjectList of(MonoArray* elements);

    void add(MonoObject* obj);
    /// Whether the same object (by identity) is in the list.
    bool contains(MonoObject* obj) const noexcept;
    size_t size() const noexcept { return m_count; }
    MonoObject* at(size_t i) const noexcept;

private:
    MonoArray* array() const noexcept { return reinterpret_cast<MonoArray*>(m_array.target()); }
    GcHandle m_array;
    size_t m_count = 0;
};

}  // namespace clr
