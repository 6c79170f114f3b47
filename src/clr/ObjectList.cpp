// ObjectList: an object[] that doubles when full.
#include "clr/ObjectList.h"
#include "clr/Box.h"

namespace clr {

// Keeps managed references in an object[] behind a strong handle, so the collector sees them while
// the list lives. When m_count reaches the array's length, add copies the elements to a new array
// and moves the handle to it. A capacity of 0 becomes 1, because doubling 0 would never make room.
ObjectList::ObjectList(size_t capacity)
    : m_array(GcHandle::strong(reinterpret_cast<MonoObject*>(newObjectArray(capacity ? capacity : 1)))) {}

ObjectList ObjectList::of(MonoArray* elements) {
    ObjectList list(length(elements));
    for (size_t i = 0, n = length(elements); i < n; ++i)
        list.add(element(elements, i));
    return list;
}

void ObjectList::add(MonoObject* obj) {
    MonoArray* current = array();
    if (m_count == length(current)) {
        // With the default capacity of 8, the ninth add moves the list to 16 slots.
        MonoArray* grown = newObjectArray(2 * m_count);
        for (size_t i = 0; i < m_count; ++i)
            setElement(grown, i, element(current, i));
        m_array = GcHandle::strong(reinterpret_cast<MonoObject*>(grown));
        current = grown;
    }
    setElement(current, m_count++, obj);
}

bool ObjectList::contains(MonoObject* obj) const noexcept {
    MonoArray* current = array();
    for (size_t i = 0; i < m_count; ++i)
        if (element(current, i) == obj)
            return true;
    return false;
}

MonoObject* ObjectList::at(size_t i) const noexcept {
    return element(array(), i);
}

}  // namespace clr
