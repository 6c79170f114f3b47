// One assembly of the cache on disk as a COM-layout IAssemblyName object.
#pragma once
#include <atomic>
#include "catalogue/ComObject.h"
#include <string>
#include "catalogue/FusionInterfaces.h"

namespace catalogue {

/// The identity of one cache entry, as its folders spell it.
struct CacheIdentity {
    std::u16string name;     ///< simple name
    std::u16string version;  ///< "4.0.0.0"
    std::u16string culture;  ///< empty for the neutral culture
    std::u16string token;    ///< public key token in hex, empty for none
};

/// A reference-counted name object; created with one reference, deleted by its last Release.
class CacheAssemblyName final : public ComObject<CacheAssemblyName, IAssemblyName, kIidIAssemblyName> {
public:
    /// A new object holding one reference for the caller.
    static CacheAssemblyName* create(CacheIdentity identity);

    /// "Name, Version=…, Culture=…, PublicKeyToken=…", the parts chosen by the display flags.
    std::u16string displayText(uint32_t displayFlags) const;

    HResult SetProperty(uint32_t propertyId, const void* property, uint32_t size) override;
    HResult GetProperty(uint32_t propertyId, void* property, uint32_t* size) override;
    HResult Finalize() override;
    HResult GetDisplayName(char16_t* displayName, uint32_t* chars, uint32_t displayFlags) override;
    HResult Reserved(const Guid* iid, IUnknown* reserved1, IUnknown* reserved2, const char16_t* reserved3,
                     int64_t reserved4, void* reserved5, uint32_t reserved6, void** reserved7) override;
    HResult GetName(uint32_t* chars, char16_t* name) override;
    HResult GetVersion(uint32_t* versionHi, uint32_t* versionLow) override;
    HResult IsEqual(IAssemblyName* other, uint32_t compareFlags) override;
    HResult Clone(IAssemblyName** copy) override;

private:
    friend class ComObject<CacheAssemblyName, IAssemblyName, kIidIAssemblyName>;
    explicit CacheAssemblyName(CacheIdentity identity) : m_identity(std::move(identity)) {}
    ~CacheAssemblyName() = default;

    CacheIdentity m_identity;
};

/// Copies text and its NUL into a caller's buffer of *chars characters, setting *chars to the
/// characters needed; kInsufficientBuffer when they do not fit.
HResult copyOut(const std::u16string& text, char16_t* buffer, uint32_t* chars);

}  // namespace catalogue
