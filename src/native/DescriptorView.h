// A borrowed host descriptor: typed calls on a descriptor the caller keeps alive, statuses checked.
#pragma once
#include <cstdint>
#include <optional>
#include "native/DescriptorRef.h"

namespace native {

/// What a holder of a descriptor already read from it: its kind and, for a reference number
/// descriptor, its refnum kind. A view given these answers them without asking the host again.
struct KnownDescriptor {
    IgxTypeDescriptor* descriptor = nullptr;
    int32_t kind = 0;
    int32_t refnumKind = -1;  // -1: not a reference number descriptor
};

/// A descriptor pointer the caller owns (no reference is taken or released). Every call turns a
/// negative status into the platform's exception, like DescriptorRef.
class DescriptorView {
public:
    explicit DescriptorView(IgxTypeDescriptor* descriptor) noexcept : m_descriptor(descriptor) {}
    /// A view that answers from known facts when they are of this very descriptor (which the caller
    /// holds, so the address cannot have been reused).
    DescriptorView(IgxTypeDescriptor* descriptor, const KnownDescriptor* known) noexcept
        : m_descriptor(descriptor), m_known(known && known->descriptor == descriptor ? known : nullptr) {}
    /// Any descriptor interface, seen through its base slots.
    template <typename I>
    explicit DescriptorView(const DescriptorRef<I>& ref) noexcept
        : m_descriptor(reinterpret_cast<IgxTypeDescriptor*>(ref.get())) {}

    IgxTypeDescriptor* get() const noexcept { return m_descriptor; }

    /// The same view, marked as holding a datum of its kind: whoever hands it on (a container for its
    /// elements, a delivery for its event descriptor) has checked GetDataSize against the kind, so a
    /// conversion does not ask again.
    DescriptorView sizeChecked() const noexcept {
        DescriptorView view = *this;
        view.m_sizeChecked = true;
        return view;
    }
    bool isSizeChecked() const noexcept { return m_sizeChecked; }

    /// The kind code (GetKind).
    int32_t kind() const {
        if (m_known)
            return m_known->kind;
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

    /// The refnum kind (GetRefnumKind of the refnum interface), or nothing when the descriptor has no
    /// refnum interface. The interface is released on every path.
    std::optional<int32_t> refnumKind() const {
        if (m_known && m_known->refnumKind >= 0)
            return m_known->refnumKind;
        auto refnum = query<gorix::IgxRefnumTypeDescriptor>();
        if (!refnum)
            return std::nullopt;
        int32_t kind = 0;
        checkStatus(refnum->lpVtbl->GetRefnumKind(refnum.get(), &kind));
        return kind;
    }

private:
    const gorix::IgxTypeDescriptorVtbl* vtbl() const noexcept { return m_descriptor->lpVtbl; }
    IgxTypeDescriptor* m_descriptor;
    const KnownDescriptor* m_known = nullptr;
    bool m_sizeChecked = false;
};

}  // namespace native
