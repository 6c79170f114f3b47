// Descriptor of an LStr string handle.
#pragma once

#include "Descriptor.h"

namespace gxrt::detail {

/// kString: a string handle or null. ResetData disposes the handle and nulls the location,
/// so a writer that fails to allocate leaves null and loses nothing.
class StringDescriptor final : public Descriptor {
public:
    explicit StringDescriptor(bool aligned) noexcept;
    int32_t naturalAlignment() const noexcept override { return alignof(void*); }
    int32_t dataSize() const noexcept override { return sizeof(void*); }
    int32_t reset(void* datum) const noexcept override;
    TypeRef alignedCopy() const override;
};

}  // namespace gxrt::detail
