// The engine's CreateAssemblyEnum export: the assembly cache enumerator the managed FusionFunctions declares.
#include <new>
#include "catalogue/GlobalAssemblyCache.h"

using namespace catalogue;

/// A new enumerator over the global assembly cache (flags kCacheGac) in *ppEnum, owned by the caller
/// (one reference); with pName, only entries of that simple name. The reserved pointers are ignored.
/// Any thread. Returns 0, or a failing status with *ppEnum null.
extern "C" __attribute__((visibility("default"))) HResult CreateAssemblyEnum(IAssemblyEnum** ppEnum,
                                                                            IUnknown* /*pUnkReserved*/,
                                                                            IAssemblyName* pName, uint32_t flags,
                                                                            void* /*pvReserved*/) {
    if (!ppEnum)
        return kPointer;
    *ppEnum = nullptr;
    try {
        *ppEnum = GlobalAssemblyCache::enumerator(pName, flags).release();
        return kOk;
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (...) {
        return kInvalidArgument;
    }
}
