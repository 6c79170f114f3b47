// gxrt::Arrays: host array handles of numbers, strings and clusters built and read back, any rank, and
// the blocks they refuse to read.
#include <cstring>
#include <string>
#include <vector>

#include "support/LiveGuard.h"

using gxrt::Arrays;
using gxrt::Types;

namespace {
/// Frees a handle with everything its elements own when it goes.
struct Owned {
    // DisposeData walks the block by this type, so it must describe what the handle really holds.
    gxrt::TypeRef type;
    gorix::GXHandle handle;
    // Checks the status too, so a block that cannot be disposed fails the test. An Owned must not
    // be copied, since both copies would dispose the same handle.
    ~Owned() { EXPECT_EQ(Types::DisposeData(type, &handle), 0); }
};
}  // namespace

class ArraysTest : public test::LiveGuard {};

TEST_F(ArraysTest, NumbersRoundTripInRowMajorOrderWithTheirSizesFirst) {
    Owned matrix{Types::Array(Types::F64(), 2), Arrays::Of<double>({1, 2, 3, 4, 5, 6}, {2, 3})};
    EXPECT_EQ(Arrays::Sizes(matrix.handle, 2), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(Arrays::Values<double>(matrix.handle, 2), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    // The block is the host's layout: sizes, then packed elements.
    EXPECT_EQ(gxrt::Memory::HandleSize(matrix.handle), 8u + 6 * sizeof(double));
    // Row 1, column 2 of a 2 by 3 matrix is element 1 * 3 + 2 = 5, counted from 0, which holds the
    // sixth value.
    double at12 = 0;
    std::memcpy(&at12, Arrays::Element(matrix.handle, 2, Types::F64(), 1 * 3 + 2), sizeof at12);
    EXPECT_EQ(at12, 6);

    Owned bytes{Types::Array(Types::U8()), Arrays::Of<uint8_t>({7, 8, 9})};
    EXPECT_EQ(Arrays::Values<uint8_t>(bytes.handle), (std::vector<uint8_t>{7, 8, 9}));
    Owned flags{Types::Array(Types::Bool()), Arrays::Of<bool>({true, false})};
    EXPECT_EQ(Arrays::Values<bool>(flags.handle), (std::vector<bool>{true, false}));
    // With one size 0 there are no elements, yet the other size must still be kept.
    Owned empty{Types::Array(Types::I32(), 2), Arrays::Of<int32_t>({}, {0, 4})};
    EXPECT_EQ(Arrays::Sizes(empty.handle, 2), (std::vector<int32_t>{0, 4}));
    EXPECT_TRUE(Arrays::Values<int32_t>(empty.handle, 2).empty());
    // A null handle reads as an empty array and is not refused.
    EXPECT_TRUE(Arrays::Values<int32_t>(nullptr).empty());
}

TEST_F(ArraysTest, StringsAndClustersAreElementsLikeAnyOther) {
    // The elements include an empty string and one with multi-byte characters, so lengths have to
    // count bytes.
    Owned words{Types::Array(Types::String(), 2), Arrays::OfStrings({"a", "", "żółw", "d"}, {2, 2})};
    EXPECT_EQ(Arrays::Strings(words.handle, 2), (std::vector<std::string>{"a", "", "żółw", "d"}));

    // A cluster of an int32 and a string: zero-filled elements, filled in place.
    gxrt::TypeRef pair = Types::Cluster({Types::I32(), Types::String()});
    Owned pairs{Types::Array(pair), Arrays::New(pair, {2})};
    for (size_t i = 0; i < 2; ++i) {
        // Elements are packed: with 8-byte pointers each takes 4 + 8 = 12 bytes, so fields may be
        // unaligned and are copied with memcpy.
        auto* element = static_cast<uint8_t*>(Arrays::Element(pairs.handle, 1, pair, i));
        int32_t n = static_cast<int32_t>(i) + 40;
        std::memcpy(element, &n, 4);
        gorix::LStrHandle text = gxrt::Memory::NewString("s" + std::to_string(i));
        // From here the array owns the string, and pairs frees it along with the block.
        std::memcpy(element + 4, &text, sizeof text);
    }
    auto* second = static_cast<uint8_t*>(Arrays::Element(pairs.handle, 1, pair, 1));
    gorix::LStrHandle text;
    std::memcpy(&text, second + 4, sizeof text);
    EXPECT_EQ(gxrt::Memory::ReadString(text), "s1");
}

TEST_F(ArraysTest, RefusesWhatIsNotAnArrayOfThatShape) {
    gxrt::TypeRef i32 = Types::I32();
    EXPECT_THROW(Arrays::New(i32, {}), std::invalid_argument);
    EXPECT_THROW(Arrays::New(i32, {2, -1}), std::invalid_argument);
    // 65536 * 65536 is 2^32 elements, a count that would wrap to 0 in 32 bits; it must be refused
    // as too large and not built as empty.
    EXPECT_THROW(Arrays::New(i32, {1 << 16, 1 << 16}), std::bad_alloc);
    EXPECT_THROW(Arrays::Of<int32_t>({1, 2, 3}, {2, 2}), std::invalid_argument);

    int32_t notAHandle[4] = {};
    // The address of this pointer has the shape of a handle but leads to stack memory that the
    // memory manager never handed out.
    uint8_t* master = reinterpret_cast<uint8_t*>(notAHandle);
    EXPECT_THROW(Arrays::Sizes(&master, 1), std::invalid_argument);
    // A block whose sizes promise more elements than it holds.
    Owned shortBlock{Types::Array(i32), gxrt::DSNewHClr(8)};
    // Five int32 elements need 4 + 20 = 24 bytes, and the block has 8.
    int32_t claimed = 5;
    std::memcpy(*shortBlock.handle, &claimed, 4);
    EXPECT_THROW(Arrays::Values<int32_t>(shortBlock.handle), std::invalid_argument);
    EXPECT_THROW(Arrays::Element(shortBlock.handle, 1, i32, 0), std::invalid_argument);
    // One element fits exactly, 4 + 4 = 8, so now the index is at fault and the exception type
    // changes. The corrected size also lets shortBlock be disposed without an error.
    claimed = 1;
    std::memcpy(*shortBlock.handle, &claimed, 4);
    EXPECT_THROW(Arrays::Element(shortBlock.handle, 1, i32, 1), std::out_of_range);
}
