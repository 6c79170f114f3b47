// Native event callbacks, and the public Events over them.
#include "EventDispatcher.h"

#include <cstring>
#include <stdexcept>

namespace gxrt {
namespace detail {

// Routes an event record to the callback registered under its viReference. Events::On and the C
// entry points fill the same table, so a reference taken through one is refused to the other.
// Callbacks are held by shared pointer: dispatch copies the pointer under the lock and calls after
// releasing it, so a removal during a call drops only the table's share. A Registration removes
// its entry when it is destroyed.
EventDispatcher& EventDispatcher::instance() noexcept {
    static EventDispatcher dispatcher;
    return dispatcher;
}

bool EventDispatcher::add(int32_t reference, EventCallback callback) {
    auto shared = std::make_shared<EventCallback>(std::move(callback));
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_callbacks.emplace(reference, std::move(shared)).second;
}

bool EventDispatcher::remove(int32_t reference) noexcept {
    // Destroying a callback can run outside code, such as a context's release function, which may
    // call back into this table; doing that under the lock would deadlock.
    std::shared_ptr<EventCallback> gone;  // destroyed after the lock is released
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_callbacks.find(reference);
    if (it == m_callbacks.end()) return false;
    gone = std::move(it->second);
    m_callbacks.erase(it);
    return true;
}

int32_t EventDispatcher::dispatch(gorix::GXEventCbkInfo& info) noexcept {
    std::shared_ptr<EventCallback> callback;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_callbacks.find(info.viReference);
        if (it == m_callbacks.end()) return status::kNotFound;
        // This share keeps the callback alive through the call even if it unregisters itself.
        callback = it->second;
    }
    try {
        return (*callback)(info);
    } catch (...) {
        return status::kCallbackFailed;
    }
}

}  // namespace detail

Events::Registration::Registration(Registration&& other) noexcept : m_ref(other.m_ref) { other.m_ref = 0; }

Events::Registration& Events::Registration::operator=(Registration&& other) noexcept {
    // Without this test, self-assignment would zero the handle and remove its own callback.
    if (this != &other) {
        int32_t old = m_ref;
        m_ref = other.m_ref;
        other.m_ref = 0;
        // Comes last so the handle already has its new state if destroying the old callback runs
        // code that looks at it.
        if (old) detail::EventDispatcher::instance().remove(old);
    }
    return *this;
}

Events::Registration::~Registration() {
    if (m_ref) detail::EventDispatcher::instance().remove(m_ref);
}

Events::Registration Events::On(int32_t viReference, EventCallback callback) {
    // 0 marks a Registration that owns nothing, so an entry under 0 would never be removed by its
    // handle.
    if (viReference == 0) throw std::invalid_argument("gxrt: callback reference 0 names none");
    if (!callback) throw std::invalid_argument("gxrt: empty callback");
    if (!detail::EventDispatcher::instance().add(viReference, std::move(callback)))
        throw std::invalid_argument("gxrt: callback reference already registered");
    return Registration(viReference);
}

std::vector<gorix::GXEParamInfo*> Events::Params(const gorix::GXEventCbkInfo& info) {
    std::vector<gorix::GXEParamInfo*> out;
    gorix::GXEParamInfo** list = info.paramList;
    if (!list || info.numParams <= 0) return out;
    // Copies the pointers, not the records, so writes through them reach the originals.
    out.assign(list, list + info.numParams);
    return out;
}

uint32_t Events::Datum(const gorix::GXEParamInfo& param) noexcept {
    uint32_t v;
    // memcpy reads the four bytes without requiring datum to be aligned or typed as uint32_t.
    std::memcpy(&v, param.datum, sizeof v);
    return v;
}

void Events::SetDatum(gorix::GXEParamInfo& param, uint32_t value) noexcept {
    std::memcpy(param.datum, &value, sizeof value);
}

}  // namespace gxrt

namespace {
/// The context of a callback registered through the C entry points; released with the callback.
struct CContext {
    gxrt::GXRTEventCallbackFn callback;
    void* context;
    void (*release)(void*);
    ~CContext() {
        if (release) release(context);
    }
};
}  // namespace

int32_t gxrt::GXRTAddEventCallback(int32_t viReference, GXRTEventCallbackFn callback, void* context,
                                   void (*releaseContext)(void* context)) {
    if (viReference == 0 || !callback) return gxrt::status::kBadArgument;
    try {
        // release starts null so that neither the temporary CContext destroyed on this line nor a
        // refused registration releases the caller's context. held keeps a share until this
        // function returns, so release is set before the last share can go, even if another thread
        // removes the entry at once.
        auto held = std::make_shared<CContext>(CContext{callback, context, nullptr});
        gxrt::EventCallback call = [held](gorix::GXEventCbkInfo& info) { return held->callback(held->context, &info); };
        if (!gxrt::detail::EventDispatcher::instance().add(viReference, std::move(call)))
            return gxrt::status::kInUse;
        // Only a registered callback owns its context: a refused one leaves it to the caller.
        held->release = releaseContext;
        return gxrt::status::kOk;
    } catch (const std::bad_alloc&) {
        return gxrt::status::kOutOfMemory;
    }
}

int32_t gxrt::GXRTRemoveEventCallback(int32_t viReference) {
    return gxrt::detail::EventDispatcher::instance().remove(viReference) ? gxrt::status::kOk
                                                                          : gxrt::status::kNotFound;
}
