// LiveCounts: the list of per-thread shares, taken over by later threads when their owners end.
#include "native/LiveCounts.h"

namespace native {

namespace {
std::atomic<LiveCounts::Share*> g_shares{nullptr};

// The thread's share. (The library is opened at run time, after the process's static TLS block was
// laid out, so its thread-local data cannot use the initial-exec model.)
thread_local LiveCounts::Share* t_share = nullptr;

/// Leaves the thread's share for a later thread when the thread ends.
struct Leave {
    LiveCounts::Share* share;
    ~Leave() {
        t_share = nullptr;
        share->taken.store(false, std::memory_order_release);
    }
};

/// Takes over a share left by an ended thread, or links a new one, and arranges for it to be left
/// when the thread ends.
__attribute__((noinline)) LiveCounts::Share& claim() noexcept {
    LiveCounts::Share* share = nullptr;
    for (LiveCounts::Share* s = g_shares.load(std::memory_order_acquire); s && !share; s = s->next) {
        bool expected = false;
        if (!s->taken.load(std::memory_order_relaxed) &&
            s->taken.compare_exchange_strong(expected, true, std::memory_order_acquire))
            share = s;
    }
    if (!share) {
        share = new LiveCounts::Share;  // once per thread at most; out of memory here ends the process
        share->next = g_shares.load(std::memory_order_relaxed);
        while (!g_shares.compare_exchange_weak(share->next, share, std::memory_order_release,
                                               std::memory_order_relaxed)) {
        }
    }
    // A block counted after this thread's leaving (a thread-exit destructor that frees one) takes a
    // share again, which then stays taken: the counts stay exact.
    thread_local Leave leave{share};
    t_share = share;
    return *share;
}
}  // namespace

void LiveCounts::add(Family family, int64_t delta) noexcept {
    Share* share = t_share;
    std::atomic<int64_t>& count = (share ? *share : claim()).count[family];
    count.store(count.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}

int64_t LiveCounts::total(Family family) noexcept {
    int64_t sum = 0;
    for (Share* s = g_shares.load(std::memory_order_acquire); s; s = s->next)
        sum += s->count[family].load(std::memory_order_relaxed);
    return sum;
}

}  // namespace native
