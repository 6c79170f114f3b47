// ArrayBounds: the index walk over managed array dimensions and the capped element count of host sizes.
#include "convert/ArrayBounds.h"
#include <cstring>

namespace convert {

namespace {
int bitLength(uint32_t value) noexcept {
    int bits = 0;
    for (; value; value >>= 1)
        ++bits;
    return bits;
}
}  // namespace

bool ArrayBounds::incIndices(int32_t* indices, int32_t numDims, int32_t curDim, const ArrayBounds* bounds,
                             bool fromLeftMost) noexcept {
    const int32_t last = fromLeftMost ? numDims - 1 : 0;
    const int32_t step = fromLeftMost ? 1 : -1;
    // 64-bit: a lower bound far below zero must not wrap the distance from it.
    while (int64_t{indices[curDim]} - bounds[curDim].lBound >= int64_t{bounds[curDim].numElems} - 1) {
        if (curDim == last)
            return false;
        indices[curDim] = bounds[curDim].lBound;
        curDim += step;
    }
    ++indices[curDim];
    return true;
}

int32_t ArrayBounds::totalElements(int32_t nd, const void* sizes, std::size_t stride) noexcept {
    int32_t count = 1;
    const auto* p = static_cast<const unsigned char*>(sizes);
    for (int32_t d = 0; d < nd; ++d, p += stride) {
        int32_t size;
        std::memcpy(&size, p, sizeof size);  // host data is byte-packed
        if (size < 0)
            return -1;
        if (bitLength(static_cast<uint32_t>(count)) + bitLength(static_cast<uint32_t>(size)) >= 31)
            return -1;
        count *= size;
    }
    return count;
}

}  // namespace convert
