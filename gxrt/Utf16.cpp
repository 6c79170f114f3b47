// UTF-16 to UTF-8 conversion for text that comes from the managed side.
#include "Utf16.h"

namespace gxrt::detail {

namespace {
// Turns UTF-16 code units into UTF-8. Utf16ToUtf8 walks the units, joins surrogate pairs into one
// code point and passes each code point to append, which picks one to four bytes by its size. For
// example, U+20AC takes three bytes: E2 82 AC.
void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}
bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
}  // namespace

std::string Utf16ToUtf8(const char16_t* text, std::size_t count) {
    std::string out;
    // Exact for ASCII text; other text needs more bytes and lets the string grow.
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        char16_t u = text[i];
        // The bound is tested before the next unit is read, so a high surrogate at the very end
        // counts as unpaired.
        if (isHigh(u) && i + 1 < count && isLow(text[i + 1])) {
            // Each half carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            append(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (isHigh(u) || isLow(u)) {
            append(out, 0xFFFD);
        } else {
            append(out, u);
        }
    }
    return out;
}

}  // namespace gxrt::detail
