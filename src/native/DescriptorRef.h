// The host's type kinds and descriptor interfaces on the engine's side, and a move-only reference to one.
#pragma once
#include <cstdint>
#include "gorix/TypeDescriptors.h"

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

/// One reference on a host descriptor of interface I, released when the owner goes.
template <typename I>
class DescriptorRef {
public:
    DescriptorRef() noexcept = default;
    /// Takes over the reference the caller holds (a descriptor handed out by the host).
    static DescriptorRef adopt(I* descriptor) noexcept { return DescriptorRef(descriptor); }
    /// Adds a reference of its own.
    static DescriptorRef borrow(I* descriptor) noexcept {
        if (descriptor)
            base(descriptor)->lpVtbl->AddRef(base(descriptor));
        return DescriptorRef(descriptor);
    }
    DescriptorRef(DescriptorRef&& other) noexcept : m_descriptor(other.release()) {}
    DescriptorRef& operator=(DescriptorRef&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    DescriptorRef(const DescriptorRef&) = delete;
    DescriptorRef& operator=(const DescriptorRef&) = delete;
    ~DescriptorRef() { reset(nullptr); }

    I* get() const noexcept { return m_descriptor; }
    I* operator->() const noexcept { return m_descriptor; }
    explicit operator bool() const noexcept { return m_descriptor != nullptr; }
    /// Gives the reference up to the caller.
    I* release() noexcept {
        I* descriptor = m_descriptor;
        m_descriptor = nullptr;
        return descriptor;
    }

    /// The kind code (GetKind); a negative status raises.
    int32_t kind() const {
        int32_t kind = 0;
        checkStatus(base(m_descriptor)->lpVtbl->GetKind(base(m_descriptor), &kind));
        return kind;
    }
    /// Bytes per datum (GetDataSize); a negative status raises.
    int32_t dataSize() const {
        int32_t size = 0;
        checkStatus(base(m_descriptor)->lpVtbl->GetDataSize(base(m_descriptor), &size));
        return size;
    }
    /// The same object as interface J (QueryInterface), with a reference of its own; a negative
    /// status raises and leaves nothing held.
    template <typename J>
    DescriptorRef<J> query() const {
        void* out = nullptr;
        int32_t status = base(m_descriptor)->lpVtbl->QueryInterface(base(m_descriptor), &InterfaceId<J>::value, &out);
        DescriptorRef<J> result = DescriptorRef<J>::adopt(static_cast<J*>(out));
        checkStatus(status);
        return result;
    }

private:
    explicit DescriptorRef(I* descriptor) noexcept : m_descriptor(descriptor) {}
    // Every descriptor interface begins with the base slots, so any of them can be called as the base.
    static IgxTypeDescriptor* base(I* descriptor) noexcept { return reinterpret_cast<IgxTypeDescriptor*>(descriptor); }
    void reset(I* descriptor) noexcept {
        I* old = m_descriptor;
        m_descriptor = descriptor;  // the owner is updated before the release
        if (old)
            base(old)->lpVtbl->Release(base(old));
    }

    I* m_descriptor = nullptr;
};

}  // namespace native
