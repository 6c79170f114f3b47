// The bytes a datum of each host kind occupies at its location, and the refusal of descriptors that give fewer.
#pragma once
#include <cstdint>
#include <string>
#include "native/DescriptorView.h"

namespace convert {

/// A reader or writer of a kind touches a fixed number of bytes at the location: a number its width,
/// a boolean one byte, a reference number 4, a handle or record pointer (string, path, sub-string,
/// array, sub-array, variant) a pointer, a timestamp 16. A descriptor whose GetDataSize is smaller
/// would have the conversion read or write past the host's datum, so it is refused with DNError
/// Conversion naming the kind, the size it needs and the size the descriptor gives, before anything
/// of the datum is read or written (ResetData included). Measure data other than a timestamp needs
/// the size of its cluster; a cluster needs its elements' sizes, which Clusters::Layout checks as it
/// asks them. Each descriptor is checked once where it enters a conversion (the entries, a container
/// for its elements, a delivery for its event descriptor) and handed on marked as checked.
class DatumSize {
public:
    /// The fixed bytes a datum of the kind occupies; 0 for the kinds laid out by their descriptor
    /// (cluster, measure data) and those never read or written (0x84, kinds the converter does not know).
    static int32_t of(int32_t kind) noexcept;
    /// td marked as checked: unless it is marked already, its GetDataSize is asked (for the kinds that
    /// need a size) and checked as check() does.
    static native::DescriptorView checked(native::DescriptorView td, int32_t kind);
    /// Refuses td, of the kind, when size (its GetDataSize, asked by the caller) is below what a datum
    /// of the kind needs; measure data asks its measure kind and, over a cluster, the cluster's size.
    static void check(native::DescriptorView td, int32_t kind, int32_t size);
    /// td checked as checked() does and also refused when its datum is larger than the room bytes the
    /// location has (an event record's datum), so neither direction passes the location's end.
    static native::DescriptorView checkedWithin(native::DescriptorView td, int32_t room);
    /// The refusal: DNError Conversion, "Invalid host data: a descriptor of kind NAME (0xKK) gives SIZE
    /// bytes per datum where " and the need.
    [[noreturn]] static void refuse(int32_t kind, int32_t size, const std::string& need);
};

}  // namespace convert
