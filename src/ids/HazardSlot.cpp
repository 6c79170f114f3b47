// HazardSlot: per-thread slots in blocks that are never freed, each slot reused when its thread ends.
#include "ids/HazardSlot.h"
#include <mono/metadata/object.h>

namespace ids {

/// Slots side by side, so a release reads them with independent loads rather than a chain of
/// pointers through lines their owners keep writing. Blocks are linked once and never freed: a release
/// may be reading any of them.
struct HazardSlot::Block {
    static constexpr size_t kSlots = 64;
    HazardSlot slots[kSlots];
    std::atomic<Block*> next{nullptr};

    static Block* const first;
    static std::atomic<size_t> used;  // slots ever handed out, over all blocks
};

HazardSlot::Block* const HazardSlot::Block::first = new Block;  // never destroyed: threads read it at exit
std::atomic<size_t> HazardSlot::Block::used{0};

HazardSlot& HazardSlot::take() {
    size_t index = 0;
    const size_t used = Block::used.load(std::memory_order_acquire);
    for (Block* block = Block::first; block; block = block->next.load(std::memory_order_acquire)) {
        for (HazardSlot& slot : block->slots) {
            if (index++ >= used)
                break;
            bool taken = false;
            if (!slot.m_taken.load(std::memory_order_relaxed) &&
                slot.m_taken.compare_exchange_strong(taken, true, std::memory_order_acquire))
                return slot;
        }
    }
    // None free: the next slot never handed out, in a block made for it when needed.
    index = Block::used.fetch_add(1, std::memory_order_seq_cst);
    Block* block = Block::first;
    for (size_t b = index / Block::kSlots; b > 0; --b) {
        Block* next = block->next.load(std::memory_order_acquire);
        if (!next) {
            Block* made = new Block;
            if (block->next.compare_exchange_strong(next, made, std::memory_order_seq_cst))
                next = made;
            else
                delete made;
        }
        block = next;
    }
    HazardSlot& slot = block->slots[index % Block::kSlots];
    slot.m_taken.store(true, std::memory_order_relaxed);
    return slot;
}

void HazardSlot::giveBack() noexcept {
    m_taken.store(false, std::memory_order_release);
}

void HazardSlot::announce(uint64_t value) noexcept {
    // An exchange: a full barrier before the check that follows, and it sees a hand-over made meanwhile.
    const uint64_t before = m_value.exchange(value, std::memory_order_seq_cst);
    if (before & kFreeOnLeave)
        release(static_cast<uint32_t>(before));
}

HazardSlot::Hold::~Hold() {
    m_slot.announce(0);
}

void HazardSlot::Hold::protect(uint32_t value) noexcept {
    m_slot.announce(value);
}

void HazardSlot::release(uint32_t value) noexcept {
    // A slot handed out after this count was read belongs to a thread that announces its value after
    // the value left the table (the erase came first), so that thread refuses it without reading it.
    size_t remaining = Block::used.load(std::memory_order_seq_cst);
    for (Block* block = Block::first; block && remaining; block = block->next.load(std::memory_order_seq_cst)) {
        const size_t n = remaining < Block::kSlots ? remaining : Block::kSlots;
        remaining -= n;
        for (size_t i = 0; i < n; ++i) {
            std::atomic<uint64_t>& announced = block->slots[i].m_value;
            uint64_t held = announced.load(std::memory_order_seq_cst);
            // Hand the free to a thread that announces the value; it frees it when it moves off. (The
            // flag is never set for this value already: only one thread at a time releases a value.)
            while (held == value) {
                if (announced.compare_exchange_weak(held, held | kFreeOnLeave, std::memory_order_seq_cst))
                    return;
            }
        }
    }
    mono_gchandle_free(value);
}

}  // namespace ids
