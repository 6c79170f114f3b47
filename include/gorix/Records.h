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

// Reflection catalogue: assemblies, namespaces, classes and members. Text fields are catalogue
// strings, blocks are zero-filled C-runtime blocks; every record goes back to the library's own
// free operation.

/// One assembly: display name and code base. Lives inline (in a list, a class record or caller storage).
struct GXAssembly {
    char* fullName;  ///< full display name
    char* codeBase;  ///< code base URL text, or null (cache, core library, every list entry)
};

/// The assemblies of the global assembly cache; one block allocated for count + 1 entries, at least two.
struct GXAssemblyList {
    int32_t numAssemblies;     ///< valid entries
    GXAssembly assemblies[1];  ///< numAssemblies entries, one after another
};

/// Bytes of a GXAssemblyList block for n distinct cache entries: room for n + 1, at least for two.
constexpr std::size_t AssemblyListSize(int32_t n) {
    return offsetof(GXAssemblyList, assemblies) + sizeof(GXAssembly) * static_cast<std::size_t>(n > 1 ? n + 1 : 2);
}

struct GXNamespaceInfo;

/// The namespace listing of one assembly, in caller storage.
struct GXAssemblyInfo {
    uint8_t callerData[8];           ///< the caller's; never read or written by the library
    int32_t numNamespaces;           ///< records in ppNamespaces
    GXNamespaceInfo** ppNamespaces;  ///< numNamespaces records
};

/// Bits of a class flag word (GXNamespaceInfo::classFlags) and of GXClassInfo::flags.
enum GXClassFlags : int32_t {
    kClassConstructible = 0x01,     ///< a value type, or a concrete class with a public instance constructor
    kClassInterface = 0x02,         ///< an interface
    kClassControl = 0x04,           ///< derives from System.Windows.Forms.Control
    kClassDefaultConstructor = 0x08,///< has a public parameterless constructor (always with 0x01)
};

/// The classes of one namespace, sorted by display name.
struct GXNamespaceInfo {
    char* name;           ///< the namespace, or "NULL" for the global namespace
    int32_t numClasses;   ///< entries in classFlags and classNames
    int32_t* classFlags;  ///< numClasses class flag words
    char** classNames;    ///< numClasses display names ("Outer+Inner" for nested classes)
};

/// One class with its base chain and all its interfaces; the top record is in caller storage.
struct GXClassInfo {
    int32_t flags;                ///< kClassInterface for an interface, else 0
    char* typeName;               ///< full name
    GXAssembly assembly;          ///< the type's assembly
    GXClassInfo* pBaseClass;      ///< the base class, or null
    int32_t numInterfaces;        ///< used slots of ppInterfaces
    GXClassInfo** ppInterfaces;   ///< one slot per interface, or null without interfaces
};

/// Bits of GXParamInfo::flags.
enum GXParamFlags : int32_t {
    kParamIn = 0x01,        ///< input
    kParamOut = 0x02,       ///< output; every return-value record
    kParamInOut = 0x03,     ///< by reference with both marks or with neither
    kParamLcid = 0x04,      ///< carries a locale identifier
    kParamOptional = 0x10,  ///< optional
    kParamCopied = 0x20,    ///< input-only, copied by the data conversion, not a string (arrays by value)
};

/// One parameter or return value.
struct GXParamInfo {
    int32_t flags;        ///< GXParamFlags
    GXTypeInfo typeInfo;  ///< the parameter's type
    char* name;           ///< name, "p" + position when unnamed, or the return value's name
};

/// One method, constructor or event; ppParams[0] is the return value.
struct GXMethodInfo {
    int32_t flags;              ///< kMemberStatic for a static method, else 0
    int32_t numParams;          ///< records in ppParams, the return value included
    int32_t numOptionalParams;  ///< parameters flagged kParamOptional
    char* reserved;             ///< always null from the library; released when set
    char* name;                 ///< method name, the class's simple name, or the event name
    GXParamInfo** ppParams;     ///< return value, then the parameters in order
};
/// An event has the layout of a method: its handler's return value and parameters.
using GXEventInfo = GXMethodInfo;

