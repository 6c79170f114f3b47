// Text between Mono strings (UTF-16) and the engine's UTF-8.
#pragma once
#include <string>
#include <string_view>
#include <mono/metadata/object.h>

namespace clr {

/// UTF-8 of a managed string; empty for null. Unpaired surrogates become U+FFFD.
std::string toUtf8(MonoString* s);
/// UTF-8 of UTF-16 code units.
std::string toUtf8(std::u16string_view s);
/// UTF-16 of UTF-8 text; invalid bytes decode to U+FFFD.
std::u16string toUtf16(std::string_view utf8);
/// A new managed string in the current domain from UTF-8 text.
MonoString* newString(std::string_view utf8);
/// A new managed string from UTF-16 code units.
MonoString* newString(std::u16string_view utf16);
/// The UTF-16 code units of a managed string (empty for null); valid while s is reachable.
std::u16string_view chars(MonoString* s) noexcept;

}  // namespace clr
