// Host data for the managed stress program: gxrt descriptors, f64 arrays and strings behind a C ABI,
// as a C# caller reaches its host's runtime. Every function may run on any thread.
#include <algorithm>
#include <cstring>
#include <string_view>
#include "gorix/gxrt.h"
#include "stress/HostValues.h"
#include "stress/Watchdog.h"

#define STRESS_EXPORT extern "C" __attribute__((visibility("default")))

/// A new reference on a descriptor: 0 i32, 1 f64, 2 one-dimensional f64 array, 3 string; null otherwise.
/// The caller releases it with StressRelease.
STRESS_EXPORT gorix::IgxTypeDescriptor* StressDescriptor(int32_t which) {
    switch (which) {
    case 0: return gxrt::Types::I32().release();
    case 1: return gxrt::Types::F64().release();
    case 2: return gxrt::Types::Array(gxrt::Types::F64()).release();
    case 3: return gxrt::Types::String().release();
    default: return nullptr;
    }
}

STRESS_EXPORT void StressRelease(gorix::IgxTypeDescriptor* td) {
    gxrt::TypeRef::Adopt(td);
}

/// A new f64 array handle holding the values; the caller disposes it with StressDispose.
STRESS_EXPORT gorix::GXHandle StressNewF64Array(const double* values, int32_t count) {
    return stress::newF64Array(std::vector<double>(values, values + count));
}

/// Copies up to capacity elements of an f64 array handle; returns its count, or -1 when it is none.
STRESS_EXPORT int32_t StressReadF64Array(gorix::GXHandle h, double* values, int32_t capacity) {
    if (!gxrt::Memory::HandleSize(h))
        return -1;
    std::vector<double> read = stress::readF64Array(h);
    std::memcpy(values, read.data(), 8 * std::min<size_t>(read.size(), static_cast<size_t>(capacity)));
    return static_cast<int32_t>(read.size());
}

/// A new string handle holding length bytes of UTF-8 text.
STRESS_EXPORT gorix::LStrHandle StressNewString(const char* utf8, int32_t length) {
    return gxrt::Memory::NewString(std::string_view(utf8, static_cast<size_t>(length)));
}

/// Copies up to capacity bytes of a string handle's UTF-8 text; returns its length, or -1 when it is none.
STRESS_EXPORT int32_t StressReadString(gorix::LStrHandle h, char* utf8, int32_t capacity) {
    try {
        std::string text = gxrt::Memory::ReadString(h);
        std::memcpy(utf8, text.data(), std::min<size_t>(text.size(), static_cast<size_t>(capacity)));
        return static_cast<int32_t>(text.size());
    } catch (const std::exception&) {
        return -1;
    }
}

/// Frees what the datum at the location owns, as the descriptor describes it; a COM status.
STRESS_EXPORT int32_t StressDispose(gorix::IgxTypeDescriptor* td, void* datum) {
    return gxrt::Types::DisposeData(gxrt::TypeRef::Borrow(td), datum);
}

/// Starts a watchdog (see Watchdog.h) for the named case; a native thread, so a stalled runtime cannot
/// stop it. StressWatchdogStop ends it.
STRESS_EXPORT stress::Watchdog* StressWatchdogStart(const char* name, int32_t seconds) {
    return new stress::Watchdog(name, std::chrono::seconds(seconds));
}

STRESS_EXPORT void StressWatchdogStop(stress::Watchdog* watchdog) {
    delete watchdog;
}

/// gxrt's live counts: handles, pointers, paths, cookies, descriptor references, variants.
STRESS_EXPORT void StressLive(int64_t counts[6]) {
    gxrt::Live live = gxrt::live();
    const int64_t all[6] = {live.handles, live.pointers, live.paths, live.cookies, live.descriptorRefs, live.variants};
    std::memcpy(counts, all, sizeof all);
}
