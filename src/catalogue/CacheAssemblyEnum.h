// An enumeration over a snapshot of the cache's entries, as a COM-layout IAssemblyEnum object.
#pragma once
#include <atomic>
#include "catalogue/ComObject.h"
#include <memory>
#include <vector>
#include "catalogue/CacheAssemblyName.h"

namespace catalogue {

/// A reference-counted enumerator; created with one reference, deleted by its last Release.
class CacheAssemblyEnum final : public ComObject<CacheAssemblyEnum, IAssemblyEnum, kIidIAssemblyEnum> {
public:
    /// A new enumerator over the entries, holding one reference for the caller.
    static CacheAssemblyEnum* create(std::vector<CacheIdentity> entries);

    HResult GetNextAssembly(void* reserved, IAssemblyName** name, uint32_t flags) override;
    HResult Reset() override;
    HResult Clone(IAssemblyEnum** copy) override;

private:
    friend class ComObject<CacheAssemblyEnum, IAssemblyEnum, kIidIAssemblyEnum>;
    CacheAssemblyEnum(std::shared_ptr<const std::vector<CacheIdentity>> entries, size_t next)
        : m_entries(std::move(entries)), m_next(next) {}
    ~CacheAssemblyEnum() = default;

    std::shared_ptr<const std::vector<CacheIdentity>> m_entries;  // shared with clones
    size_t m_next;
};

}  // namespace catalogue
