// HazardSlot: a list of per-thread slots, never shrunk, each reused when its thread ends.
#include "ids/HazardSlot.h"
#include <mono/metadata/object.h>

namespace ids {

namespace {
std::atomic<HazardSlot*> g_head{nullptr};  // slots are never freed: a release may be reading any
}  // namespace

/// Gives the thread's slot back to the list when the thread ends.
class SlotOwner {
public:
    HazardSlot* slot = nullptr;
    ~SlotOwner() {
        if (slot)
            slot->m_taken.store(false, std::memory_order_release);
        slot = nullptr;
    }
};

namespace {
thread_local SlotOwner t_owner;
}  // namespace

HazardSlot& HazardSlot::mine() {
    if (t_owner.slot)
        return *t_owner.slot;
    HazardSlot* slot = g_head.load(std::memory_order_acquire);
    for (; slot; slot = slot->m_next) {
        bool taken = false;
        if (!slot->m_taken.load(std::memory_order_relaxed) &&
            slot->m_taken.compare_exchange_strong(taken, true, std::memory_order_acquire))
            break;
    }
    if (!slot) {
        slot = new HazardSlot;
        slot->m_next = g_head.load(std::memory_order_relaxed);
        while (!g_head.compare_exchange_weak(slot->m_next, slot, std::memory_order_seq_cst)) {
        }
    }
    t_owner.slot = slot;
    return *slot;
}

void HazardSlot::announce(uint64_t value) noexcept {
    // An exchange: a full barrier before the check that follows, and it sees a hand-over made meanwhile.
    const uint64_t before = m_value.exchange(value, std::memory_order_seq_cst);
    if (before & kFreeOnLeave)
        release(static_cast<uint32_t>(before));
}

HazardSlot::Hold::Hold() : m_slot(mine()) {}

HazardSlot::Hold::~Hold() {
    m_slot.announce(0);
}

void HazardSlot::Hold::protect(uint32_t value) noexcept {
    m_slot.announce(value);
}

void HazardSlot::release(uint32_t value) noexcept {
    for (HazardSlot* slot = g_head.load(std::memory_order_seq_cst); slot; slot = slot->m_next) {
        uint64_t held = slot->m_value.load(std::memory_order_seq_cst);
        // Hand the free to a thread that announces the value; it frees it when it moves off. (The flag
        // is never set for this value already: only one thread at a time releases a value.)
        while (held == value) {
            if (slot->m_value.compare_exchange_weak(held, held | kFreeOnLeave, std::memory_order_seq_cst))
                return;
        }
    }
    mono_gchandle_free(value);
}

}  // namespace ids
