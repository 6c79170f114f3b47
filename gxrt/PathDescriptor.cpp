// Descriptor of a host path.
#include "PathDescriptor.h"

#include "PathTable.h"

namespace gxrt::detail {

// Treats a datum as one path pointer, which may sit unaligned in a packed cluster, and leaves its
// lifetime to PathTable.
PathDescriptor::PathDescriptor(bool aligned) noexcept
    : Descriptor(gorix::kPath, aligned ? alignof(void*) : 1, &kBaseVtbl) {}

int32_t PathDescriptor::reset(void* datum) const noexcept {
    auto p = gorix::loadUnaligned<gorix::Path_t>(datum);
    if (!p) return gorix::hr::kOk;
    // A value the table does not hold stays in place and is reported as invalid.
    if (!PathTable::instance().destroy(p)) return gorix::hr::kInvalidArg;
    gorix::storeUnaligned<gorix::Path_t>(datum, nullptr);
    return gorix::hr::kOk;
}

TypeRef PathDescriptor::alignedCopy() const { return make<PathDescriptor>(true); }

}  // namespace gxrt::detail
