// CacheAssemblyEnum: hands out one new name object per entry, then S_FALSE.
#include "catalogue/CacheAssemblyEnum.h"
#include <new>

namespace catalogue {

// Walks an immutable snapshot of cache entries, with m_next as the only state that changes. Each
// step creates a fresh name object for the caller to release. Clone shares the snapshot but copies
// the position, so the two then advance independently.
CacheAssemblyEnum* CacheAssemblyEnum::create(std::vector<CacheIdentity> entries) {
    return new CacheAssemblyEnum(std::make_shared<const std::vector<CacheIdentity>>(std::move(entries)), 0);
}

HResult CacheAssemblyEnum::GetNextAssembly(void*, IAssemblyName** name, uint32_t) {
    if (!name)
        return kPointer;
    *name = nullptr;
    if (m_next >= m_entries->size())
        return kFalse;
    try {
        *name = CacheAssemblyName::create((*m_entries)[m_next]);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    // Advanced only after the name was created, so a call that ran out of memory can be repeated
    // for the same entry.
    ++m_next;
    return kOk;
}

HResult CacheAssemblyEnum::Reset() {
    m_next = 0;
    return kOk;
}

HResult CacheAssemblyEnum::Clone(IAssemblyEnum** copy) {
    if (!copy)
        return kPointer;
    try {
        *copy = new CacheAssemblyEnum(m_entries, m_next);
        return kOk;
    } catch (const std::bad_alloc&) {
        *copy = nullptr;
        return kOutOfMemory;
    }
}

}  // namespace catalogue
