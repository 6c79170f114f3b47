// FastCall: thunks per method, resolved per receiver class through a small per-thread table.
#include "clr/FastCall.h"
#include <mono/metadata/attrdefs.h>
#include <mono/metadata/class.h>
#include <mono/metadata/loader.h>
#include <cstdint>

namespace clr {

namespace {
/// A direct-mapped table of (method, receiver class) → thunk of the override; per thread, so no lock.
struct Resolved {
    MonoMethod* method;
    MonoClass* klass;
    void* thunk;
};
constexpr size_t kSlots = 4096;

size_t slotOf(MonoMethod* method, MonoClass* klass) {
    // Methods of one class lie a few dozen bytes apart: every address bit must reach the slot.
    const uint64_t mix = (reinterpret_cast<uintptr_t>(method) >> 3) * 0x9E3779B97F4A7C15ull ^
                         (reinterpret_cast<uintptr_t>(klass) >> 3) * 0xC2B2AE3D27D4EB4Full;
    return static_cast<size_t>(mix >> 52);  // the top 12 bits: 4096 slots
}
}  // namespace

FastCall::FastCall(MonoMethod* method) : m_method(method), m_thunk(nullptr) {
    uint32_t implFlags = 0;
    const uint32_t flags = mono_method_get_flags(method, &implFlags);
    m_virtual = (flags & MONO_METHOD_ATTR_VIRTUAL) != 0;
    if (!(flags & MONO_METHOD_ATTR_ABSTRACT))
        m_thunk = mono_method_get_unmanaged_thunk(method);
}

void* FastCall::thunkFor(MonoObject* self) const {
    if (!m_virtual)
        return m_thunk;
    thread_local Resolved table[kSlots] = {};
    MonoClass* klass = mono_object_get_class(self);
    Resolved& entry = table[slotOf(m_method, klass)];
    if (entry.method != m_method || entry.klass != klass) {
        MonoMethod* target = mono_object_get_virtual_method(self, m_method);
        entry = Resolved{m_method, klass, mono_method_get_unmanaged_thunk(target)};
    }
    return entry.thunk;
}

}  // namespace clr
