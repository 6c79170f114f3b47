// What every reader and writer of host data runs with, and their two signatures.
#pragma once
#include <cstdint>
#include <mono/metadata/object.h>
#include "native/DescriptorView.h"

namespace convert {

class CookieBatch;
class TypeHint;

/// The conversion in progress: the managed converter (a GXConvert) whose domain identifier and
/// cookie state the reference conversions use, and how deeply nested the host data being converted
/// is at this point (Nesting). Lives on the stack only.
struct Context {
    MonoObject* converter = nullptr;
    mutable int32_t depth = 0;  ///< levels entered, counted by Nesting
    /// Where reference numbers leave their host calls to the caller (an event delivery); null: each
    /// conversion calls the host itself.
    CookieBatch* cookies = nullptr;
};

/// Reads the datum at a host location as a new managed value (or null), steered by the hint.
using Reader = MonoObject* (*)(const Context& cx, void* data, native::DescriptorView td, const TypeHint& hint);
/// Writes a non-null managed value into a host location that ResetData has just prepared.
using Writer = void (*)(const Context& cx, MonoObject* value, void* data, native::DescriptorView td);

}  // namespace convert
