// DNObjUtils through the host SDK: zero-filled blocks of each family, catalogue strings, BSTRs, hex text.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include "support/Runtime.h"

namespace {

using test::runtime;

// Keeps an allocator together with the release that belongs to it. Malloc and Calloc blocks both
// go back through free, HAlloc blocks through hFree, and the pairs must not be mixed.
struct Family {
    const char* name;
    std::function<void*(uint32_t)> allocate;
    std::function<void(void*)> release;
};

class BlockFamily : public ::testing::TestWithParam<Family> {};

// GoogleTest finds this function through the namespace of Family, so it has to stay beside the
// type. Without it a failing case would be printed as the raw bytes of the structure.
void PrintTo(const Family& f, std::ostream* os) {
    *os << f.name;
}

TEST_P(BlockFamily, BlocksAreZeroFilledAndZeroBytesStillGiveABlock) {
    const Family& f = GetParam();
    for (uint32_t size : {0u, 1u, 24u, 4096u}) {
        // Leave dirty memory behind for the allocator to hand out again, so zero fill shows.
        void* dirty = std::malloc(size ? size : 1);
        // A size of 0 is raised to 1 so that there is a byte to make dirty.
        std::memset(dirty, 0xAB, size ? size : 1);
        std::free(dirty);
        auto* block = static_cast<unsigned char*>(f.allocate(size));
        ASSERT_NE(block, nullptr) << size;
        // For size 0 both vectors are empty and equal, so there the null check above does the
        // work.
        EXPECT_EQ(std::vector<unsigned char>(block, block + size), std::vector<unsigned char>(size, 0)) << size;
        f.release(block);
    }
    void* a = f.allocate(0);
    void* b = f.allocate(0);
    // Both blocks are still held here. Had a been released first, the allocator could rightly have
    // given the same address again.
    EXPECT_NE(a, b);  // two empty listings are two records
    f.release(a);
    f.release(b);
    f.release(nullptr);  // ignored
}

// The last function supplies the ending of each test name, such as Malloc, in place of a running
// number.
INSTANTIATE_TEST_SUITE_P(
    DNObjUtils, BlockFamily,
    ::testing::Values(Family{"Malloc", [](uint32_t n) { return runtime().malloc(n); }, [](void* p) { runtime().free(p); }},
                      Family{"Calloc", [](uint32_t n) { return runtime().calloc(n); }, [](void* p) { runtime().free(p); }},
                      Family{"HAlloc", [](uint32_t n) { return runtime().hAlloc(n); }, [](void* p) { runtime().hFree(p); }}),
    [](const ::testing::TestParamInfo<Family>& info) { return std::string(info.param.name); });

TEST(DNObjUtils, AnsiStringsAreUtf8AndNeverFailOnTheText) {
    struct Case {
        gxhost::Text in;
        std::string bytes;
    };
    // The literals are split before the "e" because a hex escape takes in every hex digit that
    // follows: \x9F and "e" written together would be read as one escape.
    for (const Case& c : {Case{std::string(""), ""}, Case{std::string("abc"), "abc"},
                          Case{std::string("Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC"), "Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC"}}) {
        char* text = runtime().toAnsiString(c.in);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text), c.bytes);
        runtime().freeAnsiString(text);
    }
    // A null text gives a null pointer, while the empty text above gives a block that holds only
    // the terminator.
    EXPECT_EQ(runtime().toAnsiString(gxhost::Text()), nullptr);
    // An unpaired surrogate has no UTF-8 form: it is replaced, not refused.
    char* replaced = runtime().toAnsiString(runtime().callStatic("Catalogue", "Fixtures.Texts", "LoneSurrogate"));
    ASSERT_NE(replaced, nullptr);
    // The three bytes EF BF BD are U+FFFD, the replacement character, in UTF-8. The "b" is kept
    // apart because it would be read as another hex digit.
    EXPECT_EQ(std::string(replaced), "a\xEF\xBF\xBD" "b");
    runtime().freeAnsiString(replaced);
    runtime().freeAnsiString(nullptr);
}

