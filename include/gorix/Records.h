// Native records shared by the bridge engine, the host runtime and the host SDK.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gorix {

struct IgxTypeDescriptor;

/// A handle: a pointer to the master pointer of a relocatable memory-manager block.
using GXHandle = uint8_t**;

/// Cookie naming a managed object for the host; 0 names none.
using MagicCookie_t = uint32_t;

/// Opaque host path object; only the host runtime looks inside.
struct GXPath;
/// A path handle as it lies at a path data location.
using Path_t = GXPath*;

/// Opaque host variant; the host runtime sets it up and hands out its contents.
struct GxVariant;

/// Block of a string handle: a byte count followed by that many bytes, no terminator.
struct LStr {
    int32_t cnt;  ///< number of bytes in str
    char str[1];  ///< the text, UTF-8, cnt bytes
};
/// A string handle as it lies at a string data location.
using LStrHandle = LStr**;

/// Byte offset of the text in an LStr block.
inline constexpr std::size_t kLStrHeaderSize = 4;

/// Block of an array handle: one int32 size per dimension, outermost first, then the elements.
struct GXArrayBlock {
    int32_t dimSizes[1];  ///< rank entries
};

/// Bytes before the first element of an array block of the given rank.
constexpr std::size_t ArrayHeaderSize(int32_t rank) { return 4u * static_cast<std::size_t>(rank); }

/// A view of bytes owned by someone else; read only.
struct SubStringRec {
    const char* text;   ///< first byte
    int32_t length;     ///< bytes in the view
    uint32_t reserved;  ///< not read by the library
};

/// One dimension of a SubArray view.
struct SubArrayDim {
    int32_t count;   ///< elements in this dimension
    int32_t stride;  ///< bytes between consecutive indices of this dimension
};

/// A strided view into array elements owned by someone else; read only.
struct SubArray {
    void* first;         ///< address of the element at index 0 in every dimension
    SubArrayDim dims[1]; ///< rank entries
};

/// Bytes of a SubArray record of the given rank.
constexpr std::size_t SubArraySize(int32_t rank) {
    return offsetof(SubArray, dims) + sizeof(SubArrayDim) * static_cast<std::size_t>(rank);
}

/// 128-bit signed fixed-point seconds since 1904-01-01 00:00:00 UTC, 64 fraction bits.
struct ATime128 {
    uint64_t fraction;  ///< units of 2^-64 s
    int64_t seconds;    ///< whole seconds; with fraction, two's complement over 128 bits
};

/// Enumeration members of a .NET type, owned by the GXTypeInfo that points to it.
struct GXEnumInfo {
    char* underlyingTypeName;  ///< e.g. "System.Int32"
    int32_t numValues;         ///< members in names and values
    char** names;              ///< numValues member names
    int64_t* values;           ///< numValues member values
};

/// Bits of GXTypeInfo::flags.
enum GXTypeInfoFlags : int32_t {
    kTypeIsEnum = 0x01,          ///< the type is an enumeration
    kTypeIsEnumArray = 0x02,     ///< an array of an enumeration
    kTypeIsInterface = 0x04,     ///< the type is an interface
    kTypeIsInterfaceArray = 0x08,///< an array of an interface
    kTypeIsByRef = 0x10,         ///< a by-reference type; the rest describes the referred type
    kTypeIsFromGac = 0x20,       ///< its assembly came from the global assembly cache
};

/// Native description of one .NET type; storage belongs to the caller.
struct GXTypeInfo {
    char* typeName;               ///< full name, or null
    char* assemblyName;           ///< full display name of the assembly
    char* assemblyPath;           ///< local file of the assembly, or empty text
    char* assemblyQualifiedName;  ///< assembly-qualified name
    char* elementTypeName;        ///< full name of the element type, or null
    char* elementAssemblyName;    ///< display name of the element type's assembly, or null
    int32_t flags;                ///< GXTypeInfoFlags
    int32_t arrayRank;            ///< dimensions of an array type, else 0
    GXEnumInfo* pEnumInfo;        ///< members of the (element) enumeration, or null
};

#pragma pack(push, 1)
/// One value of an event, in host form; byte-packed.
struct GXEParamInfo {
    uint8_t datum[4];             ///< the value, written through typeDesc
    char* typeName;               ///< full name of the value's type
    IgxTypeDescriptor* typeDesc;  ///< the event descriptor; the record holds one reference
};

