// Values the bridge and its hosts share in calls: invoke types, parameter flags and event flags.
#pragma once
#include <cstdint>
#include "gorix/Records.h"

namespace gorix {

/// invokeType of InvokeMethod, InvokeProperty and GetSetField: a static member, no object.
inline constexpr int32_t kInvokeStatic = 1;
/// invokeType: an instance member of the target of objectId (every value other than 1 means this).
inline constexpr int32_t kInvokeInstance = 0;
/// Bit of a parameter flag of the member calls: an output argument, whose slot receives the
/// argument's value after the call (the member catalogue's kParamOut).
inline constexpr int32_t kParamOutput = kParamOut;
/// Bit 31 of RegisterEvent's flags: the host reads back what its callback leaves in the records.
inline constexpr uint32_t kEventWriteBack = 0x80000000u;
/// Binding flags of the bridge's event look-up: public, instance and static members, and the static
/// members of base classes (Public | Instance | Static | FlattenHierarchy).
inline constexpr int32_t kEventBindingFlags = 16 | 4 | 8 | 64;

}  // namespace gorix
