// Descriptor of a 32-bit reference number.
#include "RefnumDescriptor.h"

namespace gxrt::detail {

// Describes one kind of reference number through a COM-style vtable. The table lays the base slots
// first and GetRefnumKind after them, so a caller that knows just the base interface can use the
// same pointer. The constructor fixes kind and alignment, and alignedCopy builds a second
// descriptor with the same kind.
const gorix::IgxRefnumTypeDescriptorVtbl RefnumDescriptor::kVtbl = {GXRT_BASE_SLOTS,
                                                                    &RefnumDescriptor::GetRefnumKind};

RefnumDescriptor::RefnumDescriptor(int32_t refnumKind, bool aligned) noexcept
    : Descriptor(gorix::kRefNum, aligned ? 4 : 1, &kVtbl), m_refnumKind(refnumKind) {}

int32_t RefnumDescriptor::reset(void* datum) const noexcept {
    // A packed descriptor has alignment 1, so the datum may sit at an odd address.
    gorix::storeUnaligned<uint32_t>(datum, 0);
    return gorix::hr::kOk;
}

bool RefnumDescriptor::answers(const gorix::GXIID& iid) const noexcept {
    return iid == gorix::IID_IgxRefnumTypeDescriptor;
}

TypeRef RefnumDescriptor::alignedCopy() const { return make<RefnumDescriptor>(m_refnumKind, true); }

int32_t GX_STDCALL RefnumDescriptor::GetRefnumKind(gorix::IgxRefnumTypeDescriptor* iface, int32_t* kind) {
    return slot(FaultPoint::GetRefnumKind, [&] {
        // A null result pointer is refused before the descriptor is read.
        if (!kind) return gorix::hr::kPointer;
        *kind = self<RefnumDescriptor>(iface).m_refnumKind;
        return gorix::hr::kOk;
    });
}

}  // namespace gxrt::detail
