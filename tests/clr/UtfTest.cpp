// UTF-8/UTF-16 conversion: valid text round-trips; every malformed sequence becomes one U+FFFD.
#include <gtest/gtest.h>
#include "gorix/Utf.h"

namespace {

TEST(Utf, ValidTextRoundTrips) {
    const std::string texts[] = {"", "plain", "caf\xC3\xA9", "\xE2\x82\xAC 5", "\xF0\x9F\x98\x80 smile"};
    for (const auto& t : texts)
        EXPECT_EQ(gorix::utf16ToUtf8(gorix::utf8ToUtf16(t)), t);
    // A round trip alone would also pass if both directions were wrong in the same way. U+1F600
    // less 0x10000 is 0xF600, whose upper ten bits 0x3D give D83D and lower ten 0x200 give DE00.
    EXPECT_EQ(gorix::utf8ToUtf16("\xF0\x9F\x98\x80"), std::u16string(u"\xD83D\xDE00"));
}

TEST(Utf, MalformedInputDecodesToReplacement) {
    struct Case {
        const char* label;
        std::string utf8;
        std::u16string utf16;
    };
    // Here every rejected byte gives its own U+FFFD, so E2 82 gives two. The first literal is
    // split before b because \x80b would be read as one escape.
    const Case cases[] = {
        {"lone continuation", "a\x80" "b", u"a\uFFFDb"},
        {"truncated at end", "a\xE2\x82", u"a\uFFFD\uFFFD"},
        {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"invalid lead", "\xFF", u"\uFFFD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gorix::utf8ToUtf16(c.utf8), c.utf16) << c.label;
}

TEST(Utf, UnpairedSurrogatesEncodeAsReplacement) {
    EXPECT_EQ(gorix::utf16ToUtf8(u"a\xD800" u"b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(gorix::utf16ToUtf8(u"\xDC00"), "\xEF\xBF\xBD");
}

}  // namespace