/// Bits of GXPropInfo::flags; kMemberStatic also marks static methods.
enum GXMemberFlags : int32_t {
    kMemberReadable = 0x01,  ///< a property with a getter; every field
    kMemberWritable = 0x02,  ///< a property with a setter; a field neither read-only nor constant
    kMemberField = 0x04,     ///< a field, not a property
    kMemberStatic = 0x08,    ///< static
};

/// One property or public field.
struct GXPropInfo {
    int32_t flags;        ///< GXMemberFlags
    char* name;           ///< the member's name
    GXTypeInfo typeInfo;  ///< the member's type
};

/// Methods or constructors of a class; ppMethods has one slot per candidate, numMethods used.
struct GXMethList {
    int32_t numMethods;
    GXMethodInfo** ppMethods;
};

/// Properties and fields of a class (layout of GXMethList).
struct GXPropList {
    int32_t numProps;
    GXPropInfo** ppProps;
};

/// Events of a class (layout of GXMethList).
struct GXEventList {
    int32_t numEvents;
    GXEventInfo** ppEvents;
};

#pragma pack(push, 1)
/// One value of an event, in host form; byte-packed.
struct GXEParamInfo {
    uint8_t datum[4];             ///< the value, written through typeDesc
    char* typeName;               ///< full name of the value's type
    IgxTypeDescriptor* typeDesc;  ///< the event descriptor; the record holds one reference
};

/// What raised a delivery: GXEventCbkInfo::sourceKind.
enum GXSourceKind : int32_t {
    kSourceEvent = 2,     ///< a .NET event the host registered on (RegisterEvent)
    kSourceDelegate = 3,  ///< a delegate made from a host callback (CreateDelegate), invoked by anyone
};

