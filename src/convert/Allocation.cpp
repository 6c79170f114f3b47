// Allocation: vtables each thread remembers, refreshed when its domain changes or any domain unloads.
#include "convert/Allocation.h"
#include <cstring>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include "clr/Box.h"
#include "ids/DomainLifecycle.h"

namespace convert {

namespace {
/// The vtable of one class (or of the vector of one element class) in one domain, as this thread
/// last looked it up.
struct SeenVTable {
    MonoClass* klass = nullptr;
    MonoDomain* domain = nullptr;
    uint64_t unloads = 0;
    MonoVTable* vtable = nullptr;
};

/// A thread's slots, looked up by class. A vtable's address may be another domain's after an unload,
/// so a slot holds only while the count of unloads stays the same.
template <size_t kSlots>
class SeenVTables {
public:
    template <typename Make>
    MonoVTable* get(MonoClass* klass, Make&& make) {
        SeenVTable& slot = m_slots[(reinterpret_cast<uintptr_t>(klass) >> 4) % kSlots];
        MonoDomain* domain = mono_domain_get();
        const uint64_t unloads = ids::DomainLifecycle::unloads();
        if (slot.klass != klass || slot.domain != domain || slot.unloads != unloads)
            slot = SeenVTable{klass, domain, unloads, make(domain, klass)};
        return slot.vtable;
    }

private:
    SeenVTable m_slots[kSlots];
};

// More slots than the plain classes, so that they seldom evict each other.
thread_local SeenVTables<32> t_boxes;
thread_local SeenVTables<16> t_vectors;
}  // namespace

MonoObject* Allocation::box(MonoClass* klass, const void* value, size_t size) {
    MonoVTable* vtable = t_boxes.get(klass, [](MonoDomain* d, MonoClass* k) { return mono_class_vtable(d, k); });
    if (!vtable)
        return mono_value_box(mono_domain_get(), klass, const_cast<void*>(value));
    MonoObject* box = mono_object_new_specific(vtable);
    // Bytes without references need no write barrier.
    if (box)
        std::memcpy(clr::unboxed(box), value, size);
    return box;
}

MonoArray* Allocation::vector(MonoClass* element, uintptr_t n) {
    MonoVTable* vtable = t_vectors.get(element, [](MonoDomain* d, MonoClass* k) {
        MonoClass* array = mono_array_class_get(k, 1);
        return array ? mono_class_vtable(d, array) : nullptr;
    });
    if (!vtable)
        return mono_array_new(mono_domain_get(), element, n);
    return mono_array_new_specific(vtable, n);
}

}  // namespace convert
