// Readers and writers of the host's numbers and booleans.
#pragma once
#include "convert/Context.h"

namespace convert {

/// Host integers, floating-point numbers and booleans to boxed managed values and back. Writers
/// take a value of their own managed type unchanged and convert anything else with System.Convert,
/// whose overflow, invalid-cast and format failures pass to the caller.
class Scalars {
public:
    static MonoObject* fromIB(const Context&, void* data, native::DescriptorView, const TypeHint&);   ///< int8 → SByte
    static MonoObject* fromIW(const Context&, void* data, native::DescriptorView, const TypeHint&);   ///< int16 → Int16
    static MonoObject* fromIL(const Context&, void* data, native::DescriptorView, const TypeHint&);   ///< int32 → Int32
    static MonoObject* fromI64(const Context&, void* data, native::DescriptorView, const TypeHint&);  ///< int64 → Int64
    static MonoObject* fromUB(const Context&, void* data, native::DescriptorView, const TypeHint&);   ///< uint8 → Byte
    /// uint16 → Char with the same code unit when the hint is exactly Char, else UInt16.
    static MonoObject* fromUW(const Context&, void* data, native::DescriptorView, const TypeHint& hint);
    static MonoObject* fromUL(const Context&, void* data, native::DescriptorView, const TypeHint&);   ///< uint32 → UInt32
    static MonoObject* fromU64(const Context&, void* data, native::DescriptorView, const TypeHint&);  ///< uint64 → UInt64
    static MonoObject* fromFS(const Context&, void* data, native::DescriptorView, const TypeHint&);   ///< float32 → Single
    /// float64 → Decimal (15 significant digits) when the hint is exactly Decimal, else Double.
    static MonoObject* fromFD(const Context&, void* data, native::DescriptorView, const TypeHint& hint);
    /// One byte → Boolean, true exactly for 1.
    static MonoObject* fromBoolCode(const Context&, void* data, native::DescriptorView, const TypeHint&);

    static void toIB(const Context&, MonoObject* value, void* data, native::DescriptorView);   ///< 1 byte, SByte
    static void toIW(const Context&, MonoObject* value, void* data, native::DescriptorView);   ///< 2 bytes, Int16
    static void toIL(const Context&, MonoObject* value, void* data, native::DescriptorView);   ///< 4 bytes, Int32
    static void toI64(const Context&, MonoObject* value, void* data, native::DescriptorView);  ///< 8 bytes, Int64
    static void toUB(const Context&, MonoObject* value, void* data, native::DescriptorView);   ///< 1 byte, Byte
    /// 2 bytes: a Char's code unit, a UInt16, or Convert.ToUInt16.
    static void toUW(const Context&, MonoObject* value, void* data, native::DescriptorView);
    static void toUL(const Context&, MonoObject* value, void* data, native::DescriptorView);   ///< 4 bytes, UInt32
    static void toU64(const Context&, MonoObject* value, void* data, native::DescriptorView);  ///< 8 bytes, UInt64
    static void toFS(const Context&, MonoObject* value, void* data, native::DescriptorView);   ///< 4 bytes, Single
    /// 8 bytes: a Double, a Decimal (Decimal.ToDouble), or Convert.ToDouble.
    static void toFD(const Context&, MonoObject* value, void* data, native::DescriptorView);
    /// 1 byte: 1 or 0 for a Boolean; otherwise Convert.ToUInt16, 1 when nonzero.
    static void toBoolCode(const Context&, MonoObject* value, void* data, native::DescriptorView);
};

}  // namespace convert
