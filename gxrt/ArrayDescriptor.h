// Descriptor of an array handle or a sub-array view.
#pragma once

#include "Descriptor.h"

namespace gxrt::detail {

/// kArray (a handle to a byte-packed block of rank sizes and elements) or kSubArray (a pointer
/// to a SubArray view). ResetData on an array keeps a live handle but resets every element and
/// shrinks the block to an empty array, so writers reuse the handle; on a view it does nothing.
class ArrayDescriptor final : public Descriptor {
public:
    ArrayDescriptor(int32_t kind, TypeRef element, int32_t rank, bool isSubArray, bool aligned);
    int32_t naturalAlignment() const noexcept override { return alignof(void*); }
    int32_t dataSize() const noexcept override { return sizeof(void*); }
    int32_t reset(void* datum) const noexcept override;
    int32_t dispose(void* datum) const noexcept override;
    /// Checks that the location holds null or a live handle; the second address is not read.
    int32_t prepareResize(void* location, void* other) const noexcept override;
    bool answers(const gorix::GXIID& iid) const noexcept override;
    TypeRef alignedCopy() const override;

    static int32_t GX_STDCALL GetDimensionInfo(gorix::IgxArrayTypeDescriptor* self, int32_t* first,
                                               int32_t* isSubArray, int32_t* rank);
    static int32_t GX_STDCALL GetElementDescriptor(gorix::IgxArrayTypeDescriptor* self,
                                                   gorix::IgxTypeDescriptor** out);
    /// Base slots plus the array slots.
    static const gorix::IgxArrayTypeDescriptorVtbl kVtbl;

private:
    int32_t resetElements(gorix::GXHandle h) const noexcept;

    TypeRef m_elementRef;
    Descriptor* m_element;
    int32_t m_rank;
    bool m_isSubArray;
};

}  // namespace gxrt::detail
