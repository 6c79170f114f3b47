// Scalars: boxing of host numbers by kind and hint, and System.Convert's rules on the way back.
#include "convert/Scalars.h"
#include <cstdint>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include "clr/Bound.h"
#include "clr/Box.h"
#include "clr/Method.h"
#include "convert/HostData.h"
#include "convert/TypeHint.h"

namespace convert {

namespace {
template <typename T>
MonoObject* boxed(MonoClass* klass, T value) {
    return mono_value_box(mono_domain_get(), klass, &value);
}

template <typename T>
MonoObject* read(MonoClass* klass, const void* data) {
    return boxed(klass, loadUnaligned<T>(data));
}

const clr::Bound<MonoClass*> g_convertClass{[] { return clr::corlibClass("System", "Convert"); }};

const clr::Bound<MonoClass*> g_decimalClass{[] { return clr::corlibClass("System", "Decimal"); }};
MonoClass* decimalClass() {
    return g_decimalClass;
}

const clr::Bound<clr::Method> g_decimalFromDouble{[] { return clr::Method(g_decimalClass, ".ctor(double)"); }};
const clr::Bound<clr::Method> g_decimalToDouble{[] {
    return clr::Method(g_decimalClass, "ToDouble(System.Decimal)");
}};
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
    if (mono_object_get_class(value) == own)
        return clr::unbox<T>(value);
    void* args[] = {value};
    return clr::unbox<T>(general.invoke(nullptr, args));
}

template <typename T>
void write(MonoObject* value, void* data, MonoClass* own, const clr::Method& general) {
    storeUnaligned<T>(data, convertTo<T>(value, own, general));
}

/// System.Decimal is 16 bytes; its managed layout is opaque here.
struct DecimalBits {
    uint64_t words[2];
};
}  // namespace

MonoObject* Scalars::fromIB(const Context&, void* data, native::DescriptorView, const TypeHint&) {
    return read<int8_t>(mono_get_sbyte_class(), data);
}
MonoObject* Scalars::fromIW(const Context&, void* data, native::DescriptorView, const TypeHint&) {
    return read<int16_t>(mono_get_int16_class(), data);
}
MonoObject* Scalars::fromIL(const Context&, void* data, native::DescriptorView, const TypeHint&) {
    return read<int32_t>(mono_get_int32_class(), data);
}
MonoObject* Scalars::fromI64(const Context&, void* data, native::DescriptorView, const TypeHint&) {
    return read<int64_t>(mono_get_int64_class(), data);
}
MonoObject* Scalars::fromUB(const Context&, void* data, native::DescriptorView, const TypeHint&) {
    return read<uint8_t>(mono_get_byte_class(), data);
}
MonoObject* Scalars::fromUW(const Context&, void* data, native::DescriptorView, const TypeHint& hint) {
    return read<uint16_t>(hint.isChar() ? mono_get_char_class() : mono_get_uint16_class(), data);
}
MonoObject* Scalars::fromUL(const Context&, void* data, native::DescriptorView, const TypeHint&) {
    return read<uint32_t>(mono_get_uint32_class(), data);
}
MonoObject* Scalars::fromU64(const Context&, void* data, native::DescriptorView, const TypeHint&) {
    return read<uint64_t>(mono_get_uint64_class(), data);
}
MonoObject* Scalars::fromFS(const Context&, void* data, native::DescriptorView, const TypeHint&) {
    return read<float>(mono_get_single_class(), data);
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
    return clr::boxBool(loadUnaligned<uint8_t>(data) == 1);
}

void Scalars::toIB(const Context&, MonoObject* value, void* data, native::DescriptorView) {
    write<int8_t>(value, data, mono_get_sbyte_class(), g_convertSByte);
}
void Scalars::toIW(const Context&, MonoObject* value, void* data, native::DescriptorView) {
    write<int16_t>(value, data, mono_get_int16_class(), g_convertInt16);
}
void Scalars::toIL(const Context&, MonoObject* value, void* data, native::DescriptorView) {
    write<int32_t>(value, data, mono_get_int32_class(), g_convertInt32);
}
void Scalars::toI64(const Context&, MonoObject* value, void* data, native::DescriptorView) {
    write<int64_t>(value, data, mono_get_int64_class(), g_convertInt64);
}
void Scalars::toUB(const Context&, MonoObject* value, void* data, native::DescriptorView) {
    write<uint8_t>(value, data, mono_get_byte_class(), g_convertByte);
}
void Scalars::toUW(const Context&, MonoObject* value, void* data, native::DescriptorView) {
    if (mono_object_get_class(value) == mono_get_char_class())
        storeUnaligned<uint16_t>(data, clr::unbox<uint16_t>(value));
    else
        write<uint16_t>(value, data, mono_get_uint16_class(), g_convertUInt16);
}
void Scalars::toUL(const Context&, MonoObject* value, void* data, native::DescriptorView) {
    write<uint32_t>(value, data, mono_get_uint32_class(), g_convertUInt32);
}
void Scalars::toU64(const Context&, MonoObject* value, void* data, native::DescriptorView) {
    write<uint64_t>(value, data, mono_get_uint64_class(), g_convertUInt64);
}
void Scalars::toFS(const Context&, MonoObject* value, void* data, native::DescriptorView) {
    write<float>(value, data, mono_get_single_class(), g_convertSingle);
}
void Scalars::toFD(const Context&, MonoObject* value, void* data, native::DescriptorView) {
    if (mono_object_get_class(value) == decimalClass()) {
        void* args[] = {mono_object_unbox(value)};
        storeUnaligned<double>(data, clr::unbox<double>(g_decimalToDouble->invoke(nullptr, args)));
        return;
    }
    write<double>(value, data, mono_get_double_class(), g_convertDouble);
}
void Scalars::toBoolCode(const Context&, MonoObject* value, void* data, native::DescriptorView) {
    if (mono_object_get_class(value) == mono_get_boolean_class()) {
        storeUnaligned<uint8_t>(data, clr::unbox<MonoBoolean>(value) ? 1 : 0);
        return;
    }
    void* args[] = {value};
    storeUnaligned<uint8_t>(data, clr::unbox<uint16_t>(g_convertUInt16->invoke(nullptr, args)) != 0 ? 1 : 0);
}

}  // namespace convert
