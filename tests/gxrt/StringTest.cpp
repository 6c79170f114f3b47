// BSTRToGXStr: UTF-16 text from the managed side into an LStr handle at a location.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/LiveGuard.h"

namespace {
/// A length-prefixed UTF-16 string as the managed side makes one.
class Bstr {
public:
    // The words hold the 4-byte count, the text and its NUL, rounded up: 3 characters need 4 + 8 =
    // 12 bytes and get 4 words, 16 bytes.
    explicit Bstr(std::u16string text) : m_words(text.size() / 2 + 3) {
        // The count is in bytes and leaves out the NUL, so "abc" is stored as 6.
        auto bytes = int32_t(text.size() * 2);
        std::memcpy(m_words.data(), &bytes, 4);
        std::memcpy(m_words.data() + 1, text.c_str(), (text.size() + 1) * 2);
    }
    // Points just past the count, which a reader finds in the 4 bytes before the text. The pointer
    // is valid only while this object lives.
    const char16_t* get() const { return reinterpret_cast<const char16_t*>(m_words.data() + 1); }
    // Changes the count alone and leaves the text as it is, so a test can claim a length that does
    // not fit.
    void setByteCount(int32_t n) { std::memcpy(m_words.data(), &n, 4); }

private:
    std::vector<int32_t> m_words;
};
}  // namespace

// The tests share one string location, m_h, which BSTRToGXStr fills or reuses.
class StringTest : public test::LiveGuard {
protected:
    // The string has to go before the base compares the live counts, or it would show up as a
    // leak. A null m_h is fine, as disposing null does nothing.
    void TearDown() override {
        gxrt::DSDisposeHandle(reinterpret_cast<gorix::GXHandle>(m_h));
        LiveGuard::TearDown();
    }
    gorix::LStrHandle m_h = nullptr;
};

TEST_F(StringTest, ConvertsToUtf8AndSizesTheBlockExactly) {
    struct Case {
        std::u16string in;
        std::string out;
    };
    // The euro sign is one UTF-16 unit and three UTF-8 bytes, the emoji two units and four bytes.
    // Literals are split after some hex escapes because a following "e" or "b" would be read as
    // another hex digit.
    const Case cases[] = {
        {u"", ""},
        {u"abc", "abc"},
        {u"Gr\u00fc\u00dfe \u20ac", "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},
        {std::u16string(u"a\xD800" u"b"), "a\xef\xbf\xbd" "b"},   // unpaired surrogate
        {std::u16string(u"x\0y", 3), std::string("x\0y", 3)},     // the count, not the NUL, ends it
    };
    for (const Case& c : cases) {
        Bstr b(c.in);
        // m_h is not reset between cases, so every case after the first resizes the handle left by
        // the one before.
        ASSERT_EQ(gxrt::BSTRToGXStr(b.get(), 0, gorix::kString, &m_h, 0), 0);
        EXPECT_EQ(gxrt::Memory::ReadString(m_h), c.out);
        // The block is four bytes larger than the text and has no room for a terminator: "abc"
        // gives 7.
        EXPECT_EQ(gxrt::Memory::HandleSize(reinterpret_cast<gorix::GXHandle>(m_h)), c.out.size() + 4);
    }
}

TEST_F(StringTest, ReusesTheHandleAtTheLocation) {
    m_h = gxrt::Memory::NewString("old text");
    gorix::LStrHandle before = m_h;
    const int64_t handles = gxrt::live().handles;
    Bstr b(u"new");
    ASSERT_EQ(gxrt::BSTRToGXStr(b.get(), 0, gorix::kString, &m_h, 0), 0);
    EXPECT_EQ(m_h, before);
    EXPECT_EQ(gxrt::live().handles, handles);
    EXPECT_EQ(gxrt::Memory::ReadString(m_h), "new");
    // A null source is valid and means empty text: the string is emptied, not refused.
    ASSERT_EQ(gxrt::BSTRToGXStr(nullptr, 0, gorix::kString, &m_h, 0), 0);
    EXPECT_EQ(gxrt::Memory::ReadString(m_h), "");
}

TEST_F(StringTest, RefusesBadInput) {
    Bstr b(u"abc");
    EXPECT_EQ(gxrt::BSTRToGXStr(b.get(), 0, gorix::kString, nullptr, 0), gxrt::status::kBadArgument);
    EXPECT_EQ(gxrt::BSTRToGXStr(b.get(), 0, gorix::kPath, &m_h, 0), gxrt::status::kUnsupported);
    // A negative count is refused, and so is the odd 3 below, which would end in the middle of a
    // UTF-16 unit.
    b.setByteCount(-2);
    EXPECT_EQ(gxrt::BSTRToGXStr(b.get(), 0, gorix::kString, &m_h, 0), gxrt::status::kBadArgument);
    b.setByteCount(3);
    EXPECT_EQ(gxrt::BSTRToGXStr(b.get(), 0, gorix::kString, &m_h, 0), gxrt::status::kBadArgument);
    // None of the refusals may leave a new handle at the location.
    EXPECT_EQ(m_h, nullptr);
    int notAHandle = 0;
    auto foreign = reinterpret_cast<gorix::LStrHandle>(&notAHandle);
    // The true count, 3 units of 2 bytes, is put back so that only the foreign handle can cause
    // the refusal.
    b.setByteCount(6);
    EXPECT_EQ(gxrt::BSTRToGXStr(b.get(), 0, gorix::kString, &foreign, 0), gxrt::status::kBadArgument);
}
