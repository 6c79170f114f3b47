// Readers and writers of host clusters: records of differently typed elements in place, as object arrays.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>
#include <mono/metadata/object.h>
#include "convert/Context.h"

namespace convert {

/// A host cluster is an Object array on the managed side, one value per element in element order.
/// Each element starts at its own descriptor's AlignData of the end of the one before; every element
/// must lie inside the cluster's GetDataSize bytes, or the conversion fails with DNError Conversion before
/// reading or writing outside them. Each cluster converted is one level of Nesting.
class Clusters {
public:
    /// The cluster at data as an Object array; elements are converted without hints.
    static MonoObject* fromGXClusterType(const Context& cx, void* data, native::DescriptorView td, const TypeHint&);
    /// Writes each value of a one-dimensional managed array into the element of the same position.
    /// InvalidCastException for a non-array; DNError Conversion, before anything is written, for more
    /// dimensions or another element count.
    static void toClusterCode(const Context& cx, MonoObject* value, void* data, native::DescriptorView td);

    /// One cluster descriptor's element list and sizes, asked once for converting many clusters of
    /// it (the elements of an array). Holds the references until it goes.
    class Layout {
    public:
        explicit Layout(native::DescriptorView td);
        Layout(Layout&&) noexcept;
        ~Layout();
        /// fromGXClusterType of the cluster at data.
        MonoObject* read(const Context& cx, void* data) const;
        /// toClusterCode of a non-null value into the cluster at data (ResetData already done).
        void write(const Context& cx, MonoObject* value, void* data) const;

    private:
        class Elements;
        /// Where element k of the cluster at data starts, after the one before ended at next.
        void* position(void* data, void*& next, int32_t k) const;

        std::unique_ptr<Elements> m_elements;
        std::vector<int32_t> m_sizes;
        uint32_t m_size = 0;
    };
};

}  // namespace convert
