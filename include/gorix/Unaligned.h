// Reads and writes of values at host addresses that need not be aligned (host data is byte-packed).
#pragma once
#include <cstring>

namespace gorix {

/// The T stored at a host address, aligned or not.
template <typename T>
T loadUnaligned(const void* address) noexcept {
    T value;
    std::memcpy(&value, address, sizeof value);
    return value;
}

/// Stores a T at a host address, aligned or not.
template <typename T>
void storeUnaligned(void* address, T value) noexcept {
    std::memcpy(address, &value, sizeof value);
}

}  // namespace gorix
