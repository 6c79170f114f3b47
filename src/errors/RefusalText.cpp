// Refusal texts: names cut at a character boundary, and the reasons carried by code-only errors.
#include "errors/RefusalText.h"
#include "clr/ManagedException.h"
#include "clr/Strings.h"

namespace errors {

std::string nameInText(MonoString* name) {
    std::u16string_view units = clr::chars(name);
    if (units.size() <= kNameInTextLimit)
        return clr::toUtf8(units);
    size_t keep = kNameInTextLimit;
    if (units[keep - 1] >= 0xD800 && units[keep - 1] < 0xDC00)
        --keep;  // never split a surrogate pair
    return clr::toUtf8(units.substr(0, keep)) + "... (" + std::to_string(units.size()) + " characters)";
}

std::string nameInText(std::string_view utf8) {
    if (utf8.size() <= kNameInTextLimit)
        return std::string(utf8);
    size_t keep = kNameInTextLimit;
    while (keep > 0 && (static_cast<unsigned char>(utf8[keep]) & 0xC0) == 0x80)
        --keep;  // cut before a continuation byte's sequence, not inside it
    return std::string(utf8.substr(0, keep)) + "... (" + std::to_string(utf8.size()) + " bytes)";
}

DNError refusal(int32_t code, const char* nameSpace, const char* name, std::string_view reason) {
    return DNError(code, clr::ManagedException(clr::newPlatformException(nameSpace, name, reason)));
}

}  // namespace errors