/// One event delivered to the host callback; byte-packed.
struct GXEventCbkInfo {
    int32_t domainId;          ///< domain of the delivering agent
    int32_t viReference;       ///< callback reference of the registration
    int32_t sourceKind;        ///< a GXSourceKind: 2 for an event, 3 for a delegate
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
static_assert(sizeof(GXAssembly) == 8 && offsetof(GXAssembly, codeBase) == 4, "GXAssembly layout");
static_assert(sizeof(GXAssemblyList) == 12 && offsetof(GXAssemblyList, assemblies) == 4 &&
                  AssemblyListSize(0) == 20 && AssemblyListSize(1) == 20 && AssemblyListSize(2) == 28,
              "GXAssemblyList layout");
static_assert(sizeof(GXAssemblyInfo) == 16 && offsetof(GXAssemblyInfo, numNamespaces) == 8 &&
                  offsetof(GXAssemblyInfo, ppNamespaces) == 12, "GXAssemblyInfo layout");
static_assert(sizeof(GXNamespaceInfo) == 16 && offsetof(GXNamespaceInfo, numClasses) == 4 &&
                  offsetof(GXNamespaceInfo, classFlags) == 8 && offsetof(GXNamespaceInfo, classNames) == 12,
              "GXNamespaceInfo layout");
static_assert(sizeof(GXClassInfo) == 28 && offsetof(GXClassInfo, typeName) == 4 &&
                  offsetof(GXClassInfo, assembly) == 8 && offsetof(GXClassInfo, pBaseClass) == 16 &&
                  offsetof(GXClassInfo, numInterfaces) == 20 && offsetof(GXClassInfo, ppInterfaces) == 24,
              "GXClassInfo layout");
static_assert(sizeof(GXParamInfo) == 44 && offsetof(GXParamInfo, typeInfo) == 4 &&
                  offsetof(GXParamInfo, name) == 40, "GXParamInfo layout");
static_assert(sizeof(GXMethodInfo) == 24 && offsetof(GXMethodInfo, numParams) == 4 &&
                  offsetof(GXMethodInfo, numOptionalParams) == 8 && offsetof(GXMethodInfo, reserved) == 12 &&
                  offsetof(GXMethodInfo, name) == 16 && offsetof(GXMethodInfo, ppParams) == 20,
              "GXMethodInfo layout");
static_assert(sizeof(GXPropInfo) == 44 && offsetof(GXPropInfo, name) == 4 &&
                  offsetof(GXPropInfo, typeInfo) == 8, "GXPropInfo layout");
static_assert(sizeof(GXMethList) == 8 && offsetof(GXMethList, ppMethods) == 4 && sizeof(GXPropList) == 8 &&
                  offsetof(GXPropList, ppProps) == 4 && sizeof(GXEventList) == 8 &&
                  offsetof(GXEventList, ppEvents) == 4, "member list layout");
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
static_assert(sizeof(GXAssembly) == 16 && offsetof(GXAssembly, codeBase) == 8, "GXAssembly layout");
static_assert(sizeof(GXAssemblyList) == 24 && offsetof(GXAssemblyList, assemblies) == 8 &&
                  AssemblyListSize(0) == 40 && AssemblyListSize(1) == 40 && AssemblyListSize(2) == 56,
              "GXAssemblyList layout");
static_assert(sizeof(GXAssemblyInfo) == 24 && offsetof(GXAssemblyInfo, numNamespaces) == 8 &&
                  offsetof(GXAssemblyInfo, ppNamespaces) == 16, "GXAssemblyInfo layout");
static_assert(sizeof(GXNamespaceInfo) == 32 && offsetof(GXNamespaceInfo, numClasses) == 8 &&
                  offsetof(GXNamespaceInfo, classFlags) == 16 && offsetof(GXNamespaceInfo, classNames) == 24,
              "GXNamespaceInfo layout");
static_assert(sizeof(GXClassInfo) == 56 && offsetof(GXClassInfo, typeName) == 8 &&
                  offsetof(GXClassInfo, assembly) == 16 && offsetof(GXClassInfo, pBaseClass) == 32 &&
                  offsetof(GXClassInfo, numInterfaces) == 40 && offsetof(GXClassInfo, ppInterfaces) == 48,
              "GXClassInfo layout");
static_assert(sizeof(GXParamInfo) == 80 && offsetof(GXParamInfo, typeInfo) == 8 &&
                  offsetof(GXParamInfo, name) == 72, "GXParamInfo layout");
static_assert(sizeof(GXMethodInfo) == 40 && offsetof(GXMethodInfo, numParams) == 4 &&
                  offsetof(GXMethodInfo, numOptionalParams) == 8 && offsetof(GXMethodInfo, reserved) == 16 &&
                  offsetof(GXMethodInfo, name) == 24 && offsetof(GXMethodInfo, ppParams) == 32,
              "GXMethodInfo layout");
static_assert(sizeof(GXPropInfo) == 80 && offsetof(GXPropInfo, name) == 8 &&
                  offsetof(GXPropInfo, typeInfo) == 16, "GXPropInfo layout");
static_assert(sizeof(GXMethList) == 16 && offsetof(GXMethList, ppMethods) == 8 && sizeof(GXPropList) == 16 &&
                  offsetof(GXPropList, ppProps) == 8 && sizeof(GXEventList) == 16 &&
                  offsetof(GXEventList, ppEvents) == 8, "member list layout");
static_assert(sizeof(GXEParamInfo) == 20 && offsetof(GXEParamInfo, typeName) == 4 &&
                  offsetof(GXEParamInfo, typeDesc) == 12, "GXEParamInfo layout");
static_assert(sizeof(GXEventCbkInfo) == 40 && offsetof(GXEventCbkInfo, timeStamp) == 16 &&
                  offsetof(GXEventCbkInfo, numParams) == 28 &&
                  offsetof(GXEventCbkInfo, paramList) == 32, "GXEventCbkInfo layout");
#endif

}  // namespace gorix
