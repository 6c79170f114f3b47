// Native side of ArrayBounds: one managed array dimension, the row-major walk over them, element counts.
#pragma once
#include <cstddef>
#include <cstdint>

namespace convert {

/// Lower bound and element count of one managed array dimension, laid out as the managed struct
/// (uBound is declared there and never used).
struct ArrayBounds {
    int32_t lBound = 0;
    int32_t uBound = 0;
    int32_t numElems = 0;

    /// Steps the indices of numDims dimensions to the next element, starting at curDim and carrying
    /// towards the last dimension (fromLeftMost) or the first. False when the walk is complete: the
    /// dimension where it ends is already at its last index.
    static bool incIndices(int32_t* indices, int32_t numDims, int32_t curDim, const ArrayBounds* bounds,
                           bool fromLeftMost) noexcept;

    /// Element count of nd int32 sizes at sizes, one every stride bytes (4 in an array block, 8 in a
    /// SubArray record): -1 for a negative size or a count that could reach 2^30.
    static int32_t totalElements(int32_t nd, const void* sizes, std::size_t stride) noexcept;
};

}  // namespace convert
