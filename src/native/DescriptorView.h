// A borrowed host descriptor: typed calls on a descriptor the caller keeps alive, statuses checked.
#pragma once
#include <cstdint>
#include "native/DescriptorRef.h"

namespace native {

/// A descriptor pointer the caller owns (no reference is taken or released). Every call turns a
/// negative status into the platform's exception, like DescriptorRef.
class DescriptorView {
public:
    explicit DescriptorView(IgxTypeDescriptor* descriptor) noexcept : m_descriptor(descriptor) {}
    /// Any descriptor interface, seen through its base slots.
    template <typename I>
    explicit DescriptorView(const DescriptorRef<I>& ref) noexcept
        : m_descriptor(reinterpret_cast<IgxTypeDescriptor*>(ref.get())) {}

    IgxTypeDescriptor* get() const noexcept { return m_descriptor; }

    /// The kind code (GetKind).
    int32_t kind() const {
        int32_t kind = 0;
        checkStatus(vtbl()->GetKind(m_descriptor, &kind));
        return kind;
    }
    /// Bytes per datum (GetDataSize).
    int32_t dataSize() const {
        int32_t size = 0;
        checkStatus(vtbl()->GetDataSize(m_descriptor, &size));
        return size;
    }
    /// Where a datum starts at or after the address (AlignData).
    void* alignData(void* address) const {
        void* out = nullptr;
        checkStatus(vtbl()->AlignData(m_descriptor, address, &out));
        return out;
    }
    /// Leaves a valid datum at the location before it is written (ResetData).
    void resetData(void* datum) const { checkStatus(vtbl()->ResetData(m_descriptor, datum)); }
    /// The same object as interface J (QueryInterface), with a reference of its own.
    template <typename J>
    DescriptorRef<J> query() const {
        void* out = nullptr;
        int32_t status = vtbl()->QueryInterface(m_descriptor, &InterfaceId<J>::value, &out);
        DescriptorRef<J> result = DescriptorRef<J>::adopt(static_cast<J*>(out));
        checkStatus(status);
        return result;
    }

private:
    const gorix::IgxTypeDescriptorVtbl* vtbl() const noexcept { return m_descriptor->lpVtbl; }
    IgxTypeDescriptor* m_descriptor;
};

}  // namespace native
