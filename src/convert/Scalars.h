// Readers and writers of the host's numbers and booleans.
#pragma once
#include "convert/Context.h"

namespace convert {

/// Host integers, floating-point numbers and booleans to boxed managed values and back. Writers
/// take a value of their own managed type unchanged and convert anything else with System.Convert,
/// whose overflow, invalid-cast and format failures pass to the caller.
class Scalars {
public:
    /// The host's plain numbers, each with the managed type of its own.
    enum class Number { I8, I16, I32, I64, U8, U32, U64, F32 };
    /// A plain number → its own managed type (int8 → SByte, ..., float32 → Single).
    template <Number N>
    static MonoObject* from(const Context&, void* data, native::DescriptorView, const TypeHint&);
    /// A value of the number's own managed type unchanged, anything else through System.Convert.
    template <Number N>
    static void to(const Context&, MonoObject* value, void* data, native::DescriptorView);

    /// uint16 → Char with the same code unit when the hint is exactly Char, else UInt16.
    static MonoObject* fromUW(const Context&, void* data, native::DescriptorView, const TypeHint& hint);
    /// float64 → Decimal (15 significant digits) when the hint is exactly Decimal, else Double.
    static MonoObject* fromFD(const Context&, void* data, native::DescriptorView, const TypeHint& hint);
    /// One byte → Boolean, true exactly for 1.
    static MonoObject* fromBoolCode(const Context&, void* data, native::DescriptorView, const TypeHint&);

    /// 2 bytes: a Char's code unit, a UInt16, or Convert.ToUInt16.
    static void toUW(const Context&, MonoObject* value, void* data, native::DescriptorView);
    /// 8 bytes: a Double, a Decimal (Decimal.ToDouble), or Convert.ToDouble.
    static void toFD(const Context&, MonoObject* value, void* data, native::DescriptorView);
    /// 1 byte: 1 or 0 for a Boolean; otherwise Convert.ToUInt16, 1 when nonzero.
    static void toBoolCode(const Context&, MonoObject* value, void* data, native::DescriptorView);
};

}  // namespace convert
