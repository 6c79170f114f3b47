// Memory manager: handles, pointer blocks, refused sizes and foreign values.
#include <cstring>

#include "LiveGuard.h"

using gorix::GXHandle;

class MemoryTest : public LiveGuard {};

TEST_F(MemoryTest, NewHClrIsZeroAndResizeKeepsPrefixAndClearsTheRest) {
    GXHandle h = DSNewHClr(8);
    ASSERT_NE(h, nullptr);
    for (int i = 0; i < 8; ++i) EXPECT_EQ((*h)[i], 0);
    std::memcpy(*h, "abcdefgh", 8);
    uint8_t* before = *h;
    ASSERT_EQ(DSSetHSzClr(h, 16), 0);
    EXPECT_NE(*h, before) << "a resized block moves, so stale inner pointers are caught";
    EXPECT_EQ(std::memcmp(*h, "abcdefgh", 8), 0);
    for (int i = 8; i < 16; ++i) EXPECT_EQ((*h)[i], 0);
    ASSERT_EQ(DSSetHSzClr(h, 3), 0);
    EXPECT_EQ(gxrt::Memory::HandleSize(h), 3u);
    EXPECT_EQ(std::memcmp(*h, "abc", 3), 0);
    EXPECT_EQ(DSDisposeHandle(h), 0);
}

TEST_F(MemoryTest, CountsEveryLiveHandleAndPointer) {
    const gxrt::Live start = gxrt::live();
    GXHandle a = DSNewHandle(4);
    GXHandle b = DSNewHClr(0);
    void* p = gxrt::Memory::NewPtr(32);
    ASSERT_TRUE(a && b && p);
    EXPECT_EQ(gxrt::live().handles, start.handles + 2);
    EXPECT_EQ(gxrt::live().pointers, start.pointers + 1);
    EXPECT_EQ(DSDisposeHandle(a), 0);
    EXPECT_EQ(DSDisposeHandle(b), 0);
    EXPECT_EQ(DSDisposePtr(p), 0);
}

TEST_F(MemoryTest, RefusesSizesItCannotSatisfy) {
    for (uint32_t size : {0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(DSNewHandle(size), nullptr);
        EXPECT_EQ(DSNewHClr(size), nullptr);
        GXHandle h = DSNewHClr(4);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(DSSetHSzClr(h, size), gxrt::status::kOutOfMemory);
        EXPECT_EQ(gxrt::Memory::HandleSize(h), 4u) << "a refused resize keeps the block";
        EXPECT_EQ(DSDisposeHandle(h), 0);
    }
}

TEST_F(MemoryTest, ForeignAndStaleValuesAreRefusedNotFreed) {
    uint8_t block[8];
    uint8_t* master = block;
    GXHandle foreign = &master;
    EXPECT_EQ(DSDisposeHandle(foreign), gxrt::status::kNotFound);
    EXPECT_EQ(DSSetHSzClr(foreign, 4), gxrt::status::kNotFound);
    EXPECT_EQ(DSDisposePtr(block), gxrt::status::kNotFound);
    GXHandle h = DSNewHandle(1);
    ASSERT_EQ(DSDisposeHandle(h), 0);
    EXPECT_EQ(DSDisposeHandle(h), gxrt::status::kNotFound) << "double dispose";
    // A handle is not a pointer block and the other way round.
    void* p = gxrt::Memory::NewPtr(4);
    GXHandle h2 = DSNewHandle(4);
    EXPECT_EQ(DSDisposePtr(h2), gxrt::status::kNotFound);
    EXPECT_EQ(DSDisposeHandle(static_cast<GXHandle>(p)), gxrt::status::kNotFound);
    EXPECT_EQ(DSDisposePtr(p), 0);
    EXPECT_EQ(DSDisposeHandle(h2), 0);
    EXPECT_EQ(DSDisposeHandle(nullptr), 0);
    EXPECT_EQ(DSDisposePtr(nullptr), 0);
}

TEST_F(MemoryTest, MoveBlockCopiesOverlappingRanges) {
    char text[] = "abcdef";
    MoveBlock(text, text + 2, 4);
    EXPECT_STREQ(text, "ababcd");
    MoveBlock(nullptr, text, 3);  // nothing to copy from: ignored
    EXPECT_STREQ(text, "ababcd");
}
