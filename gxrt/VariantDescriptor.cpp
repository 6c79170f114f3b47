// Descriptor of a pointer to a host variant.
#include "VariantDescriptor.h"

#include "VariantStore.h"

namespace gxrt::detail {

// Describes a location holding a pointer to a host variant and leaves the variant's lifetime to
// VariantStore. Reset empties the variant but keeps the pointer, while dispose frees it and nulls
// the location; both accept null and return kInvalidArg for a pointer the store does not know.
VariantDescriptor::VariantDescriptor(bool aligned) noexcept
    : Descriptor(gorix::kVariant, aligned ? alignof(void*) : 1, &kBaseVtbl) {}

int32_t VariantDescriptor::reset(void* datum) const noexcept {
    auto v = gorix::loadUnaligned<gorix::GxVariant*>(datum);
    if (!v) return gorix::hr::kOk;
    return VariantStore::instance().clear(v) ? gorix::hr::kOk : gorix::hr::kInvalidArg;
}

int32_t VariantDescriptor::dispose(void* datum) const noexcept {
    auto v = gorix::loadUnaligned<gorix::GxVariant*>(datum);
    if (!v) return gorix::hr::kOk;
    if (!VariantStore::instance().dispose(v)) return gorix::hr::kInvalidArg;
    // Nulled only once the store has freed the variant, so a second dispose finds null and
    // succeeds.
    gorix::storeUnaligned<gorix::GxVariant*>(datum, nullptr);
    return gorix::hr::kOk;
}

TypeRef VariantDescriptor::alignedCopy() const { return make<VariantDescriptor>(true); }

}  // namespace gxrt::detail
