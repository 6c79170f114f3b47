// Descriptor of an LStr string handle.
#include "StringDescriptor.h"

#include "MemoryManager.h"

namespace gxrt::detail {

// Describes a pointer-sized location holding a string handle, packed (alignment 1) or
// pointer-aligned, and frees that handle on reset.
StringDescriptor::StringDescriptor(bool aligned) noexcept
    : Descriptor(gorix::kString, aligned ? alignof(void*) : 1, &kBaseVtbl) {}

int32_t StringDescriptor::reset(void* datum) const noexcept {
    auto h = gorix::loadUnaligned<gorix::GXHandle>(datum);
    if (!h) return gorix::hr::kOk;
    // When the memory manager refuses the handle, the location keeps it and the caller gets
    // kInvalidArg; nulling comes only after a successful dispose.
    if (MemoryManager::instance().dispose(h) != status::kOk) return gorix::hr::kInvalidArg;
    gorix::storeUnaligned<gorix::GXHandle>(datum, nullptr);
    return gorix::hr::kOk;
}

TypeRef StringDescriptor::alignedCopy() const { return make<StringDescriptor>(true); }

}  // namespace gxrt::detail
