// tFixedPoint128 and TimeConversion against an independent computation in __int128, plus the fixed
// values of host timestamps: epoch, half seconds, instants before the epoch, saturating doubles.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include "convert/TimeConversion.h"
#include "convert/tFixedPoint128.h"

namespace {

using convert::FileTime;
using convert::TimeConversion;
using convert::tFixedPoint128;
using i128 = __int128;
using u128 = unsigned __int128;

constexpr int64_t kEpoch = TimeConversion::kEpochOffset;

/// high * 2^64 + low, built unsigned: shifting a negative value left is undefined in C++17.
i128 composed(int64_t high, uint64_t low) {
    return static_cast<i128>(static_cast<u128>(static_cast<uint64_t>(high)) << 64 | low);
}
i128 raw(const tFixedPoint128& t) { return composed(t.high(), t.low()); }
tFixedPoint128 fixed(i128 v) {
    return tFixedPoint128(static_cast<uint64_t>(v), static_cast<int64_t>(static_cast<u128>(v) >> 64));
}

/// Deterministic 64-bit values (splitmix64), with some magnitudes and signs thrown in.
struct Values {
    uint64_t state = 0x243F6A8885A308D3;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
        return z ^ (z >> 31);
    }
    i128 wide() {
        i128 v = static_cast<i128>(static_cast<u128>(next()) << 64 | next());
        return v >> (next() % 128);  // spread the magnitudes
    }
};

/// The 64.64 product by the rule: magnitudes multiplied in full, bits 64..191, half up, signed.
i128 product(i128 a, i128 b) {
    const bool negative = (a < 0) != (b < 0);
    const u128 x = a < 0 ? -static_cast<u128>(a) : static_cast<u128>(a);
    const u128 y = b < 0 ? -static_cast<u128>(b) : static_cast<u128>(b);
    const u128 mask = ~uint64_t{0};
    const u128 ll = (x & mask) * (y & mask), lh = (x & mask) * (y >> 64), hl = (x >> 64) * (y & mask),
               hh = (x >> 64) * (y >> 64);
    const u128 middle = (ll >> 64) + (lh & mask) + (hl & mask);  // bits 64..191 start here
    u128 result = (middle & mask) | ((hh + (lh >> 64) + (hl >> 64) + (middle >> 64)) << 64);
    if ((ll >> 63) & 1)
        result += 1;
    return negative ? -static_cast<i128>(result) : static_cast<i128>(result);
}

TEST(FixedPoint128, ShiftsMatchWideIntegers) {
    Values values;
    for (int i = 0; i < 200; ++i) {
        const i128 v = values.wide();
        for (int count = -130; count <= 130; ++count) {
            for (bool arithmetic : {false, true}) {
                tFixedPoint128 t = fixed(v);
                t.rightShift(count, arithmetic);
                i128 expected;
                if (count == 0)
                    expected = v;
                else if (count <= -128)
                    expected = 0;
                else if (count >= 128)
                    expected = arithmetic && v < 0 ? -1 : 0;
                else if (count < 0)
                    expected = static_cast<i128>(static_cast<u128>(v) << -count);
                else
                    expected = arithmetic ? v >> count : static_cast<i128>(static_cast<u128>(v) >> count);
                ASSERT_TRUE(raw(t) == expected) << "count " << count << " arithmetic " << arithmetic;
            }
        }
    }
}

TEST(FixedPoint128, NegationAndProductsMatchWideIntegers) {
    Values values;
    for (int i = 0; i < 20000; ++i) {
        const i128 a = values.wide(), b = values.wide();
        tFixedPoint128 t = fixed(a);
        t.negate();
        ASSERT_TRUE(raw(t) == static_cast<i128>(-static_cast<u128>(a)));
        t = fixed(a);
        t *= fixed(b);
        ASSERT_TRUE(raw(t) == product(a, b)) << i;
    }
    // Ties round half up in magnitude: ±2^-64 × 0.5 is ±2^-64.
    tFixedPoint128 tie(1, 0), half(uint64_t{1} << 63, 0);
    tie *= half;
    EXPECT_TRUE(raw(tie) == 1);
    tFixedPoint128 negativeTie = fixed(-1);
    negativeTie *= half;
    EXPECT_TRUE(raw(negativeTie) == -1);
}

