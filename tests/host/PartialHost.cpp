// A stand-in host module that marks itself as a host runtime but exports only DSDisposeHandle.
#include <atomic>
#include <cstdint>
#include "gorix/Records.h"

#define PARTIAL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::atomic<int> g_disposed{0};
}

PARTIAL_EXPORT const uint32_t gGXRTVersion = 0x01000000;

/// Counts the call and frees nothing: the callers hand it placeholder handles.
PARTIAL_EXPORT int32_t DSDisposeHandle(gorix::GXHandle) {
    ++g_disposed;
    return 0;
}

/// Calls of DSDisposeHandle so far.
PARTIAL_EXPORT int PartialDisposed() {
    return g_disposed;
}
