// UTF-16 to UTF-8 conversion for text that comes from the managed side.
#pragma once

#include <cstddef>
#include <string>

namespace gxrt::detail {

/// Converts count UTF-16 code units; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const char16_t* text, std::size_t count);

}  // namespace gxrt::detail