TEST(DNObjUtils, BstrsCarryTheirByteLengthBeforeTheText) {
    for (const std::u16string& expected : {std::u16string(u""), std::u16string(u"h\u00e9 \u20ac")}) {
        std::string utf8 = expected.empty() ? "" : "h\xC3\xA9 \xE2\x82\xAC";
        char16_t* bstr = runtime().toBSTR(utf8);
        ASSERT_NE(bstr, nullptr);
        int32_t bytes = 0;
        // The pointer addresses the first character, and the length lies in the four bytes before
        // it.
        std::memcpy(&bytes, reinterpret_cast<const char*>(bstr) - 4, 4);
        // The length counts bytes and leaves out the terminator: the second text has 4 UTF-16
        // units, so the prefix is 8 and the NUL is at index 4.
        EXPECT_EQ(bytes, static_cast<int32_t>(expected.size() * 2));
        EXPECT_EQ(std::u16string(bstr, expected.size()), expected);
        EXPECT_EQ(bstr[expected.size()], u'\0');
        runtime().freeBSTR(bstr);
    }
    EXPECT_EQ(runtime().toBSTR(gxhost::Text()), nullptr);
    runtime().freeBSTR(nullptr);
}

TEST(DNObjUtils, BytesToHexStringGivesTwoLowerCaseDigitsPerByte) {
    // 300 bytes run through every value once and then begin again at 0 from index 256, giving 600
    // digits of expected text.
    std::vector<uint8_t> many(300);
    std::string manyText;
    for (size_t i = 0; i < many.size(); ++i) {
        many[i] = static_cast<uint8_t>(i);
        static const char digits[] = "0123456789abcdef";
        // The high half comes first: 10 is 0x0a and gives '0', then 'a'.
        manyText += digits[many[i] >> 4];
        manyText += digits[many[i] & 0xF];
    }
    struct Case {
        std::optional<std::vector<uint8_t>> bytes;
        std::string text;
    };
    // A missing array and an empty one give the same text, "null". In {10, 255, 0} the final zero
    // byte is written as "00" and does not end the text early.
    for (const Case& c : {Case{std::nullopt, "null"}, Case{std::vector<uint8_t>{}, "null"},
                          Case{std::vector<uint8_t>{10, 255, 0}, "0aff00"}, Case{many, manyText}})
        EXPECT_EQ(runtime().bytesToHexString(c.bytes), c.text);
}

// Each thread counts its blocks on a share of its own, which an ended thread leaves to a later one: the
// counts must add up whichever thread made or released a block, with threads ending between rounds.
TEST(DNObjUtils, LiveCountsAddUpOverThreadsThatEndAndReleaseEachOthersBlocks) {
    constexpr int kThreads = 8, kEach = 200;
    const gxhost::LiveBlocks start = gxhost::Catalogue::liveBlocks();
    std::vector<void*> blocks(kThreads * kEach);
    std::vector<char*> texts(kThreads * kEach);
    auto onThreads = [&](auto&& work) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] { work(t); });
        for (std::thread& thread : threads)
            thread.join();
    };
    for (int round = 0; round < 3; ++round) {
        onThreads([&](int t) {
            for (int i = 0; i < kEach; ++i) {
                blocks[t * kEach + i] = runtime().malloc(8);
                texts[t * kEach + i] = runtime().toAnsiString(std::string("x"));
            }
        });
        gxhost::LiveBlocks made = gxhost::Catalogue::liveBlocks();
        EXPECT_EQ(made.cRuntime - start.cRuntime, kThreads * kEach) << round;
        EXPECT_EQ(made.ansiStrings - start.ansiStrings, kThreads * kEach) << round;
        // Released by other threads than their makers: half on new threads, half here.
        onThreads([&](int t) {
            const int other = (t + 1) % kThreads;
            for (int i = 0; i < kEach / 2; ++i) {
                runtime().free(blocks[other * kEach + i]);
                runtime().freeAnsiString(texts[other * kEach + i]);
            }
        });
        for (int t = 0; t < kThreads; ++t)
            for (int i = kEach / 2; i < kEach; ++i) {
                runtime().free(blocks[t * kEach + i]);
                runtime().freeAnsiString(texts[t * kEach + i]);
            }
        EXPECT_EQ(gxhost::Catalogue::liveBlocks(), start) << round;
    }
}

}  // namespace
