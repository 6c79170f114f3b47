// Descriptor of a cluster: elements in place, one after the other.
#pragma once

#include <vector>

#include "Descriptor.h"

namespace gxrt::detail {

/// kCluster of its elements. Byte-packed unless built aligned, in which case every element
/// is an aligned copy and the cluster is laid out and padded like a C struct.
class ClusterDescriptor final : public Descriptor {
public:
    ClusterDescriptor(std::vector<TypeRef> elements, bool aligned);
    int32_t naturalAlignment() const noexcept override { return m_natural; }
    int32_t dataSize() const noexcept override { return m_size; }
    int32_t reset(void* datum) const noexcept override;
    int32_t dispose(void* datum) const noexcept override;
    bool answers(const gorix::GXIID& iid) const noexcept override;
    TypeRef alignedCopy() const override;

    static int32_t GX_STDCALL GetElements(gorix::IgxClusterTypeDescriptor* self, int32_t* count,
                                          gorix::IgxTypeDescriptor*** list);
    /// Base slots plus GetElements.
    static const gorix::IgxClusterTypeDescriptorVtbl kVtbl;

private:
    template <class F>
    int32_t forEach(void* datum, F&& f) const noexcept;

    std::vector<TypeRef> m_refs;
    std::vector<Descriptor*> m_elements;
    int32_t m_natural = 1;
    int32_t m_size = 0;
};

}  // namespace gxrt::detail
