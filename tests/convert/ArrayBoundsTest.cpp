// The row-major index walk over managed array dimensions and the capped element count of host sizes.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "convert/ArrayBounds.h"

namespace {

using convert::ArrayBounds;

std::string text(const std::vector<int32_t>& indices) {
    std::string t = "[";
    for (size_t d = 0; d < indices.size(); ++d)
        t += (d ? "," : "") + std::to_string(indices[d]);
    return t + "]";
}

/// Every index visited from the lower bounds until the walk reports completion.
std::string walk(const std::vector<ArrayBounds>& bounds, bool fromLeftMost) {
    std::vector<int32_t> indices;
    for (const ArrayBounds& b : bounds)
        indices.push_back(b.lBound);
    const auto dims = static_cast<int32_t>(bounds.size());
    std::string visited = text(indices);
    while (ArrayBounds::incIndices(indices.data(), dims, fromLeftMost ? 0 : dims - 1, bounds.data(), fromLeftMost))
        visited += " " + text(indices);
    return visited;
}

ArrayBounds dim(int32_t lBound, int32_t numElems) {
    ArrayBounds b;
    b.lBound = lBound;
    b.numElems = numElems;
    return b;
}

TEST(ArrayBoundsTest, StepsRowMajorFromTheLastDimensionAndReportsTheEnd) {
    EXPECT_EQ(walk({dim(0, 2), dim(0, 3)}, false), "[0,0] [0,1] [0,2] [1,0] [1,1] [1,2]");
    EXPECT_EQ(walk({dim(0, 2), dim(0, 3)}, true), "[0,0] [1,0] [0,1] [1,1] [0,2] [1,2]");
    EXPECT_EQ(walk({dim(5, 3)}, false), "[5] [6] [7]");
    EXPECT_EQ(walk({dim(-2, 2), dim(1, 2)}, false), "[-2,1] [-2,2] [-1,1] [-1,2]");
    EXPECT_EQ(walk({dim(0, 1), dim(0, 1), dim(0, 2)}, false), "[0,0,0] [0,0,1]");
    EXPECT_EQ(walk({dim(INT32_MIN, 2)}, false), "[-2147483648] [-2147483647]");
}

TEST(ArrayBoundsTest, CountsStayBelowTwoToThe30) {
    struct Case {
        std::vector<int32_t> sizes;
        int32_t count;
    };
    const Case cases[] = {
        {{}, 1},
        {{2, 3}, 6},
        {{0, 7}, 0},
        {{2, -1}, -1},
        {{1 << 15, 1 << 15}, -1},
        {{1 << 15, 1 << 13}, 1 << 28},
        {{1 << 15, 1 << 14}, -1},  // the bit lengths reach 31 although the product is 2^29
        {{(1 << 29) - 1}, (1 << 29) - 1},
        {{1 << 29}, -1},
        {{0, INT32_MAX}, -1},
        {{3, 5, 7, 11}, 1155},
    };
    for (const Case& c : cases) {
        const auto nd = static_cast<int32_t>(c.sizes.size());
        EXPECT_EQ(ArrayBounds::totalElements(nd, c.sizes.data(), 4), c.count) << text(c.sizes);
        // A SubArray record: the same counts every 8 bytes, with strides between them.
        std::vector<int32_t> view;
        for (int32_t size : c.sizes)
            view.insert(view.end(), {size, -12345});
        EXPECT_EQ(ArrayBounds::totalElements(nd, view.data(), 8), c.count) << text(c.sizes);
    }
}

}  // namespace
