// Memory manager: handles, pointer blocks, refused sizes and foreign values.
#include <cstring>

#include "support/LiveGuard.h"

using gorix::GXHandle;

// Each test disposes what it creates, because the base fixture checks the live counts at tear-down
// and a forgotten block fails the test there.
class MemoryTest : public test::LiveGuard {};

TEST_F(MemoryTest, NewHClrIsZeroAndResizeKeepsPrefixAndClearsTheRest) {
    GXHandle h = gxrt::DSNewHClr(8);
    ASSERT_NE(h, nullptr);
    for (int i = 0; i < 8; ++i) EXPECT_EQ((*h)[i], 0);
    std::memcpy(*h, "abcdefgh", 8);
    // The data address is kept apart because the handle h stays the same across a resize while the
    // master pointer *h changes.
    uint8_t* before = *h;
    ASSERT_EQ(gxrt::DSSetHSzClr(h, 16), 0);
    EXPECT_NE(*h, before) << "a resized block moves, so stale inner pointers are caught";
    EXPECT_EQ(std::memcmp(*h, "abcdefgh", 8), 0);
    for (int i = 8; i < 16; ++i) EXPECT_EQ((*h)[i], 0);
    // Shrinking cuts the block from 16 to 3 bytes and must keep the prefix "abc".
    ASSERT_EQ(gxrt::DSSetHSzClr(h, 3), 0);
    EXPECT_EQ(gxrt::Memory::HandleSize(h), 3u);
    EXPECT_EQ(std::memcmp(*h, "abc", 3), 0);
    EXPECT_EQ(gxrt::DSDisposeHandle(h), 0);
}

TEST_F(MemoryTest, CountsEveryLiveHandleAndPointer) {
    const gxrt::Live start = gxrt::live();
    GXHandle a = gxrt::DSNewHandle(4);
    // A handle of size 0 is still a real handle: it is not null, it counts as live and it has to
    // be disposed, hence start + 2 below.
    GXHandle b = gxrt::DSNewHClr(0);
    void* p = gxrt::Memory::NewPtr(32);
    ASSERT_TRUE(a && b && p);
    EXPECT_EQ(gxrt::live().handles, start.handles + 2);
    EXPECT_EQ(gxrt::live().pointers, start.pointers + 1);
    EXPECT_EQ(gxrt::DSDisposeHandle(a), 0);
    EXPECT_EQ(gxrt::DSDisposeHandle(b), 0);
    EXPECT_EQ(gxrt::DSDisposePtr(p), 0);
}

TEST_F(MemoryTest, RefusesSizesItCannotSatisfy) {
    // The first size is one more than the largest int32_t, the second is the largest uint32_t.
    for (uint32_t size : {0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(gxrt::DSNewHandle(size), nullptr);
        EXPECT_EQ(gxrt::DSNewHClr(size), nullptr);
        GXHandle h = gxrt::DSNewHClr(4);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(gxrt::DSSetHSzClr(h, size), gxrt::status::kOutOfMemory);
        EXPECT_EQ(gxrt::Memory::HandleSize(h), 4u) << "a refused resize keeps the block";
        EXPECT_EQ(gxrt::DSDisposeHandle(h), 0);
    }
}

TEST_F(MemoryTest, ForeignAndStaleValuesAreRefusedNotFreed) {
    // The value has the shape of a handle, a pointer to a master pointer to data, but it lies on
    // the stack, so freeing it would be undefined behaviour.
    uint8_t block[8];
    uint8_t* master = block;
    GXHandle foreign = &master;
    EXPECT_EQ(gxrt::DSDisposeHandle(foreign), gxrt::status::kNotFound);
    EXPECT_EQ(gxrt::DSSetHSzClr(foreign, 4), gxrt::status::kNotFound);
    EXPECT_EQ(gxrt::DSDisposePtr(block), gxrt::status::kNotFound);
    GXHandle h = gxrt::DSNewHandle(1);
    ASSERT_EQ(gxrt::DSDisposeHandle(h), 0);
    // Nothing may be allocated between the two disposals, since a new handle could get the same
    // address and make the stale value valid again.
    EXPECT_EQ(gxrt::DSDisposeHandle(h), gxrt::status::kNotFound) << "double dispose";
    // A handle is not a pointer block and the other way round.
    void* p = gxrt::Memory::NewPtr(4);
    GXHandle h2 = gxrt::DSNewHandle(4);
    // The refused cross calls must leave both blocks alive, which the two successful disposals
    // below confirm.
    EXPECT_EQ(gxrt::DSDisposePtr(h2), gxrt::status::kNotFound);
    EXPECT_EQ(gxrt::DSDisposeHandle(static_cast<GXHandle>(p)), gxrt::status::kNotFound);
    EXPECT_EQ(gxrt::DSDisposePtr(p), 0);
    EXPECT_EQ(gxrt::DSDisposeHandle(h2), 0);
    // Null counts as nothing to dispose and gives 0, unlike a foreign value.
    EXPECT_EQ(gxrt::DSDisposeHandle(nullptr), 0);
    EXPECT_EQ(gxrt::DSDisposePtr(nullptr), 0);
}

TEST_F(MemoryTest, MoveBlockCopiesOverlappingRanges) {
    char text[] = "abcdef";
    // The source comes first, the reverse of memcpy. Indexes 0 to 3 go to 2 to 5, so 2 and 3 are
    // shared, and a plain forward copy would give "ababab".
    gxrt::MoveBlock(text, text + 2, 4);
    EXPECT_STREQ(text, "ababcd");
    gxrt::MoveBlock(nullptr, text, 3);  // nothing to copy from: ignored
    EXPECT_STREQ(text, "ababcd");
}
