// The cookie state of one managed converter: its domain, who releases its cookies, and the cookies it keeps.
#pragma once
#include <cstdint>
#include <vector>
#include <mono/metadata/object.h>
#include "gorix/Records.h"

namespace convert {

/// Reads and changes the cookie fields of a managed GXConvert (m_domId, m_gxFreesCookies,
/// m_cookieList). The list is a managed List<IntPtr>, so the collector sees it; nothing here keeps
/// a runtime object beyond one call.
class ConverterCookies {
public:
    /// The converter whose fields are used; lives on the stack only.
    explicit ConverterCookies(MonoObject* converter);

    /// The 32-bit form of the converter's domain identifier.
    int32_t domainId() const;
    /// Whether the host (true) or the converter releases the cookies it makes.
    bool hostFrees() const;
    /// Appends a cookie the converter must release itself.
    void keep(gorix::MagicCookie_t cookie) const;
    /// Releases every kept cookie with DNReleaseCookie, first made first, ignoring the results,
    /// then empties the list.
    void releaseAll() const;

    /// Kept cookies taken out of a converter, first made first.
    class Taken {
    public:
        const gorix::MagicCookie_t* begin() const noexcept { return m_many.empty() ? m_few : m_many.data(); }
        const gorix::MagicCookie_t* end() const noexcept { return begin() + m_count; }

    private:
        friend class ConverterCookies;
        gorix::MagicCookie_t m_few[4] = {};
        std::vector<gorix::MagicCookie_t> m_many;
        size_t m_count = 0;
    };
    /// Empties the list and gives what it held, for a caller that releases them itself (releaseAll
    /// is this and a DNReleaseCookie for each).
    Taken takeAll() const;
    /// How many cookies the converter keeps.
    int32_t count() const;

    /// A new, empty cookie list (a List<IntPtr> with room for a few cookies) in the current domain,
    /// made in place: every event delivery makes a converter.
    static MonoObject* newList();

private:
    MonoObject* m_converter;
};

// Internal call of GXConvert.
void convertReleaseCookies(MonoObject* self);

}  // namespace convert
