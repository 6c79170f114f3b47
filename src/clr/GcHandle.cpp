// GC handle owners.
#include "clr/GcHandle.h"

namespace clr {

// Makes, moves and frees runtime GC handles, with the value 0 standing for an empty owner; reset()
// and move assignment both go through release(), which empties an owner before its value is used
// elsewhere.
GcHandle GcHandle::strong(MonoObject* obj) {
    return GcHandle(obj ? mono_gchandle_new(obj, false) : 0);
}

GcHandle GcHandle::weak(MonoObject* obj) {
    return GcHandle(obj ? mono_gchandle_new_weakref(obj, false) : 0);
}

GcHandle& GcHandle::operator=(GcHandle&& other) noexcept {
    if (this != &other) {
        uint32_t incoming = other.release();
        // Frees the handle held so far, which the next assignment would otherwise leak.
        reset();
        m_value = incoming;
    }
    return *this;
}

MonoObject* GcHandle::target() const noexcept {
    return m_value ? mono_gchandle_get_target(m_value) : nullptr;
}

uint32_t GcHandle::release() noexcept {
    uint32_t value = m_value;
    m_value = 0;
    return value;
}

void GcHandle::reset() noexcept {
    uint32_t value = release();
    if (value)
        mono_gchandle_free(value);
}

}  // namespace clr
