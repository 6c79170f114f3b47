// Host timestamps and FILETIME counts, one into the other, with the exact 64.64 arithmetic.
#pragma once
#include <cstdint>
#include "convert/tFixedPoint128.h"
#include "gorix/Records.h"

namespace convert {

/// A count of 100-ns intervals since 1601-01-01 00:00:00 UTC, as two 32-bit halves.
struct FileTime {
    uint32_t dwLowDateTime;
    uint32_t dwHighDateTime;
    constexpr int64_t count() const noexcept {
        return static_cast<int64_t>(uint64_t{dwHighDateTime} << 32 | dwLowDateTime);
    }
    static constexpr FileTime of(int64_t count) noexcept {
        return {static_cast<uint32_t>(count), static_cast<uint32_t>(static_cast<uint64_t>(count) >> 32)};
    }
};

/// Conversions between ATime128 (seconds since 1904-01-01 UTC) and FileTime.
class TimeConversion {
public:
    /// 100-ns intervals from 1601-01-01 to 1904-01-01 (110,667 days).
    static constexpr int64_t kEpochOffset = 0x0153B281E0FB4000;

    /// The timestamp's count, rounded toward minus infinity to whole intervals; exact arithmetic.
    static FileTime toFILETIME(const gorix::ATime128& abstime) noexcept;
    /// The count as a timestamp, through a double number of seconds (so a few intervals may be
    /// lost); stored in result, which is returned.
    static gorix::ATime128& toATime128(gorix::ATime128& result, FileTime ft) noexcept;
};

}  // namespace convert
