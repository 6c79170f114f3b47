// Descriptor of measure data: a timestamp or another measure over a cluster in place.
#include "MeasureDescriptor.h"

#include <stdexcept>

namespace gxrt::detail {

// Presents a cluster as measure data: size, natural alignment, reset and dispose are forwarded to
// the cluster underneath, and two extra interface slots give the measure kind and that cluster.
// The base slots come first in this table, so a caller that knows just the base interface finds
// its slots at the same positions.
const gorix::IgxMeasureDataTypeDescriptorVtbl MeasureDescriptor::kVtbl = {
    GXRT_BASE_SLOTS, &MeasureDescriptor::GetMeasureKind, &MeasureDescriptor::GetUnderlyingType};

namespace {
// The datum is its cluster in place, so it is placed, and laid out inside a cluster, as that cluster.
int32_t alignmentOf(const TypeRef& underlying) noexcept {
    const Descriptor* d = Descriptor::from(underlying.get());
    // The fallback of 1 lets construction go on to the check in the constructor body, which throws
    // for a null result.
    return d ? d->alignment() : 1;
}
}  // namespace

// The base is initialised first, so the alignment is read before underlying is moved away.
// m_underlying is taken from m_underlyingRef and must stay declared after it.
MeasureDescriptor::MeasureDescriptor(int32_t measureKind, TypeRef underlying)
    : Descriptor(gorix::kMeasureData, alignmentOf(underlying), &kVtbl),
      m_measureKind(measureKind),
      m_underlyingRef(std::move(underlying)),
      m_underlying(Descriptor::from(m_underlyingRef.get())) {
    if (!m_underlying || m_underlying->kind() != gorix::kCluster)
        throw std::invalid_argument("gxrt: measure data needs a gxrt cluster underneath");
    holds(*m_underlying);
}

bool MeasureDescriptor::answers(const gorix::GXIID& iid) const noexcept {
    return iid == gorix::IID_IgxMeasureDataTypeDescriptor;
}

// Just the cluster is copied as aligned; the constructor then takes the new alignment from it.
TypeRef MeasureDescriptor::alignedCopy() const {
    return make<MeasureDescriptor>(m_measureKind, m_underlying->alignedCopy());
}

int32_t GX_STDCALL MeasureDescriptor::GetMeasureKind(gorix::IgxMeasureDataTypeDescriptor* iface,
                                                     int32_t* kind) {
    return slot(FaultPoint::GetMeasureKind, [&] {
        if (!kind) return gorix::hr::kPointer;
        *kind = self<MeasureDescriptor>(iface).m_measureKind;
        return gorix::hr::kOk;
    });
}

int32_t GX_STDCALL MeasureDescriptor::GetUnderlyingType(gorix::IgxMeasureDataTypeDescriptor* iface,
                                                        gorix::IgxTypeDescriptor** out) {
    return slot(FaultPoint::GetUnderlyingType, [&] {
        if (!out) return gorix::hr::kPointer;
        auto& m = self<MeasureDescriptor>(iface);
        // The caller receives a reference of its own and must release it.
        m.m_underlying->addRef();
        *out = m.m_underlying->com();
        return gorix::hr::kOk;
    });
}

}  // namespace gxrt::detail
