// Reads and writes of host data, which is byte-packed, and the failure for host data that cannot be read.
#pragma once
#include <cstring>
#include <string>
#include "errors/DNError.h"

namespace convert {

/// The T stored at a host address, aligned or not.
template <typename T>
T load(const void* address) noexcept {
    T value;
    std::memcpy(&value, address, sizeof value);
    return value;
}

/// Stores a T at a host address, aligned or not.
template <typename T>
void store(void* address, T value) noexcept {
    std::memcpy(address, &value, sizeof value);
}

/// Host data that cannot be converted without reading memory the host never gave: DNError 1173
/// with a message naming what was missing.
[[noreturn]] inline void invalidHostData(const char* what) {
    throw errors::DNError(errors::Conversion, std::string("Invalid host data: ") + what);
}

}  // namespace convert
