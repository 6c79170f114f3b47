// Descriptor of measure data: a timestamp or another measure over a cluster in place.
#pragma once

#include "Descriptor.h"

namespace gxrt::detail {

/// kMeasureData of a measure kind over its underlying cluster; a timestamp's underlying
/// cluster is {U64 fraction, I64 seconds}, the ATime128 layout.
class MeasureDescriptor final : public Descriptor {
public:
    MeasureDescriptor(int32_t measureKind, TypeRef underlying);
    int32_t naturalAlignment() const noexcept override { return m_underlying->naturalAlignment(); }
    int32_t dataSize() const noexcept override { return m_underlying->dataSize(); }
    int32_t reset(void* datum) const noexcept override { return m_underlying->reset(datum); }
    int32_t dispose(void* datum) const noexcept override { return m_underlying->dispose(datum); }
    bool answers(const gorix::GXIID& iid) const noexcept override;
    TypeRef alignedCopy() const override;

    static int32_t GX_STDCALL GetMeasureKind(gorix::IgxMeasureDataTypeDescriptor* self, int32_t* kind);
    static int32_t GX_STDCALL GetUnderlyingType(gorix::IgxMeasureDataTypeDescriptor* self,
                                                gorix::IgxTypeDescriptor** out);
    /// Base slots plus the measure slots.
    static const gorix::IgxMeasureDataTypeDescriptorVtbl kVtbl;

private:
    int32_t m_measureKind;
    TypeRef m_underlyingRef;
    Descriptor* m_underlying;
};

}  // namespace gxrt::detail
