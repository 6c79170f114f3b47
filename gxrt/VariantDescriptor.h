// Descriptor of a pointer to a host variant.
#pragma once

#include "Descriptor.h"

namespace gxrt::detail {

/// kVariant: a variant pointer or null. ResetData keeps a live variant but empties it, so the
/// host sets the same variant up again for the next value.
class VariantDescriptor final : public Descriptor {
public:
    explicit VariantDescriptor(bool aligned) noexcept;
    int32_t naturalAlignment() const noexcept override { return alignof(void*); }
    int32_t dataSize() const noexcept override { return sizeof(void*); }
    int32_t reset(void* datum) const noexcept override;
    int32_t dispose(void* datum) const noexcept override;
    TypeRef alignedCopy() const override;
};

}  // namespace gxrt::detail
