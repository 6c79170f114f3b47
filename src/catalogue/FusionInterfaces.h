// The assembly cache's COM interfaces as C++ sees them: IUnknown, IAssemblyName and IAssemblyEnum in
// their slot order (a class of pure virtual functions has the COM table layout under this ABI).
#pragma once
#include <cstdint>

namespace catalogue {

/// A COM status: negative is a failure, 1 (S_FALSE) the end of an enumeration.
using HResult = int32_t;

inline constexpr HResult kOk = 0;
inline constexpr HResult kFalse = 1;
inline constexpr HResult kNotImplemented = static_cast<HResult>(0x80004001);
inline constexpr HResult kNoInterface = static_cast<HResult>(0x80004002);
inline constexpr HResult kPointer = static_cast<HResult>(0x80004003);
inline constexpr HResult kOutOfMemory = static_cast<HResult>(0x8007000E);
inline constexpr HResult kInvalidArgument = static_cast<HResult>(0x80070057);
/// The Win32 insufficient-buffer error as a status.
inline constexpr HResult kInsufficientBuffer = static_cast<HResult>(0x8007007A);

/// A COM interface identifier.
struct Guid {
    uint32_t data1;
    uint16_t data2, data3;
    uint8_t data4[8];
    bool operator==(const Guid& o) const noexcept;
};

inline constexpr Guid kIidIUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid kIidIAssemblyName = {0xCD193BC0, 0xB4BC, 0x11D2, {0x98, 0x33, 0x00, 0xC0, 0x4F, 0xC3, 0x1D, 0x2E}};
inline constexpr Guid kIidIAssemblyEnum = {0x21B8916C, 0xF28E, 0x11D2, {0xA4, 0x73, 0x00, 0xC0, 0x4F, 0x8E, 0xF4, 0x48}};

/// Bits of IAssemblyName::GetDisplayName's flags.
enum AssemblyNameDisplayFlags : uint32_t {
    kDisplayVersion = 0x01,
    kDisplayCulture = 0x02,
    kDisplayPublicKeyToken = 0x04,
    kDisplayName = 0x07,
};

/// Bits of CreateAssemblyEnum's flags.
enum AssemblyCacheFlags : uint32_t {
    kCacheZap = 1,
    kCacheGac = 2,
    kCacheDownload = 4,
};

/// The root of every COM interface.
struct IUnknown {
    virtual HResult QueryInterface(const Guid& iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
};

/// One assembly name of the cache.
struct IAssemblyName : IUnknown {
    virtual HResult SetProperty(uint32_t propertyId, const void* property, uint32_t size) = 0;
    virtual HResult GetProperty(uint32_t propertyId, void* property, uint32_t* size) = 0;
    virtual HResult Finalize() = 0;
    /// Writes the display text and its NUL; *chars is the buffer size in, the characters written
    /// (NUL included) out, or the size needed with kInsufficientBuffer.
    virtual HResult GetDisplayName(char16_t* displayName, uint32_t* chars, uint32_t displayFlags) = 0;
    virtual HResult Reserved(const Guid* iid, IUnknown* reserved1, IUnknown* reserved2, const char16_t* reserved3,
                             int64_t reserved4, void* reserved5, uint32_t reserved6, void** reserved7) = 0;
    /// The simple name, with the buffer rules of GetDisplayName.
    virtual HResult GetName(uint32_t* chars, char16_t* name) = 0;
    virtual HResult GetVersion(uint32_t* versionHi, uint32_t* versionLow) = 0;
    /// kOk when other names the same assembly, kFalse otherwise.
    virtual HResult IsEqual(IAssemblyName* other, uint32_t compareFlags) = 0;
    virtual HResult Clone(IAssemblyName** copy) = 0;
};

/// An enumeration over the cache's assembly names.
struct IAssemblyEnum : IUnknown {
    /// The next name (a new reference), or kFalse and null at the end.
    virtual HResult GetNextAssembly(void* reserved, IAssemblyName** name, uint32_t flags) = 0;
    virtual HResult Reset() = 0;
    virtual HResult Clone(IAssemblyEnum** copy) = 0;
};

}  // namespace catalogue
