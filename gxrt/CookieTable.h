// Thread-safe table of cookies naming managed objects.
#pragma once

#include <cstdint>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "gorix/gxrt.h"

namespace gxrt::detail {

/// Cookies and who releases each: the library (hostFrees false) or the host.
class CookieTable {
public:
    /// The process-wide table.
    static CookieTable& instance() noexcept;
    /// New nonzero cookie, never one that is live.
    gorix::MagicCookie_t add(const CookieInfo& info);
    /// The entry of a live cookie.
    std::optional<CookieInfo> find(gorix::MagicCookie_t cookie) const;
    /// Releases a live cookie when the releasing side owns it: status 0, kNotFound or kNotOwner.
    int32_t release(gorix::MagicCookie_t cookie, bool byHost);
    /// Hook called after every release, outside the lock.
    void setReleaseHook(std::function<void(gorix::MagicCookie_t, const CookieInfo&)> hook);
    /// What frees the identifier of a cookie the library releases while no hook is set.
    void setIdentifierRelease(GXRTIdentifierReleaseFn release) noexcept { m_identifierRelease.store(release); }

private:
    mutable std::mutex m_mutex;
    std::unordered_map<gorix::MagicCookie_t, CookieInfo> m_cookies;
    gorix::MagicCookie_t m_next = 0x00C00001u;
    std::function<void(gorix::MagicCookie_t, const CookieInfo&)> m_hook;
    /// Frees the identifier of a cookie the library releases, when no hook is set (the host SDK's).
    std::atomic<GXRTIdentifierReleaseFn> m_identifierRelease{nullptr};
};

}  // namespace gxrt::detail
