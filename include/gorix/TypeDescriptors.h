// Host type descriptor interfaces in COM layout: vtables, interface identifiers, type kind codes.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__i386__)
#define GX_STDCALL __attribute__((stdcall))
#else
#define GX_STDCALL
#endif

namespace gorix {

/// Type kind codes reported by GetKind.
enum TypeKind : int32_t {
    kI8 = 0x01, kI16 = 0x02, kI32 = 0x03, kI64 = 0x04,
    kU8 = 0x05, kU16 = 0x06, kU32 = 0x07, kU64 = 0x08,
    kF32 = 0x09, kF64 = 0x0A,
    kBool = 0x21,
    kString = 0x30,
    kPath = 0x32,
    kSubString = 0x3F,
    kArray = 0x40,
    kSubArray = 0x4F,
    kCluster = 0x50,
    kVariant = 0x53,
    kMeasureData = 0x54,
    kRefNum = 0x70,
    kUnconverted84 = 0x84,  ///< a kind the bridge never converts
};

/// Kind passed to GetGXTypeDescriptorByKind for the descriptor of event values.
inline constexpr int32_t kEventDescriptorKind = 0x117;
/// Refnum kind of a cookie for a managed object.
inline constexpr int32_t kDNRefnum = 24;
/// Measure kind of a 128-bit timestamp.
inline constexpr int32_t kTimestamp = 6;

/// COM statuses the descriptors return.
namespace hr {
inline constexpr int32_t kOk = 0;
inline constexpr int32_t kNotImpl = static_cast<int32_t>(0x80004001u);
inline constexpr int32_t kNoInterface = static_cast<int32_t>(0x80004002u);
inline constexpr int32_t kPointer = static_cast<int32_t>(0x80004003u);
inline constexpr int32_t kFail = static_cast<int32_t>(0x80004005u);
inline constexpr int32_t kOutOfMemory = static_cast<int32_t>(0x8007000Eu);
inline constexpr int32_t kInvalidArg = static_cast<int32_t>(0x80070057u);
}  // namespace hr

/// A COM interface identifier.
struct GXIID {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
inline bool operator==(const GXIID& a, const GXIID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
inline bool operator!=(const GXIID& a, const GXIID& b) { return !(a == b); }

/// IUnknown.
inline constexpr GXIID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
/// Base interface of every descriptor.
inline constexpr GXIID IID_IgxTypeDescriptor = {
    0x814dd714, 0xb344, 0x455d, {0x8e, 0xe2, 0x68, 0x05, 0xb4, 0xd3, 0x8e, 0x75}};
/// Array and sub-array descriptors.
inline constexpr GXIID IID_IgxArrayTypeDescriptor = {
    0x21775218, 0xabbd, 0x438d, {0x8a, 0xea, 0x9b, 0x7d, 0x0a, 0x5a, 0x68, 0x97}};
/// Cluster descriptors.
inline constexpr GXIID IID_IgxClusterTypeDescriptor = {
    0x024a3b94, 0x4d3f, 0x44f2, {0x88, 0x05, 0xb4, 0x22, 0xee, 0xc3, 0x8a, 0xd4}};
/// Reference number descriptors.
inline constexpr GXIID IID_IgxRefnumTypeDescriptor = {
    0xfc638f5f, 0x2bf2, 0x40c5, {0x9d, 0x6f, 0x79, 0x8a, 0xdd, 0xf4, 0xe9, 0x5f}};
/// Measure data descriptors.
inline constexpr GXIID IID_IgxMeasureDataTypeDescriptor = {
    0x862b45fc, 0xf84b, 0x4f5c, {0x80, 0x1d, 0x91, 0x03, 0x6f, 0x69, 0x39, 0x8f}};

struct IgxTypeDescriptor;

/// Slots 0-8 shared by every descriptor interface.
struct IgxTypeDescriptorVtbl {
    int32_t(GX_STDCALL* QueryInterface)(IgxTypeDescriptor* self, const GXIID* iid, void** out);
    uint32_t(GX_STDCALL* AddRef)(IgxTypeDescriptor* self);
    uint32_t(GX_STDCALL* Release)(IgxTypeDescriptor* self);
    int32_t(GX_STDCALL* Reserved3)(IgxTypeDescriptor* self);  ///< never called by the bridge
    int32_t(GX_STDCALL* GetKind)(IgxTypeDescriptor* self, int32_t* kind);
    int32_t(GX_STDCALL* GetDataSize)(IgxTypeDescriptor* self, int32_t* size);
    int32_t(GX_STDCALL* AlignData)(IgxTypeDescriptor* self, void* in, void** out);
    int32_t(GX_STDCALL* ResetData)(IgxTypeDescriptor* self, void* datum);
    int32_t(GX_STDCALL* PrepareResize)(IgxTypeDescriptor* self, void* a, void* b);
};

/// A descriptor object: its first word points to its vtable.
struct IgxTypeDescriptor {
    const IgxTypeDescriptorVtbl* lpVtbl;
};

struct IgxArrayTypeDescriptor;
/// Array descriptor vtable: the base slots, then slots 9-10.
struct IgxArrayTypeDescriptorVtbl {
    IgxTypeDescriptorVtbl base;
    int32_t(GX_STDCALL* GetDimensionInfo)(IgxArrayTypeDescriptor* self, int32_t* first,
                                          int32_t* isSubArray, int32_t* rank);
    int32_t(GX_STDCALL* GetElementDescriptor)(IgxArrayTypeDescriptor* self, IgxTypeDescriptor** out);
};
/// Array or sub-array descriptor.
struct IgxArrayTypeDescriptor {
    const IgxArrayTypeDescriptorVtbl* lpVtbl;
};

struct IgxClusterTypeDescriptor;
/// Cluster descriptor vtable: the base slots, then slot 9.
struct IgxClusterTypeDescriptorVtbl {
    IgxTypeDescriptorVtbl base;
    /// count out, and a list of count descriptors (one reference each) freed with DSDisposePtr.
    int32_t(GX_STDCALL* GetElements)(IgxClusterTypeDescriptor* self, int32_t* count,
                                     IgxTypeDescriptor*** list);
};
/// Cluster descriptor.
struct IgxClusterTypeDescriptor {
    const IgxClusterTypeDescriptorVtbl* lpVtbl;
};

struct IgxRefnumTypeDescriptor;
/// Reference number descriptor vtable: the base slots, then slot 9.
struct IgxRefnumTypeDescriptorVtbl {
    IgxTypeDescriptorVtbl base;
    int32_t(GX_STDCALL* GetRefnumKind)(IgxRefnumTypeDescriptor* self, int32_t* kind);
};
/// Reference number descriptor.
struct IgxRefnumTypeDescriptor {
    const IgxRefnumTypeDescriptorVtbl* lpVtbl;
};

struct IgxMeasureDataTypeDescriptor;
/// Measure data descriptor vtable: the base slots, then slots 9-10.
struct IgxMeasureDataTypeDescriptorVtbl {
    IgxTypeDescriptorVtbl base;
    int32_t(GX_STDCALL* GetMeasureKind)(IgxMeasureDataTypeDescriptor* self, int32_t* kind);
    int32_t(GX_STDCALL* GetUnderlyingType)(IgxMeasureDataTypeDescriptor* self,
                                           IgxTypeDescriptor** out);
};
/// Measure data descriptor.
struct IgxMeasureDataTypeDescriptor {
    const IgxMeasureDataTypeDescriptorVtbl* lpVtbl;
};

}  // namespace gorix
