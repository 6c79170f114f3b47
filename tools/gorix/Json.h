// JSON text for the command line's machine-readable output: one value a line, strings escaped.
#pragma once
#include <string>
#include <string_view>

namespace gorix::cli {

/// The text as a JSON string literal, quotes included: `"` `\` and control characters escaped
/// (\n \t and the like by name, the rest as \u00XX); other bytes, UTF-8 included, pass unchanged.
std::string jsonString(std::string_view text);

}  // namespace gorix::cli
