// Descriptor of a cluster: elements in place, one after the other.
#include "ClusterDescriptor.h"

#include <stdexcept>

#include "MemoryManager.h"

namespace gxrt::detail {

namespace {
// Describes a cluster as a run of element descriptors, working out its size once at construction
// and walking the same layout over real memory afterwards. The constructor keeps the elements
// alive through the references in m_refs and fills m_elements with the matching raw pointers, so
// no later call has to look them up. Resetting and disposing both go through forEach, which aligns
// and advances a pointer element by element. GetElements hands the list to COM callers.
int32_t largestAlignment(const std::vector<TypeRef>& refs) {
    int32_t a = 1;
    for (const TypeRef& r : refs) {
        Descriptor* d = Descriptor::from(r.get());
        if (!d) throw std::invalid_argument("gxrt: cluster element is not a gxrt descriptor");
        if (d->naturalAlignment() > a) a = d->naturalAlignment();
    }
    return a;
}
}  // namespace

const gorix::IgxClusterTypeDescriptorVtbl ClusterDescriptor::kVtbl = {GXRT_BASE_SLOTS,
                                                                      &ClusterDescriptor::GetElements};

// The base initialiser reads elements before m_refs moves it away, and m_natural reads m_refs, so
// the order of initialisation matters. largestAlignment throws on a null or foreign element, so
// from() cannot return null in the body.
ClusterDescriptor::ClusterDescriptor(std::vector<TypeRef> elements, bool aligned)
    : Descriptor(gorix::kCluster, aligned ? largestAlignment(elements) : 1, &kVtbl),
      m_refs(std::move(elements)),
      m_natural(largestAlignment(m_refs)) {
    uint64_t offset = 0;
    for (const TypeRef& r : m_refs) {
        Descriptor* d = Descriptor::from(r.get());
        holds(*d);
        const auto a = static_cast<uint64_t>(d->alignment());
        // Rounds up to the element's alignment, then adds its size. Sizes 1, 4, 2 with alignments
        // 1, 4, 2 give offsets 1, 8, 10, and the final padding of an aligned cluster makes it 12;
        // byte-packed the size is 7.
        offset = (offset + a - 1) / a * a + static_cast<uint64_t>(d->dataSize());
        m_elements.push_back(d);
    }
    const auto a = static_cast<uint64_t>(alignment());
    offset = (offset + a - 1) / a * a;
    if (offset > 0x7FFFFFFF) throw std::invalid_argument("gxrt: cluster too large");
    m_size = static_cast<int32_t>(offset);
}

template <class F>
int32_t ClusterDescriptor::forEach(void* datum, F&& f) const noexcept {
    auto* p = static_cast<uint8_t*>(datum);
    for (Descriptor* d : m_elements) {
        p = static_cast<uint8_t*>(d->align(p));
        int32_t hr = f(*d, p);
        // The first negative status ends the walk, leaving later elements untouched.
        if (hr < 0) return hr;
        p += d->dataSize();
    }
    return gorix::hr::kOk;
}

int32_t ClusterDescriptor::reset(void* datum) const noexcept {
    return forEach(datum, [](const Descriptor& d, void* p) { return d.reset(p); });
}

int32_t ClusterDescriptor::dispose(void* datum) const noexcept {
    return forEach(datum, [](const Descriptor& d, void* p) { return d.dispose(p); });
}

bool ClusterDescriptor::answers(const gorix::GXIID& iid) const noexcept {
    return iid == gorix::IID_IgxClusterTypeDescriptor;
}

TypeRef ClusterDescriptor::alignedCopy() const {
    std::vector<TypeRef> copies;
    for (Descriptor* d : m_elements) copies.push_back(d->alignedCopy());
    return make<ClusterDescriptor>(std::move(copies), true);
}

int32_t GX_STDCALL ClusterDescriptor::GetElements(gorix::IgxClusterTypeDescriptor* iface, int32_t* count,
                                                  gorix::IgxTypeDescriptor*** list) {
    return slot(FaultPoint::GetElements, [&] {
        if (!count || !list) return gorix::hr::kPointer;
        auto& c = self<ClusterDescriptor>(iface);
        const std::size_t n = c.m_elements.size();
        auto* out = static_cast<gorix::IgxTypeDescriptor**>(
            MemoryManager::instance().newPtr(n * sizeof(gorix::IgxTypeDescriptor*)));
        if (!out) return gorix::hr::kOutOfMemory;
        for (std::size_t i = 0; i < n; ++i) {
            // Each entry carries a reference of its own for the caller to release. The outputs are
            // written only once the list is complete.
            c.m_elements[i]->addRef();
            out[i] = c.m_elements[i]->com();
        }
        *count = static_cast<int32_t>(n);
        *list = out;
        return gorix::hr::kOk;
    });
}

}  // namespace gxrt::detail
