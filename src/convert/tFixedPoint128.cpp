// tFixedPoint128: negation, shifts, the rounded 256-bit product, and conversions from and to double.
#include "convert/tFixedPoint128.h"
#include <cstring>

namespace convert {

namespace {
// Shifting a 64-bit value by 64 or more is undefined in C++, so both helpers answer 0 there.
uint64_t shiftLeft(uint64_t x, int n) noexcept { return n >= 64 ? 0 : x << n; }
uint64_t shiftRight(uint64_t x, int n) noexcept { return n >= 64 ? 0 : x >> n; }

// Weights of w0 ... w3 in the conversion to double: 2^0/2^64, 2^32/2^64, 2^64/2^64, 2^96/2^64.
constexpr double kScale0 = 1.0 / 18446744073709551616.0;
constexpr double kScale32 = 1.0 / 4294967296.0;
constexpr double kScale64 = 1.0;
constexpr double kScale96 = 4294967296.0;
}  // namespace

tFixedPoint128 tFixedPoint128::fromDouble(double x) noexcept {
    uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const int exponent = static_cast<int>((bits >> 52) & 0x7FF);
    if (exponent == 0x7FF)
        return negative ? tFixedPoint128(0, INT64_MIN) : tFixedPoint128(~uint64_t{0}, INT64_MAX);
    tFixedPoint128 result((bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52), 0);
    // With the hidden bit set, x is bits × 2^(exponent − 1075); scaling by 2^64 leaves a right
    // shift of 1011 − exponent. For 1.0 the exponent is 1023, so 2^52 shifts left by 12 to 2^64:
    // high 1, low 0. Zero and subnormals shift by 1011, which clears the hidden bit they should
    // not have.
    result.rightShift(1011 - exponent, false);
    if (negative)
        result.negate();
    return result;
}

void tFixedPoint128::negate() noexcept {
    m_low = ~m_low + 1;
    // Reads the new low half: the +1 carries upward only when it wrapped to 0, so {low 0, high 1}
    // becomes {0, −1}.
    m_high = ~m_high + (m_low == 0 ? 1 : 0);
}

void tFixedPoint128::rightShift(int32_t count, bool arithmetic) noexcept {
    if (count == 0)
        return;
    // Tested before −count is formed, because negating INT32_MIN would overflow.
    if (count <= -128) {
        m_low = m_high = 0;
        return;
    }
    // Taken before the halves change, since the sign is read from m_high.
    const uint64_t fill = arithmetic && isNegative() ? ~uint64_t{0} : 0;
    if (count >= 128) {
        m_low = m_high = fill;
        return;
    }
    if (count < 0) {
        int n = -count;
        if (n >= 64) {  // whole word first
            m_high = m_low;
            m_low = 0;
            n -= 64;
        }
        if (n > 0) {
            // The high half goes first, as it needs the bits leaving the old low half; the right
            // shift below goes the other way round for the same reason.
            m_high = shiftLeft(m_high, n) | shiftRight(m_low, 64 - n);
            m_low = shiftLeft(m_low, n);
        }
        return;
    }
    int n = count;
    if (n >= 64) {
        m_low = m_high;
        m_high = fill;
        n -= 64;
    }
    if (n > 0) {
        m_low = shiftRight(m_low, n) | shiftLeft(m_high, 64 - n);
        m_high = shiftRight(m_high, n) | shiftLeft(fill, 64 - n);
    }
}

tFixedPoint128& tFixedPoint128::operator*=(const tFixedPoint128& other) noexcept {
    const bool negative = isNegative() != other.isNegative();
    // A copy, so that x *= x does not negate its own operand midway.
    tFixedPoint128 right = other;
    if (right.isNegative())
        right.negate();
    if (isNegative())
        negate();
    uint32_t a[4], b[4];
    for (int i = 0; i < 4; ++i) {
        a[i] = word(i);
        b[i] = right.word(i);
    }
    uint32_t product[8] = {};
    for (int i = 0; i < 4; ++i) {
        uint64_t carry = 0;
        for (int j = 0; j < 4; ++j) {
            // Cannot overflow: (2^32 − 1)² + 2 × (2^32 − 1) is exactly 2^64 − 1.
            const uint64_t t = uint64_t{a[i]} * b[j] + product[i + j] + carry;
            product[i + j] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        product[i + 4] = static_cast<uint32_t>(carry);
    }
    // The full product has 128 fraction bits; dropping words 0 and 1 leaves 64. For 1.5 × 1.5,
    // word 3 is 0x40000000 and word 4 is 2, which reads 2.25.
    m_low = uint64_t{product[2]} | uint64_t{product[3]} << 32;
    m_high = uint64_t{product[4]} | uint64_t{product[5]} << 32;
    if (product[1] & 0x80000000u)  // bit 63 of the product: round half up
        *this += tFixedPoint128(1, 0);
    if (negative)
        negate();
    return *this;
}

tFixedPoint128& tFixedPoint128::operator+=(const tFixedPoint128& other) noexcept {
    const uint64_t low = m_low + other.m_low;
    // An unsigned sum smaller than an operand has wrapped, which is the carry.
    m_high += other.m_high + (low < m_low ? 1 : 0);
    m_low = low;
    return *this;
}

tFixedPoint128& tFixedPoint128::operator-=(const tFixedPoint128& other) noexcept {
    const uint64_t low = m_low - other.m_low;
    // The borrow compares the old low half, so m_low is stored last.
    m_high -= other.m_high + (m_low < other.m_low ? 1 : 0);
    m_low = low;
    return *this;
}

double tFixedPoint128::toDouble() const noexcept {
    // Each word and its power-of-two scale multiply exactly in a double; only the additions can
    // round, so their grouping is part of the result.
    tFixedPoint128 magnitude = *this;
    if (isNegative())
        magnitude.negate();
    // The words are read as unsigned: the negation of the most negative value is its magnitude 2^127.
    const double value = ((magnitude.word(0) * kScale0 + magnitude.word(1) * kScale32) + magnitude.word(2) * kScale64) +
                         magnitude.word(3) * kScale96;
    return isNegative() ? -value : value;
}

}  // namespace convert