/// One event delivered to the host callback; byte-packed.
struct GXEventCbkInfo {
    int32_t domainId;          ///< domain of the delivering agent
    int32_t viReference;       ///< callback reference of the registration
    int32_t sourceKind;        ///< always 2
    int32_t eventType;         ///< event type of the registration
    uint32_t timeStamp;        ///< host millisecond clock when built
    int32_t cookie;            ///< cookie of the registration
    int32_t userParameter;     ///< user parameter of the registration
    int32_t numParams;         ///< entries used in paramList
    GXEParamInfo** paramList;  ///< numParams + 1 slots
};
#pragma pack(pop)

#if UINTPTR_MAX == 0xFFFFFFFF
static_assert(sizeof(LStr) == 8 && offsetof(LStr, str) == 4, "LStr layout");
static_assert(sizeof(SubStringRec) == 12 && offsetof(SubStringRec, length) == 4 &&
                  offsetof(SubStringRec, reserved) == 8, "SubStringRec layout");
static_assert(offsetof(SubArray, dims) == 4 && SubArraySize(2) == 20, "SubArray layout");
static_assert(sizeof(ATime128) == 16 && offsetof(ATime128, seconds) == 8, "ATime128 layout");
static_assert(sizeof(GXEnumInfo) == 16 && offsetof(GXEnumInfo, numValues) == 4 &&
                  offsetof(GXEnumInfo, names) == 8 && offsetof(GXEnumInfo, values) == 12,
              "GXEnumInfo layout");
static_assert(sizeof(GXTypeInfo) == 36 && offsetof(GXTypeInfo, assemblyPath) == 8 &&
                  offsetof(GXTypeInfo, elementAssemblyName) == 20 &&
                  offsetof(GXTypeInfo, flags) == 24 && offsetof(GXTypeInfo, arrayRank) == 28 &&
                  offsetof(GXTypeInfo, pEnumInfo) == 32,
              "GXTypeInfo layout");
static_assert(sizeof(GXEParamInfo) == 12 && offsetof(GXEParamInfo, typeName) == 4 &&
                  offsetof(GXEParamInfo, typeDesc) == 8, "GXEParamInfo layout");
static_assert(sizeof(GXEventCbkInfo) == 36 && offsetof(GXEventCbkInfo, timeStamp) == 16 &&
                  offsetof(GXEventCbkInfo, numParams) == 28 &&
                  offsetof(GXEventCbkInfo, paramList) == 32, "GXEventCbkInfo layout");
#else
static_assert(sizeof(void*) == 8, "32-bit or 64-bit processes only");
static_assert(offsetof(LStr, str) == 4, "LStr layout");
static_assert(sizeof(SubStringRec) == 16 && offsetof(SubStringRec, length) == 8 &&
                  offsetof(SubStringRec, reserved) == 12, "SubStringRec layout");
static_assert(offsetof(SubArray, dims) == 8 && SubArraySize(2) == 24, "SubArray layout");
static_assert(sizeof(ATime128) == 16 && offsetof(ATime128, seconds) == 8, "ATime128 layout");
static_assert(sizeof(GXEnumInfo) == 32 && offsetof(GXEnumInfo, numValues) == 8 &&
                  offsetof(GXEnumInfo, names) == 16 && offsetof(GXEnumInfo, values) == 24,
              "GXEnumInfo layout");
static_assert(sizeof(GXTypeInfo) == 64 && offsetof(GXTypeInfo, assemblyPath) == 16 &&
                  offsetof(GXTypeInfo, elementAssemblyName) == 40 &&
                  offsetof(GXTypeInfo, flags) == 48 && offsetof(GXTypeInfo, arrayRank) == 52 &&
                  offsetof(GXTypeInfo, pEnumInfo) == 56,
              "GXTypeInfo layout");
static_assert(sizeof(GXEParamInfo) == 20 && offsetof(GXEParamInfo, typeName) == 4 &&
                  offsetof(GXEParamInfo, typeDesc) == 12, "GXEParamInfo layout");
static_assert(sizeof(GXEventCbkInfo) == 40 && offsetof(GXEventCbkInfo, timeStamp) == 16 &&
                  offsetof(GXEventCbkInfo, numParams) == 28 &&
                  offsetof(GXEventCbkInfo, paramList) == 32, "GXEventCbkInfo layout");
#endif

}  // namespace gorix
