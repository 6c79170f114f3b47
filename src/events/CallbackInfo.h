// Native side of CallbackInfo: the managed struct's layout and its callback array.
#pragma once
#include <array>
#include <cstdint>
#include <mono/metadata/object.h>
#include "gorix/CallConstants.h"

namespace events {

/// Same layout as the managed CallbackInfo (sequential: pointer-sized and 32-bit fields in order).
struct CallbackInfo {
    intptr_t ViReference = 0;
    intptr_t UserParameter = 0;
    int32_t Type = 0;
    intptr_t Cookie = 0;
    int32_t Flags = 0;

    /// The callback array: ViReference, Type, Cookie, UserParameter, Flags, each cut to 32 bits
    /// (the 32-bit host's values, whatever the process's pointer width).
    std::array<int32_t, 5> asArray() const noexcept;
};

/// Positions in the callback array. An event sink's array has the first five; a delegate's has the
/// source kind too (a gorix::GXSourceKind; absent: an event).
enum CallbackSlot : size_t {
    kViReference = 0, kEventType = 1, kCookie = 2, kUserParameter = 3, kFlags = 4, kSourceKind = 5
};
/// Bit 31 of the flags: the host wants results read back.
inline constexpr uint32_t kWriteBackFlag = gorix::kEventWriteBack;

// Internal call of CallbackInfo.
void callbackInfoAsArray(intptr_t viReference, intptr_t userParameter, int32_t type, intptr_t cookie, int32_t flags,
                         MonoArray** array);

}  // namespace events
