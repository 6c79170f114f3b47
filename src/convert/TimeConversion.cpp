// TimeConversion: ATime128 to FILETIME by an exact product, and back through a double of seconds.
#include "convert/TimeConversion.h"
#include <cstring>

namespace convert {

namespace {
double fromBits(uint64_t bits) noexcept {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

const tFixedPoint128 kEpoch(0, TimeConversion::kEpochOffset);
const tFixedPoint128 kTicksPerSecond = tFixedPoint128::fromDouble(fromBits(0x416312D000000000));  // 1e7
const double kSecondsPerTick = fromBits(0x3E7AD7F29ABCAF48);  // the double nearest 1e-7
}  // namespace

FileTime TimeConversion::toFILETIME(const gorix::ATime128& abstime) noexcept {
    tFixedPoint128 p(abstime.fraction, abstime.seconds);
    p *= kTicksPerSecond;
    p += kEpoch;
    return {p.word(2), p.word(3)};
}

gorix::ATime128& TimeConversion::toATime128(gorix::ATime128& result, FileTime ft) noexcept {
    tFixedPoint128 d(0, ft.count());
    d -= kEpoch;
    const tFixedPoint128 t = tFixedPoint128::fromDouble(d.toDouble() * kSecondsPerTick);
    result.fraction = t.low();
    result.seconds = t.high();
    return result;
}

}  // namespace convert
