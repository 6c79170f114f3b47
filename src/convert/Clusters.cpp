// Clusters: the element list of a cluster descriptor, element positions inside the datum, values in order.
#include "convert/Clusters.h"
#include <cstdint>
#include <string>
#include <mono/metadata/class.h>
#include "clr/Box.h"
#include "clr/ManagedException.h"
#include "clr/Method.h"
#include "convert/DatumSize.h"
#include "convert/GXConvert.h"
#include "convert/HostData.h"
#include "convert/ManagedElements.h"
#include "convert/Nesting.h"
#include "convert/TypeHint.h"
#include "errors/DNError.h"
#include "native/HostRuntime.h"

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
            native::call<native::DSDisposePtr>(m_list);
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

/// The value as the one-dimensional array a cluster is written from: InvalidCastException for a
/// non-array, DNError Conversion for more dimensions.
MonoArray* asVector(MonoObject* value) {
    MonoClass* klass = clr::classOf(value);
    if (mono_class_get_rank(klass) == 0)
        clr::throwInvalidCast();
    if (mono_class_get_rank(klass) != 1)
        throw errors::DNError(errors::Conversion);
    return reinterpret_cast<MonoArray*>(value);
}
}  // namespace

/// The cluster interface of a descriptor and its element list, both released whatever happens.
class Clusters::Layout::Elements {
public:
    explicit Elements(native::DescriptorView td) : m_cluster(td.query<IgxClusterTypeDescriptor>()) {
        if (!m_cluster)
            invalidHostData("a cluster descriptor without its interface");
        int32_t count = 0;
        IgxTypeDescriptor** list = nullptr;
        const int32_t status = m_cluster->lpVtbl->GetElements(m_cluster.get(), &count, &list);
        // The entries are only trusted, and so only released, after a successful call.
        m_list.adopt(list, status >= 0 && count > 0 && list ? count : 0);
        native::checkStatus(status);
        if (count < 0)
            invalidHostData("a negative cluster element count");
        if (count > 0 && !list)
            invalidHostData("a cluster without its element list");
    }

    int32_t count() const noexcept { return m_list.count(); }
    /// Element k, as the layout hands it on once its size is checked against its kind.
    native::DescriptorView operator[](int32_t k) const noexcept {
        return native::DescriptorView(m_list[k]).sizeChecked();
    }

private:
    native::DescriptorRef<IgxClusterTypeDescriptor> m_cluster;
    ElementList m_list;  // released before the cluster interface
};

Clusters::Layout::Layout(native::DescriptorView td) : m_elements(std::make_unique<Elements>(td)) {
    const int32_t size = td.dataSize();
    if (size < 0)
        invalidHostData("a negative cluster size");
    m_size = static_cast<uint32_t>(size);
    m_sizes.reserve(static_cast<size_t>(m_elements->count()));
    // Every element against its kind, and the elements against the cluster, before any is read or written.
    int64_t total = 0;
    for (int32_t k = 0; k < m_elements->count(); ++k) {
        const native::DescriptorView element = (*m_elements)[k];
        const int32_t elementSize = element.dataSize();
        if (elementSize < 0)
            invalidHostData("a negative cluster element size");
        DatumSize::check(element, element.kind(), elementSize);
        m_sizes.push_back(elementSize);
        total += elementSize;
    }
    if (total > size) {
        const int32_t count = m_elements->count();
        DatumSize::refuse(gorix::kCluster, size,
                          (count == 1 ? std::string("its element needs ")
                                      : "its " + std::to_string(count) + " elements need ") + std::to_string(total));
    }
}

Clusters::Layout::Layout(Layout&&) noexcept = default;
Clusters::Layout::~Layout() = default;

void* Clusters::Layout::position(void* data, void*& next, int32_t k) const {
    void* p = (*m_elements)[k].alignData(next);
    const auto begin = reinterpret_cast<uintptr_t>(data);
    const auto a = reinterpret_cast<uintptr_t>(p);
    const auto size = static_cast<uint32_t>(m_sizes[static_cast<size_t>(k)]);
    if (a < begin || a - begin > m_size || m_size - (a - begin) < size)
        invalidHostData("a cluster element outside its cluster");
    next = static_cast<uint8_t*>(p) + size;
    return p;
}

MonoObject* Clusters::Layout::read(const Context& cx, void* data) const {
    const Nesting level(cx);
    const int32_t count = m_elements->count();
    MonoArray* result = clr::newObjectArray(static_cast<size_t>(count));
    void* next = data;
    for (int32_t k = 0; k < count; ++k) {
        void* p = position(data, next, k);
        clr::setElement(result, static_cast<size_t>(k),
                        GXConvert::convertToObject(cx, p, (*m_elements)[k], TypeHint()));
    }
    return reinterpret_cast<MonoObject*>(result);
}

void Clusters::Layout::write(const Context& cx, MonoObject* value, void* data) const {
    const Nesting level(cx);
    MonoArray* array = asVector(value);
    const int32_t count = m_elements->count();
    if (mono_array_length(array) != static_cast<uintptr_t>(count))
        throw errors::DNError(errors::Conversion);
    const ManagedElements in(array);
    void* next = data;
    for (int32_t k = 0; k < count; ++k) {
        void* p = position(data, next, k);
        // Position k in storage order: a lower bound other than 0 shifts the indices, not the values.
        GXConvert::convertToGXType(cx, in.get(static_cast<uintptr_t>(k), &k, 1), p, (*m_elements)[k]);
    }
}

MonoObject* Clusters::fromGXClusterType(const Context& cx, void* data, native::DescriptorView td, const TypeHint&) {
    return Layout(td).read(cx, data);
}

void Clusters::toClusterCode(const Context& cx, MonoObject* value, void* data, native::DescriptorView td) {
    asVector(value);  // before the descriptor is asked anything
    Layout(td).write(cx, value, data);
}

}  // namespace convert
