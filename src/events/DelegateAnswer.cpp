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
/// The slot, and how many delegate deliveries are open on the thread (nested in each other's callbacks).
struct Answers {
    Slot slot;
    uint32_t open = 0;
};
thread_local Answers t_answers;

/// Empties the thread's slot, handing its handles to the caller.
Slot takeSlot(Answers& answers) noexcept {
    Slot taken = answers.slot;
    answers.slot = Slot{};
    return taken;
}

/// Frees the handles of an answer nobody takes.
void drop(const Slot& slot) noexcept {
    clr::GcHandle result = clr::GcHandle::adopt(slot.result);
    clr::GcHandle failure = clr::GcHandle::adopt(slot.failure);
}
}  // namespace

void DelegateAnswer::give(MonoObject* result, MonoObject* failure) {
    Answers& answers = t_answers;
    // With no delegate delivery open (a callback of an event's, or none) nothing would take it.
    if (!answers.open)
        return;
    // Made before the old answer goes, so a failure to make them leaves the old one in place.
    clr::GcHandle newResult = clr::GcHandle::strong(result);
    clr::GcHandle newFailure = clr::GcHandle::strong(failure);
    drop(takeSlot(answers));
    answers.slot = Slot{newResult.release(), newFailure.release(), true};
}

DelegateAnswer::DelegateAnswer() noexcept {
    Answers& answers = t_answers;
    ++answers.open;
    drop(takeSlot(answers));
}

DelegateAnswer::~DelegateAnswer() {
    Answers& answers = t_answers;
    --answers.open;
    drop(takeSlot(answers));
}

bool DelegateAnswer::take() noexcept {
    const Slot given = takeSlot(t_answers);
    m_result = clr::GcHandle::adopt(given.result);
    m_failure = clr::GcHandle::adopt(given.failure);
    return given.given;
}

}  // namespace events
