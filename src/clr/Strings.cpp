// UTF-16/UTF-8 conversion for managed strings.
#include "clr/Strings.h"
#include "gorix/Utf.h"
#include <mono/metadata/appdomain.h>

namespace clr {

// Moves text between managed strings and native UTF-8 or UTF-16. Reading goes through chars, which
// views the string's own units without a copy and turns null into an empty view; creating goes
// through the UTF-16 newString, which the UTF-8 one calls after converting.
std::u16string_view chars(MonoString* s) noexcept {
    if (!s)
        return {};
    return {reinterpret_cast<const char16_t*>(mono_string_chars(s)),
            static_cast<size_t>(mono_string_length(s))};
}

std::string toUtf8(std::u16string_view s) {
    return gorix::utf16ToUtf8(s);
}

std::string toUtf8(MonoString* s) {
    return toUtf8(chars(s));
}

std::u16string toUtf16(std::string_view utf8) {
    return gorix::utf8ToUtf16(utf8);
}

MonoString* newString(std::string_view utf8) {
    // Short ASCII text (most names and values) is widened on the stack, without the decoder's string.
    constexpr size_t kShort = 128;
    if (utf8.size() <= kShort) {
        char16_t wide[kShort];
        size_t i = 0;
        for (; i < utf8.size() && static_cast<unsigned char>(utf8[i]) < 0x80; ++i)
            wide[i] = static_cast<char16_t>(utf8[i]);
        if (i == utf8.size())
            return newString(std::u16string_view(wide, i));
    }
    return newString(std::u16string_view(toUtf16(utf8)));
}

MonoString* newString(std::u16string_view utf16) {
    // The length is passed explicitly, so the view needs no terminator and embedded zero units are
    // kept.
    return mono_string_new_utf16(mono_domain_get(), reinterpret_cast<const mono_unichar2*>(utf16.data()),
                                 static_cast<int32_t>(utf16.size()));
}

}  // namespace clr
