// The command-line host's own texts for the bridge's code-only errors.
#pragma once
#include <cstdint>
#include <string>

namespace gorix {

/// A short text for an error code, as the host shows it when the error carries no message.
std::string errorText(int32_t code);

}  // namespace gorix
