// LiveCounts: the list of per-thread shares, taken over by later threads when their owners end.
#include "native/LiveCounts.h"

namespace native {

namespace {
std::atomic<LiveCounts::Share*> g_shares{nullptr};
}  // namespace

thread_local LiveCounts::Share* LiveCounts::t_share = nullptr;

LiveCounts::Leave::~Leave() {
    t_share = nullptr;
    share->taken.store(false, std::memory_order_release);
}

LiveCounts::Share& LiveCounts::claim() noexcept {
    Share* share = nullptr;
    for (Share* s = g_shares.load(std::memory_order_acquire); s && !share; s = s->next) {
        bool expected = false;
        if (!s->taken.load(std::memory_order_relaxed) &&
            s->taken.compare_exchange_strong(expected, true, std::memory_order_acquire))
            share = s;
    }
    if (!share) {
        share = new Share;  // once per thread at most; out of memory here ends the process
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

int64_t LiveCounts::total(Family family) noexcept {
    int64_t sum = 0;
    for (Share* s = g_shares.load(std::memory_order_acquire); s; s = s->next)
        sum += s->count[family].load(std::memory_order_relaxed);
    return sum;
}

}  // namespace native
