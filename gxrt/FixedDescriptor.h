// Descriptor of a fixed-size datum that owns nothing: numbers, booleans, views, plain kinds.
#pragma once

#include "Descriptor.h"

namespace gxrt::detail {

/// What ResetData does to a fixed datum.
enum class FixedReset {
    Zero,   ///< numbers and booleans become 0
    Keep,   ///< views and plain kinds stay as they are: they own nothing
};

/// A datum of size bytes in place.
class FixedDescriptor final : public Descriptor {
public:
    FixedDescriptor(int32_t kind, int32_t size, int32_t natural, FixedReset mode, bool aligned) noexcept;
    int32_t naturalAlignment() const noexcept override { return m_natural; }
    int32_t dataSize() const noexcept override { return m_size; }
    int32_t reset(void* datum) const noexcept override;
    TypeRef alignedCopy() const override;

private:
    int32_t m_size;
    int32_t m_natural;
    FixedReset m_mode;
};

}  // namespace gxrt::detail
