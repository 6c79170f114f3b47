// Resident memory of the test process, and growth rates fitted to samples of it.
#pragma once
#include <unistd.h>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace stress {

// Under AddressSanitizer freed memory is held back on purpose (its quarantine) and every operation is
// many times slower: resident memory is measured in the plain build only.
#if defined(__SANITIZE_ADDRESS__)
#define GORIX_STRESS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GORIX_STRESS_SANITIZED 1
#endif
#endif
#ifdef GORIX_STRESS_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

/// Resident memory of this process in bytes: the second field of /proc/self/statm, in pages.
inline double residentBytes() {
    long size = 0, resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    const bool read = statm && std::fscanf(statm, "%ld %ld", &size, &resident) == 2;
    if (statm)
        std::fclose(statm);
    if (!read)
        throw std::runtime_error("cannot read /proc/self/statm");
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

/// The least-squares slope of y over x from sample `from` on, which single readings cannot sway (the
/// collector and the allocator take and return memory in steps of many pages).
inline double slope(const std::vector<double>& x, const std::vector<double>& y, size_t from = 0) {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = from; i < x.size() && i < y.size(); ++i) {
        n += 1;
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    const double d = n * sxx - sx * sx;
    return d == 0 ? 0 : (n * sxy - sx * sy) / d;
}

}  // namespace stress
