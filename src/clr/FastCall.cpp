// FastCall: thunks per method, resolved per receiver class through a small per-thread table.
#include "clr/FastCall.h"
#include "clr/Method.h"
#include <mono/metadata/attrdefs.h>
#include <mono/metadata/class.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/appdomain.h>
#include <atomic>
#include <cstdint>

namespace clr {

namespace {
/// A direct-mapped table of (method, receiver class) → thunk of the override; per thread, so no lock.
struct Resolved {
    MonoMethod* method;
    MonoClass* klass;
    MonoDomain* domain;
    uint64_t epoch;
    void* thunk;
};

/// Bumped at every domain unload; entries of an older epoch are resolved again.
std::atomic<uint64_t> g_epoch{1};
constexpr size_t kSlots = 4096;

size_t slotOf(MonoMethod* method, MonoClass* klass, MonoDomain* domain) {
    // Methods of one class lie a few dozen bytes apart: every address bit must reach the slot.
    const uint64_t mix = (reinterpret_cast<uintptr_t>(method) >> 3) * 0x9E3779B97F4A7C15ull ^
                         (reinterpret_cast<uintptr_t>(klass) >> 3) * 0xC2B2AE3D27D4EB4Full ^
                         (reinterpret_cast<uintptr_t>(domain) >> 4) * 0x165667B19E3779F9ull;
    return static_cast<size_t>(mix >> 52);  // the top 12 bits: 4096 slots
}
}  // namespace

FastCall::FastCall(MonoMethod* method) : m_method(method) {
    uint32_t implFlags = 0;
    const uint32_t flags = mono_method_get_flags(method, &implFlags);
    m_virtual = (flags & MONO_METHOD_ATTR_VIRTUAL) != 0;
}

void FastCall::forgetThunks() noexcept {
    g_epoch.fetch_add(1, std::memory_order_relaxed);
}

void* FastCall::thunkFor(MonoObject* self) const {
    thread_local Resolved table[kSlots] = {};
    MonoClass* klass = m_virtual && self ? classOf(self) : nullptr;
    MonoDomain* domain = mono_domain_get();
    const uint64_t epoch = g_epoch.load(std::memory_order_relaxed);
    Resolved& entry = table[slotOf(m_method, klass, domain)];
    if (entry.method != m_method || entry.klass != klass || entry.domain != domain || entry.epoch != epoch) {
        MonoMethod* target = klass ? mono_object_get_virtual_method(self, m_method) : m_method;
        entry = Resolved{m_method, klass, domain, epoch, mono_method_get_unmanaged_thunk(target)};
    }
    return entry.thunk;
}

}  // namespace clr
