// Texts of the library's refusals: names cut to a readable length, and code-only errors that carry why.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <mono/metadata/object.h>
#include "errors/DNError.h"

namespace errors {

/// Characters of a name that a message shows whole; a longer name is cut there.
inline constexpr size_t kNameInTextLimit = 256;

/// A name as a message shows it: whole up to kNameInTextLimit characters, else its first ones, then
/// "..." and its length ("(1000000 characters)"); empty for null.
std::string nameInText(MonoString* name);
/// The same for UTF-8 text; the length counts bytes.
std::string nameInText(std::string_view utf8);

/// A refusal with a code-only DNError (no message, so the host keeps its own text for the code) whose
/// carrier is a platform exception of the core library's class nameSpace.name with the reason.
DNError refusal(int32_t code, const char* nameSpace, const char* name, std::string_view reason);

}  // namespace errors
