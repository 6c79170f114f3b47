// Descriptor of a host path.
#pragma once

#include "Descriptor.h"

namespace gxrt::detail {

/// kPath: a path or null. ResetData destroys the path and nulls the location, since writers
/// store a new empty path without destroying the one there.
class PathDescriptor final : public Descriptor {
public:
    explicit PathDescriptor(bool aligned) noexcept;
    int32_t naturalAlignment() const noexcept override { return alignof(void*); }
    int32_t dataSize() const noexcept override { return sizeof(void*); }
    int32_t reset(void* datum) const noexcept override;
    TypeRef alignedCopy() const override;
};

}  // namespace gxrt::detail
