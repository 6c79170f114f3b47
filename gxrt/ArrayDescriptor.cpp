// Descriptor of an array handle or a sub-array view.
#include "ArrayDescriptor.h"

#include <cstring>
#include <stdexcept>

#include "MemoryManager.h"

namespace gxrt::detail {

// Resets, frees and checks array data held through a handle, and answers COM queries about the
// element size, rank and element descriptor. A block starts with one 32-bit size per dimension and
// the elements follow. reset and dispose both go through resetElements, which tests the sizes
// against the real block before it frees what the elements own. After that reset keeps the handle
// with an empty array, while dispose frees the handle and clears its location. Both leave
// sub-array views alone.
const gorix::IgxArrayTypeDescriptorVtbl ArrayDescriptor::kVtbl = {
    GXRT_BASE_SLOTS, &ArrayDescriptor::GetDimensionInfo, &ArrayDescriptor::GetElementDescriptor};

// m_element is a raw pointer taken from m_elementRef, so m_elementRef has to be declared first in
// the class and must live as long as the descriptor.
ArrayDescriptor::ArrayDescriptor(int32_t kind, TypeRef element, int32_t rank, bool isSubArray,
                                 bool aligned)
    : Descriptor(kind, aligned ? alignof(void*) : 1, &kVtbl),
      m_elementRef(std::move(element)),
      m_element(Descriptor::from(m_elementRef.get())),
      m_rank(rank),
      m_isSubArray(isSubArray) {
    // Has to precede holds, which dereferences the pointer.
    if (!m_element) throw std::invalid_argument("gxrt: array element is not a gxrt descriptor");
    holds(*m_element);
    if (rank < 1) throw std::invalid_argument("gxrt: array rank must be at least 1");
}

// Fails with kInvalidArg for a handle the memory manager does not know, a block shorter than its
// header or sizes that cannot be true.
int32_t ArrayDescriptor::resetElements(gorix::GXHandle h) const noexcept {
    auto blockSize = MemoryManager::instance().size(h);
    if (!blockSize) return gorix::hr::kInvalidArg;
    const std::size_t header = gorix::ArrayHeaderSize(m_rank);
    if (*blockSize < header) return gorix::hr::kInvalidArg;
    uint8_t* block = *h;
    // A zero size empties the array whatever the others are, so zeros are found first.
    bool empty = false;
    for (int32_t d = 0; d < m_rank; ++d) {
        auto n = gorix::loadUnaligned<int32_t>(block + 4 * d);
        if (n < 0) return gorix::hr::kInvalidArg;
        empty = empty || n == 0;
    }
    // Elements of no size take no bytes and own nothing, however many the sizes name: the block is
    // its sizes alone and nothing in it needs freeing.
    const auto size = static_cast<std::size_t>(m_element->dataSize());
    if (empty || size == 0) return gorix::hr::kOk;
    // Sizes of at least 1 only grow the product, which stops once its elements pass the block.
    const std::size_t fits = (*blockSize - header) / size;
    // With 24 bytes after the header and elements of 4 bytes, fits is 6: the sizes 2 and 3 give 6
    // and pass, 2 and 4 give 8 and are refused. Testing after each factor also stops the product
    // long before it could wrap.
    uint64_t count = 1;
    for (int32_t d = 0; d < m_rank; ++d) {
        count *= static_cast<uint64_t>(gorix::loadUnaligned<int32_t>(block + 4 * d));
        if (count > fits) return gorix::hr::kInvalidArg;  // cannot fit; garbage sizes
    }
    uint8_t* end = block + *blockSize;
    auto* p = static_cast<uint8_t*>(m_element->align(block + header));
    for (uint64_t i = 0; i < count; ++i) {
        // Tested again for each element because align may insert padding that the count check
        // above did not include.
        if (p + size > end) return gorix::hr::kInvalidArg;
        int32_t hr = m_element->dispose(p);
        if (hr < 0) return hr;
        p = static_cast<uint8_t*>(m_element->align(p + size));
    }
    return gorix::hr::kOk;
}

int32_t ArrayDescriptor::reset(void* datum) const noexcept {
    if (kind() == gorix::kSubArray) return gorix::hr::kOk;
    auto h = gorix::loadUnaligned<gorix::GXHandle>(datum);
    if (!h) return gorix::hr::kOk;
    int32_t hr = resetElements(h);
    if (hr < 0) return hr;
    const auto header = static_cast<uint32_t>(gorix::ArrayHeaderSize(m_rank));
    if (MemoryManager::instance().resize(h, header) != status::kOk) return gorix::hr::kOutOfMemory;
    // The handle is read again because resizing may move the block. Zeroing the header sets every
    // dimension to 0.
    std::memset(*h, 0, header);
    return gorix::hr::kOk;
}

int32_t ArrayDescriptor::dispose(void* datum) const noexcept {
    if (kind() == gorix::kSubArray) return gorix::hr::kOk;
    auto h = gorix::loadUnaligned<gorix::GXHandle>(datum);
    if (!h) return gorix::hr::kOk;
    int32_t hr = resetElements(h);
    if (hr < 0) return hr;
    MemoryManager::instance().dispose(h);
    // Clearing the location makes a second dispose of the same datum do nothing.
    gorix::storeUnaligned<gorix::GXHandle>(datum, nullptr);
    return gorix::hr::kOk;
}

int32_t ArrayDescriptor::prepareResize(void* location, void*) const noexcept {
    if (!location) return gorix::hr::kPointer;
    auto h = gorix::loadUnaligned<gorix::GXHandle>(location);
    if (h && !MemoryManager::instance().size(h)) return gorix::hr::kInvalidArg;
    return gorix::hr::kOk;
}

bool ArrayDescriptor::answers(const gorix::GXIID& iid) const noexcept {
    return iid == gorix::IID_IgxArrayTypeDescriptor;
}

TypeRef ArrayDescriptor::alignedCopy() const {
    // Elements inside a block stay packed; only the handle in the cluster is aligned.
    return make<ArrayDescriptor>(kind(), TypeRef::Borrow(m_elementRef.get()), m_rank, m_isSubArray, true);
}

int32_t GX_STDCALL ArrayDescriptor::GetDimensionInfo(gorix::IgxArrayTypeDescriptor* iface, int32_t* first,
                                                     int32_t* isSubArray, int32_t* rank) {
    return slot(FaultPoint::GetDimensionInfo, [&] {
        // All three addresses are tested before any is written, so a failed call leaves the
        // outputs untouched. The one named first receives the element's data size.
        if (!first || !isSubArray || !rank) return gorix::hr::kPointer;
        auto& d = self<ArrayDescriptor>(iface);
        *first = d.m_element->dataSize();
        *isSubArray = d.m_isSubArray ? 1 : 0;
        *rank = d.m_rank;
        return gorix::hr::kOk;
    });
}

int32_t GX_STDCALL ArrayDescriptor::GetElementDescriptor(gorix::IgxArrayTypeDescriptor* iface,
                                                         gorix::IgxTypeDescriptor** out) {
    return slot(FaultPoint::GetElementDescriptor, [&] {
        if (!out) return gorix::hr::kPointer;
        auto& d = self<ArrayDescriptor>(iface);
        // The caller receives a reference of its own and has to release it, as COM requires for
        // returned interfaces.
        d.m_element->addRef();
        *out = d.m_element->com();
        return gorix::hr::kOk;
    });
}

}  // namespace gxrt::detail
