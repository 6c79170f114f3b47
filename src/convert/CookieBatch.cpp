// CookieBatch: cookies asked for in order and written into their data; read-back answers by cookie.
#include "convert/CookieBatch.h"
#include "convert/ConverterCookies.h"
#include "convert/HostData.h"
#include "native/HostRuntime.h"

namespace convert {

CookieBatch::~CookieBatch() {
    for (size_t i = m_settled; i < m_requests.count; ++i) {
        if (i >= m_made) {
            ids::PendingId gone(m_requests[i].id);
        } else if (!m_hostFrees) {
            // Made but never kept (settle did not finish): released here, which frees the identifier.
            native::call<native::DNReleaseCookie>(m_requests[i].cookie);
        }
    }
}

void CookieBatch::request(ids::PendingId& id, void* datum) {
    m_requests.push(Request{id.get(), datum, 0});
    id.release();
}

bool CookieBatch::makeCookies(const clr::GcSafeFromIcall& region, int32_t domainId, bool hostFrees) {
    m_hostFrees = hostFrees;
    for (; m_made < m_requests.count; ++m_made) {
        Request& r = m_requests[m_made];
        if (native::callWithin<native::DNAllocCookieForObject>(region, domainId, static_cast<int32_t>(r.id.m_ref),
                                                               hostFrees ? 1 : 0, &r.cookie) != 0)
            return false;
        storeUnaligned<gorix::MagicCookie_t>(r.datum, r.cookie);
    }
    return true;
}

void CookieBatch::settle(const ConverterCookies& cookies) {
    for (; m_settled < m_requests.count; ++m_settled) {
        const Request& r = m_requests[m_settled];
        if (m_settled >= m_made) {
            ids::PendingId gone(r.id);
            continue;
        }
        // From here the identifier travels with the cookie; whoever releases the cookie frees it.
        if (!m_hostFrees)
            cookies.keep(r.cookie);
    }
}

void CookieBatch::answer(const clr::GcSafeFromIcall& region, gorix::MagicCookie_t cookie) {
    int32_t domainId = 0, objectId = 0;
    const int32_t status =
        native::callWithin<native::DNGetClassInstanceFromCookie>(region, cookie, &domainId, &objectId);
    m_answers.push(Answer{cookie, status, objectId});
}

bool CookieBatch::answered(gorix::MagicCookie_t cookie, int32_t& status, int32_t& objectId) const {
    for (size_t i = 0; i < m_answers.count; ++i)
        if (m_answers[i].cookie == cookie) {
            status = m_answers[i].status;
            objectId = m_answers[i].objectId;
            return true;
        }
    return false;
}

}  // namespace convert
