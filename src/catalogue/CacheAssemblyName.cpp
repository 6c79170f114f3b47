// CacheAssemblyName: display text, simple name and version of one cache entry, with COM reference counting.
#include "catalogue/CacheAssemblyName.h"
#include <cstring>
#include <new>

namespace catalogue {

// Presents one cache entry's identity through the COM name interface, reporting results as status
// codes. Texts are built from the stored identity on request and leave through copyOut, which sets
// the length convention for both GetDisplayName and GetName. IsEqual relies on that convention
// when it asks another name object for its display text. The identity is set at construction and
// no method here changes it.
bool Guid::operator==(const Guid& o) const noexcept {
    return data1 == o.data1 && data2 == o.data2 && data3 == o.data3 && std::memcmp(data4, o.data4, 8) == 0;
}

HResult copyOut(const std::u16string& text, char16_t* buffer, uint32_t* chars) {
    if (!chars)
        return kInvalidArgument;
    // Lengths count the NUL: "abc" needs 4, so a buffer of 3 is left untouched and *chars becomes
    // 4. Passing a null buffer is thus a way to ask for the size.
    const size_t needed = text.size() + 1;
    if (!buffer || *chars < needed) {
        *chars = static_cast<uint32_t>(needed);
        return kInsufficientBuffer;
    }
    std::memcpy(buffer, text.c_str(), needed * sizeof(char16_t));
    *chars = static_cast<uint32_t>(needed);
    return kOk;
}

CacheAssemblyName* CacheAssemblyName::create(CacheIdentity identity) {
    return new CacheAssemblyName(std::move(identity));
}

std::u16string CacheAssemblyName::displayText(uint32_t displayFlags) const {
    // Zero flags stand for the kDisplayName set, not for the bare simple name.
    if (displayFlags == 0)
        displayFlags = kDisplayName;
    std::u16string text = m_identity.name;
    if (displayFlags & kDisplayVersion)
        text += u", Version=" + m_identity.version;
    if (displayFlags & kDisplayCulture)
        text += u", Culture=" + (m_identity.culture.empty() ? std::u16string(u"neutral") : m_identity.culture);
    if (displayFlags & kDisplayPublicKeyToken)
        text += u", PublicKeyToken=" + (m_identity.token.empty() ? std::u16string(u"null") : m_identity.token);
    return text;
}

// The cache's names are read-only and carry no properties of their own beyond name and version.
HResult CacheAssemblyName::SetProperty(uint32_t, const void*, uint32_t) {
    return kNotImplemented;
}

HResult CacheAssemblyName::GetProperty(uint32_t, void*, uint32_t*) {
    return kNotImplemented;
}

HResult CacheAssemblyName::Finalize() {
    return kOk;
}

HResult CacheAssemblyName::GetDisplayName(char16_t* displayName, uint32_t* chars, uint32_t displayFlags) {
    // Building the text may allocate, and a C++ exception must not cross the COM interface, so it
    // becomes a status.
    try {
        return copyOut(displayText(displayFlags), displayName, chars);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
}

HResult CacheAssemblyName::Reserved(const Guid*, IUnknown*, IUnknown*, const char16_t*, int64_t, void*, uint32_t,
                                    void**) {
    return kNotImplemented;
}

HResult CacheAssemblyName::GetName(uint32_t* chars, char16_t* name) {
    return copyOut(m_identity.name, name, chars);
}

HResult CacheAssemblyName::GetVersion(uint32_t* versionHi, uint32_t* versionLow) {
    if (!versionHi || !versionLow)
        return kInvalidArgument;
    // Missing parts stay 0 and anything from a fourth dot on is ignored. "4.0.30319.1" gives
    // 0x00040000 in versionHi and 0x766F0001 in versionLow.
    uint32_t parts[4] = {};
    size_t part = 0;
    for (char16_t c : m_identity.version) {
        if (c == u'.') {
            if (++part == 4)
                break;
        } else if (c >= u'0' && c <= u'9') {
            // The mask keeps each part within its 16 bits, so 65536 wraps to 0 instead of spilling
            // into the neighbouring part.
            parts[part] = (parts[part] * 10 + (c - u'0')) & 0xFFFF;
        }
    }
    *versionHi = parts[0] << 16 | parts[1];
    *versionLow = parts[2] << 16 | parts[3];
    return kOk;
}

HResult CacheAssemblyName::IsEqual(IAssemblyName* other, uint32_t) {
    if (!other)
        return kInvalidArgument;
    try {
        std::u16string mine = displayText(kDisplayName);
        // An equal text needs size + 1 characters with its NUL. One that does not fit even in size
        // + 2 must be longer, which is why kInsufficientBuffer below means unequal and not
        // failure.
        std::u16string theirs(mine.size() + 2, u'\0');
        uint32_t chars = static_cast<uint32_t>(theirs.size());
        HResult status = other->GetDisplayName(theirs.data(), &chars, kDisplayName);
        if (status == kInsufficientBuffer)
            return kFalse;
        if (status < 0)
            return status;
        // The returned length includes the NUL, which has to go before the comparison.
        theirs.resize(chars ? chars - 1 : 0);
        return theirs == mine ? kOk : kFalse;
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
}

HResult CacheAssemblyName::Clone(IAssemblyName** copy) {
    if (!copy)
        return kPointer;
    // The copy gets its own identity and its own single reference, so it can outlive this object.
    try {
        *copy = create(m_identity);
        return kOk;
    } catch (const std::bad_alloc&) {
        *copy = nullptr;
        return kOutOfMemory;
    }
}

}  // namespace catalogue
