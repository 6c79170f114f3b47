// Descriptor of a 32-bit reference number.
#pragma once

#include "Descriptor.h"

namespace gxrt::detail {

/// kRefNum of one refnum kind. ResetData writes 0 and releases nothing: a cookie's owner
/// (host or library, by its host-frees flag) releases it.
class RefnumDescriptor final : public Descriptor {
public:
    RefnumDescriptor(int32_t refnumKind, bool aligned) noexcept;
    int32_t naturalAlignment() const noexcept override { return 4; }
    int32_t dataSize() const noexcept override { return 4; }
    int32_t reset(void* datum) const noexcept override;
    bool answers(const gorix::GXIID& iid) const noexcept override;
    TypeRef alignedCopy() const override;

    static int32_t GX_STDCALL GetRefnumKind(gorix::IgxRefnumTypeDescriptor* self, int32_t* kind);
    /// Base slots plus GetRefnumKind.
    static const gorix::IgxRefnumTypeDescriptorVtbl kVtbl;

private:
    int32_t m_refnumKind;
};

}  // namespace gxrt::detail
