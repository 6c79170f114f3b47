// Thread-safe table of cookies naming managed objects, and the public Cookies over it.
#include "CookieTable.h"

#include <stdexcept>

#include "LiveCounters.h"

namespace gxrt {
namespace detail {

// Hands out numeric cookies for stored CookieInfo entries and lets only the owning side retire
// them. One process-wide table keeps the live entries, the next candidate value and the release
// hook under a single mutex. The public Cookies functions forward to it, and Cookies::Release acts
// as the host.
CookieTable& CookieTable::instance() noexcept {
    static CookieTable table;
    return table;
}

gorix::MagicCookie_t CookieTable::add(const CookieInfo& info) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The cap leaves free values for the search below to find, so that loop ends.
    if (m_cookies.size() >= 0xFFFFFFF0u) throw std::bad_alloc();
    gorix::MagicCookie_t c = m_next;
    while (c == 0 || m_cookies.count(c) != 0) ++c;  // wraps past 0 and live values
    m_next = c + 1;
    m_cookies.emplace(c, info);
    LiveCounters::instance().cookies.fetch_add(1);
    return c;
}

std::optional<CookieInfo> CookieTable::find(gorix::MagicCookie_t cookie) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_cookies.find(cookie);
    if (it == m_cookies.end()) return std::nullopt;
    return it->second;
}

int32_t CookieTable::release(gorix::MagicCookie_t cookie, bool byHost) {
    CookieInfo info;
    std::function<void(gorix::MagicCookie_t, const CookieInfo&)> hook;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_cookies.find(cookie);
        if (it == m_cookies.end()) return status::kNotFound;
        if (it->second.hostFrees != byHost) return status::kNotOwner;
        info = it->second;
        m_cookies.erase(it);
        hook = m_hook;
    }
    LiveCounters::instance().cookies.fetch_sub(1);
    if (hook) {
        hook(cookie, info);
    } else if (!byHost) {
        // The library's cookies (an event delivery's) carry identifiers no host code ever saw: the
        // host SDK frees them, unless a host hook has taken that over.
        if (GXRTIdentifierReleaseFn release = m_identifierRelease.load()) release(info.domainId, info.objectId);
    }
    return status::kOk;
}

void CookieTable::setReleaseHook(std::function<void(gorix::MagicCookie_t, const CookieInfo&)> hook) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hook = std::move(hook);
}

}  // namespace detail

std::optional<CookieInfo> Cookies::Find(gorix::MagicCookie_t cookie) {
    return detail::CookieTable::instance().find(cookie);
}

bool Cookies::Release(gorix::MagicCookie_t cookie) {
    return detail::CookieTable::instance().release(cookie, true) == status::kOk;
}

void Cookies::SetReleaseHook(std::function<void(gorix::MagicCookie_t, const CookieInfo&)> hook) {
    detail::CookieTable::instance().setReleaseHook(std::move(hook));
}

}  // namespace gxrt

void gxrt::GXRTSetIdentifierRelease(GXRTIdentifierReleaseFn release) {
    detail::CookieTable::instance().setIdentifierRelease(release);
}
