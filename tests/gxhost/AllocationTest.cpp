// Repeated host SDK calls leave nothing allocated behind, the runtime's own allocations included.
#include <gtest/gtest.h>
#include <malloc.h>
#include "support/Runtime.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GORIX_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define GORIX_TEST_ASAN 1
#endif
#ifdef GORIX_TEST_ASAN
#include <sanitizer/allocator_interface.h>
#endif

namespace {

/// Bytes the process's allocator has handed out and not taken back. The leak checker cannot see the
/// runtime's allocations (they are kept where it does not look), so this counts them all.
size_t heapInUse() {
#ifdef GORIX_TEST_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

/// Bytes that runs of body leave allocated, after warm-up runs (caches, JIT, first loads).
template <typename Body>
long bytesKeptBy(int runs, Body body) {
    for (int i = 0; i < 50; ++i)
        body();
    const size_t before = heapInUse();
    for (int i = 0; i < runs; ++i)
        body();
    return static_cast<long>(heapInUse()) - static_cast<long>(before);
}

constexpr int kRuns = 5000;

TEST(GxhostAllocation, StaticCallsByAssemblyNameKeepNothing) {
    auto& rt = test::runtime();
    // A fixture assembly named by its display name, so every call parses an assembly name.
    const long kept = bytesKeptBy(kRuns, [&] { rt.callStatic("Broker", "Fixtures.Values", "Box", {7}); });
    // A collection or a cache may keep a few kilobytes; a block left per call is at least 16 bytes a call.
    EXPECT_LT(kept, 8L * kRuns) << kept << " bytes kept by " << kRuns << " calls";
}

}  // namespace
