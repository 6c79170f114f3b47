// Signed 64.64 fixed-point numbers: the exact arithmetic behind host timestamps.
#pragma once
#include <cstdint>

namespace convert {

/// A signed 128-bit fixed-point number with 64 integer and 64 fraction bits, two's complement, laid
/// out like ATime128: the low half (fraction) first, the high half (integer part) second. Seen as
/// four 32-bit words w0 (lowest) ... w3, the sign is bit 31 of w3. Nothing here allocates.
class tFixedPoint128 {
public:
    constexpr tFixedPoint128() noexcept = default;
    constexpr tFixedPoint128(uint64_t low, int64_t high) noexcept
        : m_low(low), m_high(static_cast<uint64_t>(high)) {}

    /// |x| × 2^64 truncated toward zero, then signed. +∞ and NaN with the sign bit clear give the
    /// largest value, −∞ and negative NaN the most negative; zero and subnormals give 0; magnitudes of
    /// 2^63 or more lose the bits above bit 127.
    static tFixedPoint128 fromDouble(double x) noexcept;

    constexpr uint64_t low() const noexcept { return m_low; }
    constexpr int64_t high() const noexcept { return static_cast<int64_t>(m_high); }
    /// Word i, 0 the lowest.
    constexpr uint32_t word(int i) const noexcept {
        return static_cast<uint32_t>((i < 2 ? m_low : m_high) >> (32 * (i & 1)));
    }
    constexpr bool isNegative() const noexcept { return (m_high >> 63) != 0; }

    /// Two's complement negation (the most negative value stays as it is).
    void negate() noexcept;
    /// Shifts right by count (left by −count), the fill at the top all ones when arithmetic is true
    /// and the value is negative, else zero. |count| ≥ 128 leaves the fill (right) or 0 (left).
    void rightShift(int32_t count, bool arithmetic) noexcept;
    /// The product, rounded half up in magnitude to the nearest 2^-64; bits above the 128 kept are lost.
    tFixedPoint128& operator*=(const tFixedPoint128& other) noexcept;
    /// 128-bit addition and subtraction, the carry or borrow going from the low half to the high half.
    tFixedPoint128& operator+=(const tFixedPoint128& other) noexcept;
    tFixedPoint128& operator-=(const tFixedPoint128& other) noexcept;
    /// The nearest double, built from the four words in a fixed order of double operations.
    double toDouble() const noexcept;

private:
    uint64_t m_low = 0;
    uint64_t m_high = 0;  // unsigned inside, so the arithmetic wraps rather than overflows
};

}  // namespace convert