TEST(FixedPoint128, DoublesBothWays) {
    // Finite doubles below 2^63 in magnitude: |x| × 2^64 truncated toward zero.
    Values values;
    for (int i = 0; i < 20000; ++i) {
        double x;
        uint64_t bits = values.next();
        std::memcpy(&x, &bits, sizeof x);
        if (!std::isfinite(x) || std::fabs(x) >= 0x1p63)
            continue;
        const i128 expected = static_cast<i128>(std::ldexp(x, 64));
        ASSERT_TRUE(raw(tFixedPoint128::fromDouble(x)) == expected) << x;
    }
    struct Case {
        double x;
        uint64_t low;
        int64_t high;
    };
    const Case cases[] = {
        {std::numeric_limits<double>::infinity(), ~uint64_t{0}, INT64_MAX},
        {std::numeric_limits<double>::quiet_NaN(), ~uint64_t{0}, INT64_MAX},
        {-std::numeric_limits<double>::infinity(), 0, INT64_MIN},
        {-1.5, uint64_t{1} << 63, -2},
        {0.0, 0, 0},
        {std::numeric_limits<double>::denorm_min(), 0, 0},
        {0x1p116, 0, 0},  // wraps past bit 127
    };
    for (const Case& c : cases) {
        const tFixedPoint128 t = tFixedPoint128::fromDouble(c.x);
        EXPECT_EQ(t.low(), c.low) << c.x;
        EXPECT_EQ(t.high(), c.high) << c.x;
    }
    // To double: exact where the value fits a double, else within the rounding of the sum.
    for (int i = 0; i < 20000; ++i) {
        const i128 v = values.wide();
        const double expected = std::ldexp(static_cast<double>(v), -64);
        const double got = fixed(v).toDouble();
        ASSERT_LE(std::fabs(got - expected), std::fabs(expected) * 0x1p-52) << i;
    }
    EXPECT_EQ(tFixedPoint128(0, -1).toDouble(), -1.0);
    EXPECT_EQ(tFixedPoint128(0, INT64_MIN).toDouble(), -0x1p63);  // the most negative value
}

TEST(TimeConversionTest, FileTimesOfKnownInstants) {
    struct Case {
        uint64_t fraction;
        int64_t seconds;
        int64_t count;
    };
    const Case cases[] = {
        {0, 0, kEpoch},                                 // the epoch
        {uint64_t{1} << 63, 0, 95616288005000000},      // half a second after
        {uint64_t{1} << 63, 1, kEpoch + 15000000},      // 00:00:01.5
        {0, -1, 95616287990000000},                     // one second before
        {static_cast<uint64_t>(-184467440737), -1, kEpoch - 1},  // 1e-8 s before: rounds down
        {0, 3029529600, 125911584000000000},            // 2000-01-01
        {0, -9561628800, 0},                            // 1601-01-01
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeConversion::toFILETIME({c.fraction, c.seconds}).count(), c.count) << c.seconds;
}

TEST(TimeConversionTest, FileTimesMatchTheExactProduct) {
    Values values;
    for (int i = 0; i < 20000; ++i) {
        // Up to about 2,000 years either way of the epoch, any fraction.
        const int64_t seconds = static_cast<int64_t>(values.next()) >> 27;
        const i128 t = composed(seconds, values.next());
        const gorix::ATime128 time{static_cast<uint64_t>(t), static_cast<int64_t>(t >> 64)};
        const i128 ticks = (t * 10000000) >> 64;  // floor
        ASSERT_EQ(TimeConversion::toFILETIME(time).count(), static_cast<int64_t>(kEpoch + ticks)) << i;
    }
}

TEST(TimeConversionTest, TimestampsOfFileTimes) {
    gorix::ATime128 t{};
    TimeConversion::toATime128(t, FileTime::of(125911584000000000));
    EXPECT_EQ(t.seconds, 3029529600);
    EXPECT_EQ(t.fraction, 0u);
    EXPECT_EQ(TimeConversion::toFILETIME(t).count(), 125911584000000000);
    TimeConversion::toATime128(t, FileTime::of(125911584005000000));
    EXPECT_EQ(t.seconds, 3029529600);
    EXPECT_EQ(t.fraction, uint64_t{1} << 63);
    EXPECT_EQ(TimeConversion::toFILETIME(t).count(), 125911584005000000);
    // One interval later is lost in the double of seconds.
    TimeConversion::toATime128(t, FileTime::of(125911584000000001));
    EXPECT_EQ(t.seconds, 3029529600);
    EXPECT_EQ(t.fraction, 0u);
    TimeConversion::toATime128(t, FileTime::of(kEpoch));
    EXPECT_EQ(t.seconds, 0);
    EXPECT_EQ(t.fraction, 0u);

    // Anywhere in the date-time range: the timestamp is the count's seconds to a double's precision,
    // and the count comes back within what that precision can hold.
    Values values;
    for (int i = 0; i < 20000; ++i) {
        const int64_t count = static_cast<int64_t>(values.next() % 2650467743999999999);
        TimeConversion::toATime128(t, FileTime::of(count));
        const i128 got = composed(t.seconds, t.fraction);
        const i128 exact = composed(count - kEpoch, 0) / 10000000;
        const double seconds = std::fabs(static_cast<double>(count - kEpoch) * 1e-7);
        const double ulp = seconds > 0 ? std::ldexp(1.0, std::ilogb(seconds) - 52) : 0x1p-1074;
        ASSERT_LE(std::fabs(static_cast<double>(got - exact)), std::ldexp(ulp, 64) * 2) << count;
        const int64_t back = TimeConversion::toFILETIME(t).count();
        ASSERT_LE(std::llabs(back - count), static_cast<int64_t>(ulp * 1e7 * 2) + 1) << count;
    }
}

}  // namespace
