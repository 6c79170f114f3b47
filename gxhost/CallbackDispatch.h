// Internal to gxhost: the host runtime's callback dispatch, where subscriptions and delegates register their callables.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include "DeliveryGate.h"
#include "gorix/gxrt.h"

namespace gxhost::detail {

/// The C entry points of the callback dispatch of the host runtime loaded in the process (gxrt).
class CallbackDispatch {
public:
    /// The loaded host runtime's dispatch; Error when none is loaded. It also hands the host runtime
    /// what frees the identifiers of a delivery's cookies, which are no callable's.
    static CallbackDispatch find();

    /// Registers the gate's callable under a fresh reference counted from `next` (references the
    /// dispatch holds already are skipped) and returns it; deliveries carry the agent and whether the
    /// handler returns a value. Error when the dispatch refuses.
    int32_t add(std::atomic<int32_t>& next, const Agent& agent, std::shared_ptr<DeliveryGate> gate,
                bool hasResult) const;
    /// Unregisters the reference; a delivery running on another thread may still be in its gate.
    void remove(int32_t reference) const noexcept { m_remove(reference); }

private:
    decltype(&gxrt::GXRTAddEventCallback) m_add = nullptr;
    decltype(&gxrt::GXRTRemoveEventCallback) m_remove = nullptr;
};

}  // namespace gxhost::detail
