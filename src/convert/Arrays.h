// Readers and writers of host arrays: array handles and sub-array views to managed arrays and back.
#pragma once
#include <mono/metadata/object.h>
#include "convert/Context.h"

namespace convert {

/// Host arrays of any rank to managed arrays of the same rank and back; a host array of arrays is a
/// managed array of arrays. One-dimensional arrays of the eleven primitive types whose host element
/// kind and width match cross as one block copy; all others go element by element through
/// GXConvert. Host blocks are byte-packed: every element must lie inside 4 × rank + count × element
/// size bytes, or the conversion fails with DNError Conversion before reading or writing outside them. Each
/// array converted is one level of Nesting.
class Arrays {
public:
    /// The array handle at data (null: every size 0), or the SubArray record data points to when the
    /// descriptor flags a sub-array, as a managed array. The hint is the array type wanted: its
    /// element type steers each element; without one the first element's type is used.
    static MonoObject* fromGXArrayType(const Context& cx, void* data, native::DescriptorView td, const TypeHint& hint);
    /// Writes a managed array of the descriptor's rank into the array handle at data: the handle it
    /// holds is resized (PrepareResize, DSSetHSzClr; a nonzero status is a DNError of that code),
    /// else a new one is stored. DNError Conversion for another rank; InvalidCastException for a non-array.
    static void toArrayCode(const Context& cx, MonoObject* value, void* data, native::DescriptorView td);
};

}  // namespace convert
