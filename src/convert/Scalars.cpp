// Scalars: boxing of host numbers by kind and hint, and System.Convert's rules on the way back.
#include "convert/Scalars.h"
#include <cstdint>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include "clr/Bound.h"
#include "clr/Box.h"
#include "clr/Method.h"
#include "convert/HostData.h"
#include "convert/Allocation.h"
#include "convert/TypeHint.h"

namespace convert {

namespace {
template <typename T>
MonoObject* boxed(MonoClass* klass, T value) {
    return Allocation::box(klass, value);
}

// data is untyped, so T alone decides how many bytes are read at the host's address and klass only
// decides how they appear to managed code.
template <typename T>
MonoObject* read(MonoClass* klass, const void* data) {
    return boxed(klass, loadUnaligned<T>(data));
}

const clr::Bound<MonoClass*> g_convertClass{[] { return clr::corlibClass("System", "Convert"); }};

const clr::Bound<MonoClass*> g_decimalClass{[] { return clr::corlibClass("System", "Decimal"); }};
MonoClass* decimalClass() {
    return g_decimalClass;
}

// An instance constructor of a value type: it is invoked with the address of the Decimal's raw
// storage as its target, not with a boxed object.
const clr::Bound<clr::Method> g_decimalFromDouble{[] { return clr::Method(g_decimalClass, ".ctor(double)"); }};
const clr::Bound<clr::Method> g_decimalToDouble{[] {
    return clr::Method(g_decimalClass, "ToDouble(System.Decimal)");
}};
// Each of these overloads takes an object, so the argument slot holds the reference itself, while
// methods with value-type parameters take the address of the raw value.
const clr::Bound<clr::Method> g_convertSByte{[] { return clr::Method(g_convertClass, "ToSByte(object)"); }};
const clr::Bound<clr::Method> g_convertInt16{[] { return clr::Method(g_convertClass, "ToInt16(object)"); }};
const clr::Bound<clr::Method> g_convertInt32{[] { return clr::Method(g_convertClass, "ToInt32(object)"); }};
const clr::Bound<clr::Method> g_convertInt64{[] { return clr::Method(g_convertClass, "ToInt64(object)"); }};
const clr::Bound<clr::Method> g_convertByte{[] { return clr::Method(g_convertClass, "ToByte(object)"); }};
const clr::Bound<clr::Method> g_convertUInt16{[] { return clr::Method(g_convertClass, "ToUInt16(object)"); }};
const clr::Bound<clr::Method> g_convertUInt32{[] { return clr::Method(g_convertClass, "ToUInt32(object)"); }};
const clr::Bound<clr::Method> g_convertUInt64{[] { return clr::Method(g_convertClass, "ToUInt64(object)"); }};
const clr::Bound<clr::Method> g_convertSingle{[] { return clr::Method(g_convertClass, "ToSingle(object)"); }};
const clr::Bound<clr::Method> g_convertDouble{[] { return clr::Method(g_convertClass, "ToDouble(object)"); }};

/// The value as a T: unchanged when it is exactly of the class, else System.Convert's conversion.
template <typename T>
T convertTo(MonoObject* value, MonoClass* own, const clr::Method& general) {
    if (clr::classOf(value) == own)
        return clr::unbox<T>(value);
    void* args[] = {value};
    return clr::unbox<T>(general.invoke(nullptr, args));
}

template <typename T>
void write(MonoObject* value, void* data, MonoClass* own, const clr::Method& general) {
    // The conversion is finished before the store begins, so a value that fails to convert leaves
    // the host's location as it was.
    storeUnaligned<T>(data, convertTo<T>(value, own, general));
}

/// System.Decimal is 16 bytes; its managed layout is opaque here.
struct DecimalBits {
    // Only storage for the constructor to fill and for boxing to copy. Its size must stay that of
    // System.Decimal, or both would run past it.
    uint64_t words[2];
};
}  // namespace

namespace {
/// What each plain number is: its host type, its own managed class, and System.Convert's conversion.
template <Scalars::Number N>
struct NumberKind;
// Each row ties a host type to its class and conversion, so from and to cannot disagree about a
// number. klass is the name of a getter that is called at each use, not a class captured at
// start-up.
#define GORIX_NUMBER(N, T, klass, convert)                          \
    template <>                                                     \
    struct NumberKind<Scalars::Number::N> {                         \
        using Type = T;                                             \
        static MonoClass* own() { return klass(); }                 \
        static const clr::Method& general() { return convert; }     \
    };
// A new number needs its enumerator in Scalars.h, a row here and a GORIX_NUMBER_CODEC line below.
// UInt16 and Double have no row because their readers also depend on the hint; fromUW and fromFD
// handle them.
GORIX_NUMBER(I8, int8_t, mono_get_sbyte_class, g_convertSByte)
GORIX_NUMBER(I16, int16_t, mono_get_int16_class, g_convertInt16)
GORIX_NUMBER(I32, int32_t, mono_get_int32_class, g_convertInt32)
GORIX_NUMBER(I64, int64_t, mono_get_int64_class, g_convertInt64)
GORIX_NUMBER(U8, uint8_t, mono_get_byte_class, g_convertByte)
GORIX_NUMBER(U32, uint32_t, mono_get_uint32_class, g_convertUInt32)
GORIX_NUMBER(U64, uint64_t, mono_get_uint64_class, g_convertUInt64)
GORIX_NUMBER(F32, float, mono_get_single_class, g_convertSingle)
#undef GORIX_NUMBER
}  // namespace

// N selects the host type and the class at compile time. The hint is ignored, so the result has
// the number's own class even where another type is expected.
template <Scalars::Number N>
MonoObject* Scalars::from(const Context&, void* data, native::DescriptorView, const TypeHint&) {
    using Kind = NumberKind<N>;
    return read<typename Kind::Type>(Kind::own(), data);
}

// Hands over both the class that allows a direct copy and the conversion for any other class; only
// the value's run-time class decides between them.
template <Scalars::Number N>
void Scalars::to(const Context&, MonoObject* value, void* data, native::DescriptorView) {
    using Kind = NumberKind<N>;
    write<typename Kind::Type>(value, data, Kind::own(), Kind::general());
}

// The template bodies exist only in this file, so other files can link only to the instantiations
// listed here. A Number left out would still compile where it is used and then fail to link.
#define GORIX_NUMBER_CODEC(N)                                                                               \
    template MonoObject* Scalars::from<Scalars::Number::N>(const Context&, void*, native::DescriptorView,   \
                                                           const TypeHint&);                               \
    template void Scalars::to<Scalars::Number::N>(const Context&, MonoObject*, void*, native::DescriptorView);
GORIX_NUMBER_CODEC(I8)
GORIX_NUMBER_CODEC(I16)
GORIX_NUMBER_CODEC(I32)
GORIX_NUMBER_CODEC(I64)
GORIX_NUMBER_CODEC(U8)
GORIX_NUMBER_CODEC(U32)
GORIX_NUMBER_CODEC(U64)
GORIX_NUMBER_CODEC(F32)
#undef GORIX_NUMBER_CODEC

MonoObject* Scalars::fromUW(const Context&, void* data, native::DescriptorView, const TypeHint& hint) {
    return read<uint16_t>(hint.isChar() ? mono_get_char_class() : mono_get_uint16_class(), data);
}
MonoObject* Scalars::fromFD(const Context&, void* data, native::DescriptorView, const TypeHint& hint) {
    double value = loadUnaligned<double>(data);
    if (!hint.isDecimal())
        return boxed(mono_get_double_class(), value);
    // new Decimal(double): 15 significant digits; NaN, infinities and huge values overflow.
    DecimalBits result{};
    void* args[] = {&value};
    g_decimalFromDouble->invoke(&result, args);
    return boxed(decimalClass(), result);
}
MonoObject* Scalars::fromBoolCode(const Context&, void* data, native::DescriptorView, const TypeHint&) {
    return boxed<MonoBoolean>(mono_get_boolean_class(), loadUnaligned<uint8_t>(data) == 1);
}

void Scalars::toUW(const Context&, MonoObject* value, void* data, native::DescriptorView) {
    if (clr::classOf(value) == mono_get_char_class())
        storeUnaligned<uint16_t>(data, clr::unbox<uint16_t>(value));
    else
        write<uint16_t>(value, data, mono_get_uint16_class(), g_convertUInt16);
}
void Scalars::toFD(const Context&, MonoObject* value, void* data, native::DescriptorView) {
    if (clr::classOf(value) == decimalClass()) {
        void* args[] = {clr::unboxed(value)};
        storeUnaligned<double>(data, clr::unbox<double>(g_decimalToDouble->invoke(nullptr, args)));
        return;
    }
    write<double>(value, data, mono_get_double_class(), g_convertDouble);
}
void Scalars::toBoolCode(const Context&, MonoObject* value, void* data, native::DescriptorView) {
    if (clr::classOf(value) == mono_get_boolean_class()) {
        storeUnaligned<uint8_t>(data, clr::unbox<MonoBoolean>(value) ? 1 : 0);
        return;
    }
    void* args[] = {value};
    storeUnaligned<uint8_t>(data, clr::unbox<uint16_t>(g_convertUInt16->invoke(nullptr, args)) != 0 ? 1 : 0);
}

}  // namespace convert
