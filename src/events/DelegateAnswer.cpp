// DelegateAnswer: the calling thread's answer slot, held as GC handle values until its delivery takes it.
#include "events/DelegateAnswer.h"
#include <cstdint>

namespace events {

namespace {
/// The thread's answer not yet taken: plain values, so the slot needs no construction or destruction.
struct Slot {
    uint32_t result = 0;
    uint32_t failure = 0;
    bool given = false;
};
thread_local Slot t_slot;

/// Empties the thread's slot, handing its handles to the caller.
Slot takeSlot() noexcept {
    Slot taken = t_slot;
    t_slot = Slot{};
    return taken;
}

/// Frees the handles of an answer nobody takes.
void drop(const Slot& slot) noexcept {
    clr::GcHandle result = clr::GcHandle::adopt(slot.result);
    clr::GcHandle failure = clr::GcHandle::adopt(slot.failure);
}
}  // namespace

void DelegateAnswer::give(MonoObject* result, MonoObject* failure) {
    // Made before the old answer goes, so a failure to make them leaves the old one in place.
    clr::GcHandle newResult = clr::GcHandle::strong(result);
    clr::GcHandle newFailure = clr::GcHandle::strong(failure);
    drop(takeSlot());
    t_slot = Slot{newResult.release(), newFailure.release(), true};
}

DelegateAnswer::DelegateAnswer() noexcept {
    drop(takeSlot());
}

DelegateAnswer::~DelegateAnswer() {
    drop(takeSlot());
}

bool DelegateAnswer::take() noexcept {
    const Slot given = takeSlot();
    m_result = clr::GcHandle::adopt(given.result);
    m_failure = clr::GcHandle::adopt(given.failure);
    return given.given;
}

}  // namespace events
