// The reference-number host calls of one event delivery, made together in its callback's GC-safe region.
#pragma once
#include <array>
#include <cstdint>
#include <vector>
#include "clr/ThreadState.h"
#include "gorix/Records.h"
#include "ids/ObjectId.h"

namespace convert {

class ConverterCookies;

/// Collects what a delivery's conversions would ask the host one call (and one pair of thread-state
/// transitions) at a time: a cookie for each value's new identifier, and, after the host callback,
/// what each cookie written back refers to. The delivery makes those host calls in the region of
/// its own host call; the conversions then read the answers. Lives on the delivery's stack; the
/// identifiers still waiting for a cookie are freed when it goes.
class CookieBatch {
public:
    CookieBatch() = default;
    CookieBatch(const CookieBatch&) = delete;
    CookieBatch& operator=(const CookieBatch&) = delete;
    ~CookieBatch();

    /// A new identifier whose cookie goes to datum (which holds 0 until then); the batch owns it.
    void request(ids::PendingId& id, void* datum);
    /// Asks the host for every requested cookie, in order, and writes each into its datum. Stops at
    /// the first refusal: false then, with the cookies made so far still to settle.
    bool makeCookies(const clr::GcSafeFromIcall& region, int32_t domainId, bool hostFrees);
    /// Hands each cookie made to the converter's list (unless the host frees it) and its identifier
    /// to the cookie; the identifiers left without one are freed. Called in the GC-unsafe state.
    void settle(const ConverterCookies& cookies);

    /// Asks the host what a written-back cookie refers to (DNGetClassInstanceFromCookie).
    void answer(const clr::GcSafeFromIcall& region, gorix::MagicCookie_t cookie);
    /// The host's answer for the cookie: its status and the identifier; false when not asked.
    bool answered(gorix::MagicCookie_t cookie, int32_t& status, int32_t& objectId) const;

private:
    struct Request {
        ids::ObjectId id;
        void* datum;
        gorix::MagicCookie_t cookie;
    };
    struct Answer {
        gorix::MagicCookie_t cookie;
        int32_t status;
        int32_t objectId;
    };
    /// A few entries in place (an event has few arguments), more on the heap.
    template <typename T>
    struct Few {
        std::array<T, 8> first;  // only the first count are ever read
        std::vector<T> more;
        size_t count = 0;
        void push(const T& value) {
            if (count < first.size())
                first[count] = value;
            else
                more.push_back(value);
            ++count;
        }
        T& operator[](size_t i) { return i < first.size() ? first[i] : more[i - first.size()]; }
        const T& operator[](size_t i) const { return i < first.size() ? first[i] : more[i - first.size()]; }
    };

    Few<Request> m_requests;
    size_t m_made = 0;     // requests with a cookie
    size_t m_settled = 0;  // requests handed over or freed
    bool m_hostFrees = false;
    Few<Answer> m_answers;
};

}  // namespace convert
