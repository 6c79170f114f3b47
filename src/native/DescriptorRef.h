// The host's type kinds and descriptor interfaces on the engine's side, and a move-only reference to one.
#pragma once
#include <cstdint>
#include "gorix/TypeDescriptors.h"
#include "native/ComRef.h"

namespace native {

using gorix::TypeKind;
using gorix::kDNRefnum;
using gorix::kTimestamp;
using gorix::IgxArrayTypeDescriptor;
using gorix::IgxClusterTypeDescriptor;
using gorix::IgxMeasureDataTypeDescriptor;
using gorix::IgxRefnumTypeDescriptor;
using gorix::IgxTypeDescriptor;

/// The interface identifier of each descriptor interface.
template <typename I>
struct InterfaceId;
template <>
struct InterfaceId<IgxTypeDescriptor> {
    static constexpr const gorix::GXIID& value = gorix::IID_IgxTypeDescriptor;
};
template <>
struct InterfaceId<IgxArrayTypeDescriptor> {
    static constexpr const gorix::GXIID& value = gorix::IID_IgxArrayTypeDescriptor;
};
template <>
struct InterfaceId<IgxClusterTypeDescriptor> {
    static constexpr const gorix::GXIID& value = gorix::IID_IgxClusterTypeDescriptor;
};
template <>
struct InterfaceId<IgxRefnumTypeDescriptor> {
    static constexpr const gorix::GXIID& value = gorix::IID_IgxRefnumTypeDescriptor;
};
template <>
struct InterfaceId<IgxMeasureDataTypeDescriptor> {
    static constexpr const gorix::GXIID& value = gorix::IID_IgxMeasureDataTypeDescriptor;
};

/// Throws the platform's exception for a negative status (Marshal.GetExceptionForHR) as
/// clr::ManagedException; other statuses pass.
void checkStatus(int32_t status);

/// Reference counting of the host's descriptors, through the base slots every descriptor interface
/// begins with.
struct DescriptorRefCounting {
    template <typename I>
    static void addRef(I* descriptor) noexcept {
        auto* base = reinterpret_cast<IgxTypeDescriptor*>(descriptor);
        base->lpVtbl->AddRef(base);
    }
    template <typename I>
    static void release(I* descriptor) noexcept {
        auto* base = reinterpret_cast<IgxTypeDescriptor*>(descriptor);
        base->lpVtbl->Release(base);
    }
};

/// One reference on a host descriptor of interface I, released when the owner goes; its calls go
/// through a DescriptorView of it.
template <typename I>
using DescriptorRef = ComRef<I, DescriptorRefCounting>;

}  // namespace native
