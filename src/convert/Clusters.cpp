// Clusters: the element list of a cluster descriptor, element positions inside the datum, values in order.
#include "convert/Clusters.h"
#include <cstdint>
#include <mono/metadata/class.h>
#include "clr/Box.h"
#include "clr/ManagedException.h"
#include "convert/GXConvert.h"
#include "convert/HostData.h"
#include "convert/ManagedElements.h"
#include "convert/TypeHint.h"
#include "errors/DNError.h"
#include "host/HostRuntime.h"

namespace convert {

namespace {
using gorix::IgxClusterTypeDescriptor;
using gorix::IgxTypeDescriptor;

/// The element list GetElements handed out: each reference released, then the list freed
/// (DSDisposePtr), when the owner goes.
class ElementList {
public:
    ElementList() noexcept = default;
    ElementList(const ElementList&) = delete;
    ElementList& operator=(const ElementList&) = delete;
    ~ElementList() {
        for (int32_t k = 0; k < m_count; ++k)
            if (IgxTypeDescriptor* element = m_list[k])
                element->lpVtbl->Release(element);
        if (m_list)
            host::call<host::DSDisposePtr>(m_list);
    }
    /// Takes over the list and the first count references in it.
    void adopt(IgxTypeDescriptor** list, int32_t count) noexcept {
        m_list = list;
        m_count = count;
    }
    int32_t count() const noexcept { return m_count; }
    IgxTypeDescriptor* operator[](int32_t k) const noexcept { return m_list[k]; }

private:
    IgxTypeDescriptor** m_list = nullptr;
    int32_t m_count = 0;
};

/// The cluster interface of a descriptor and its element list, both released whatever happens.
class ClusterElements {
public:
    explicit ClusterElements(host::DescriptorView td) : m_cluster(td.query<IgxClusterTypeDescriptor>()) {
        if (!m_cluster)
            invalidHostData("a cluster descriptor without its interface");
        int32_t count = 0;
        IgxTypeDescriptor** list = nullptr;
        const int32_t status = m_cluster->lpVtbl->GetElements(m_cluster.get(), &count, &list);
        // The entries are only trusted, and so only released, after a successful call.
        m_list.adopt(list, status >= 0 && count > 0 && list ? count : 0);
        host::checkStatus(status);
        if (count < 0)
            invalidHostData("a negative cluster element count");
        if (count > 0 && !list)
            invalidHostData("a cluster without its element list");
    }

    int32_t count() const noexcept { return m_list.count(); }
    host::DescriptorView operator[](int32_t k) const noexcept { return host::DescriptorView(m_list[k]); }

private:
    host::DescriptorRef<IgxClusterTypeDescriptor> m_cluster;
    ElementList m_list;  // released before the cluster interface
};

/// Walks the element positions of one cluster datum, each checked to lie inside the datum.
class ElementWalk {
public:
    ElementWalk(void* data, host::DescriptorView cluster) : m_begin(reinterpret_cast<uintptr_t>(data)) {
        const int32_t size = cluster.dataSize();
        if (size < 0)
            invalidHostData("a negative cluster size");
        m_end = m_begin + static_cast<uint32_t>(size);
        if (m_end < m_begin)
            invalidHostData("a cluster past the end of memory");
        m_next = data;
    }
    /// Where the element starts: its descriptor's AlignData of the end of the one before.
    void* next(host::DescriptorView element) {
        void* p = element.alignData(m_next);
        const int32_t size = element.dataSize();
        const auto a = reinterpret_cast<uintptr_t>(p);
        if (size < 0 || a < m_begin || a > m_end || m_end - a < static_cast<uint32_t>(size))
            invalidHostData("a cluster element outside its cluster");
        m_next = static_cast<uint8_t*>(p) + size;
        return p;
    }

private:
    uintptr_t m_begin;
    uintptr_t m_end;
    void* m_next;
};
}  // namespace

MonoObject* Clusters::fromGXClusterType(const Context& cx, void* data, host::DescriptorView td, const TypeHint&) {
    ClusterElements elements(td);
    ElementWalk walk(data, td);
    MonoArray* result = clr::newObjectArray(static_cast<size_t>(elements.count()));
    for (int32_t k = 0; k < elements.count(); ++k) {
        void* p = walk.next(elements[k]);
        clr::setElement(result, static_cast<size_t>(k), GXConvert::convertToObject(cx, p, elements[k], TypeHint()));
    }
    return reinterpret_cast<MonoObject*>(result);
}

void Clusters::toClusterCode(const Context& cx, MonoObject* value, void* data, host::DescriptorView td) {
    MonoClass* klass = mono_object_get_class(value);
    if (mono_class_get_rank(klass) == 0)
        clr::throwInvalidCast();
    if (mono_class_get_rank(klass) != 1)
        throw errors::DNError(errors::Conversion);
    auto* array = reinterpret_cast<MonoArray*>(value);
    ClusterElements elements(td);
    if (mono_array_length(array) != static_cast<uintptr_t>(elements.count()))
        throw errors::DNError(errors::Conversion);
    ElementWalk walk(data, td);
    const ManagedElements in(array);
    for (int32_t k = 0; k < elements.count(); ++k) {
        void* p = walk.next(elements[k]);
        // Position k in storage order: a lower bound other than 0 shifts the indices, not the values.
        GXConvert::convertToGXType(cx, in.get(static_cast<uintptr_t>(k), &k, 1), p, elements[k]);
    }
}

}  // namespace convert
