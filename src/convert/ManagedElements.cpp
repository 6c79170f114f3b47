// ManagedElements: direct moves of elements of the array's own class, the platform's accessors otherwise.
#include "convert/ManagedElements.h"
#include <cstring>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include "clr/Bound.h"
#include "clr/Box.h"
#include "clr/Method.h"
#include "convert/Allocation.h"

namespace convert {

namespace {
const clr::Bound<MonoClass*> g_arrayClass{[] { return clr::corlibClass("System", "Array"); }};

// The int[] overloads take one index per dimension, so a single method serves arrays of every
// rank.
const clr::Bound<clr::Method> g_arrayGetValue{[] { return clr::Method(g_arrayClass, "GetValue(int[])"); }};
const clr::Bound<clr::Method> g_arraySetValue{[] { return clr::Method(g_arrayClass, "SetValue(object,int[])"); }};

/// A managed int[] holding the indices.
MonoArray* indexArray(const int32_t* indices, int32_t rank) {
    // The caller's indices must hold at least rank entries; int elements contain no references, so
    // a plain memcpy fills the array.
    MonoArray* array = mono_array_new(mono_domain_get(), mono_get_int32_class(), static_cast<uintptr_t>(rank));
    std::memcpy(mono_array_addr(array, int32_t, 0), indices, sizeof(int32_t) * static_cast<size_t>(rank));
    return array;
}

int typeCode(MonoClass* klass) { return mono_type_get_type(mono_class_get_type(klass)); }
}  // namespace

ManagedElements::ManagedElements(MonoArray* array)
    : m_array(array),
      m_class(mono_class_get_element_class(clr::classOf(reinterpret_cast<MonoObject*>(array)))),
      m_size(mono_array_element_size(clr::classOf(reinterpret_cast<MonoObject*>(array)))),
      m_valueType(mono_class_is_valuetype(m_class)) {
    const int code = typeCode(m_class);
    // Primitives hold no references, so their bytes copy without the collector's barriers.
    m_plainBytes = (code >= MONO_TYPE_BOOLEAN && code <= MONO_TYPE_R8) || code == MONO_TYPE_I || code == MONO_TYPE_U;
    m_pointer = code == MONO_TYPE_PTR || code == MONO_TYPE_FNPTR;
}

MonoObject* ManagedElements::get(uintptr_t i, const int32_t* indices, int32_t rank) const {
    if (m_pointer) {
        // Pointers do not box: the platform's accessor raises its own error.
        void* args[] = {indexArray(indices, rank)};
        return g_arrayGetValue->invoke(m_array, args);
    }
    void* slot = mono_array_addr_with_size(m_array, m_size, i);
    if (m_plainBytes)
        return Allocation::box(m_class, slot, static_cast<size_t>(m_size));
    if (m_valueType)
        return mono_value_box(mono_domain_get(), m_class, slot);
    return *static_cast<MonoObject**>(slot);
}

void ManagedElements::set(uintptr_t i, const int32_t* indices, int32_t rank, MonoObject* value) const {
    if (!value)
        return;
    if (!m_pointer) {
        if (m_valueType && clr::classOf(value) == m_class) {
            if (m_plainBytes)
                std::memcpy(mono_array_addr_with_size(m_array, m_size, i), clr::unboxed(value),
                            static_cast<size_t>(m_size));
            else
                mono_value_copy_array(m_array, static_cast<int>(i), clr::unboxed(value), 1);
            return;
        }
        if (!m_valueType && mono_object_isinst(value, m_class)) {
            mono_array_setref(m_array, i, value);
            return;
        }
    }
    void* args[] = {value, indexArray(indices, rank)};
    g_arraySetValue->invoke(m_array, args);
}

}  // namespace convert
