// DatumSize: the bytes each host kind's datum occupies, and the refusal of descriptors that give fewer.
#include "convert/DatumSize.h"
#include <array>
#include <cstdio>
#include <iterator>
#include "convert/HostData.h"
#include "convert/KindIndex.h"
#include "errors/DNError.h"
#include "gorix/Records.h"

namespace convert {

namespace {
using gorix::TypeKind;

/// One kind: the name the refusal gives it and the bytes its datum occupies (0: laid out by the
/// descriptor, or never touched).
struct KindWidth {
    int32_t kind;
    const char* name;
    int32_t width;
};

constexpr int32_t kPointer = static_cast<int32_t>(sizeof(void*));

constexpr KindWidth kWidths[] = {
    {gorix::kI8, "I8", 1},
    {gorix::kI16, "I16", 2},
    {gorix::kI32, "I32", 4},
    {gorix::kI64, "I64", 8},
    {gorix::kU8, "U8", 1},
    {gorix::kU16, "U16", 2},
    {gorix::kU32, "U32", 4},
    {gorix::kU64, "U64", 8},
    {gorix::kF32, "F32", 4},
    {gorix::kF64, "F64", 8},
    {gorix::kBool, "Bool", 1},
    {gorix::kString, "String", kPointer},
    {gorix::kPath, "Path", kPointer},
    {gorix::kSubString, "SubString", kPointer},
    {gorix::kArray, "Array", kPointer},
    {gorix::kSubArray, "SubArray", kPointer},
    {gorix::kCluster, "Cluster", 0},
    {gorix::kVariant, "Variant", kPointer},
    {gorix::kMeasureData, "MeasureData", 0},
    {gorix::kRefNum, "RefNum", static_cast<int32_t>(sizeof(gorix::MagicCookie_t))},
};

/// Each listed kind found by its value in one look-up (every datum asks).
constexpr KindIndex<KindWidth, std::size(kWidths)> kWidthIndex(kWidths);

const KindWidth* widthOf(int32_t kind) noexcept {
    return kWidthIndex.find(kind);
}

std::string bytes(int32_t n) {
    return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

/// Measure data needs a timestamp's 16 bytes or its cluster's size. The interfaces are released on
/// every path; a measure without them is left to the conversion, which refuses it.
void checkMeasure(native::DescriptorView td, int32_t size) {
    auto measure = td.query<gorix::IgxMeasureDataTypeDescriptor>();
    if (!measure)
        return;
    int32_t measureKind = 0;
    native::checkStatus(measure->lpVtbl->GetMeasureKind(measure.get(), &measureKind));
    if (measureKind == gorix::kTimestamp) {
        constexpr auto need = static_cast<int32_t>(sizeof(gorix::ATime128));
        if (size < need)
            DatumSize::refuse(gorix::kMeasureData, size, "a timestamp needs " + std::to_string(need));
        return;
    }
    gorix::IgxTypeDescriptor* out = nullptr;
    const int32_t status = measure->lpVtbl->GetUnderlyingType(measure.get(), &out);
    auto cluster = native::DescriptorRef<gorix::IgxTypeDescriptor>::adopt(out);
    native::checkStatus(status);
    if (!cluster)
        return;
    const int32_t need = native::DescriptorView(cluster).dataSize();
    if (size < need)
        DatumSize::refuse(gorix::kMeasureData, size, "its cluster needs " + std::to_string(need));
}
}  // namespace

int32_t DatumSize::of(int32_t kind) noexcept {
    const KindWidth* k = widthOf(kind);
    return k ? k->width : 0;
}

native::DescriptorView DatumSize::checked(native::DescriptorView td, int32_t kind) {
    if (td.isSizeChecked())
        return td;
    if (of(kind) > 0 || kind == gorix::kMeasureData)
        check(td, kind, td.dataSize());
    return td.sizeChecked();
}

void DatumSize::check(native::DescriptorView td, int32_t kind, int32_t size) {
    if (kind == gorix::kMeasureData)
        return checkMeasure(td, size);
    const int32_t need = of(kind);
    if (size < need)
        refuse(kind, size, "the kind needs " + std::to_string(need));
}

native::DescriptorView DatumSize::checkedWithin(native::DescriptorView td, int32_t room) {
    const int32_t kind = td.kind();
    const int32_t size = td.dataSize();
    if (size > room)
        refuse(kind, size, "the location holds " + std::to_string(room));
    check(td, kind, size);
    return td.sizeChecked();
}

void DatumSize::refuse(int32_t kind, int32_t size, const std::string& need) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(kind));
    const KindWidth* k = widthOf(kind);
    const std::string name = k ? std::string(k->name) + " (" + code + ")" : std::string(code);
    const std::string what = "a descriptor of kind " + name + " gives " + bytes(size) + " per datum where " + need;
    invalidHostData(what.c_str());
}

}  // namespace convert
