// Descriptor of a fixed-size datum that owns nothing.
#include "FixedDescriptor.h"

#include <cstring>

namespace gxrt::detail {

// Describes a datum as a kind, a size and a reset mode. An unaligned descriptor still keeps its
// natural alignment, so alignedCopy can rebuild it: natural 8 places at 1 here, at 8 in the copy.
FixedDescriptor::FixedDescriptor(int32_t kind, int32_t size, int32_t natural, FixedReset mode,
                                 bool aligned) noexcept
    : Descriptor(kind, aligned ? natural : 1, &kBaseVtbl), m_size(size), m_natural(natural), m_mode(mode) {}

int32_t FixedDescriptor::reset(void* datum) const noexcept {
    if (m_mode == FixedReset::Zero) std::memset(datum, 0, static_cast<std::size_t>(m_size));
    return gorix::hr::kOk;
}

TypeRef FixedDescriptor::alignedCopy() const {
    return make<FixedDescriptor>(kind(), m_size, m_natural, m_mode, true);
}

}  // namespace gxrt::detail
