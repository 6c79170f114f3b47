// Builders of gxrt descriptors.
#include <stdexcept>

#include "ArrayDescriptor.h"
#include "ClusterDescriptor.h"
#include "FixedDescriptor.h"
#include "MeasureDescriptor.h"
#include "PathDescriptor.h"
#include "RefnumDescriptor.h"
#include "StringDescriptor.h"
#include "VariantDescriptor.h"
#include "gorix/gxrt.h"

namespace gxrt {

using detail::Descriptor;
using detail::FixedDescriptor;
using detail::FixedReset;

namespace {
// Builds descriptors for each supported type, all created through Descriptor::make and returned as
// an owning TypeRef. Composite builders pass their element types through borrowGxrt, which rejects
// foreign descriptors and takes a separate reference, so the caller's own TypeRef may go away
// afterwards. Descriptors start out packed, and only an aligned cluster swaps its elements for
// aligned copies. ByKind maps a bare kind number back to these builders.
TypeRef number(int32_t kind, int32_t size) {
    return Descriptor::make<FixedDescriptor>(kind, size, size, FixedReset::Zero, false);
}
TypeRef borrowGxrt(TypeArg arg, const char* what) {
    // The composites call Descriptor methods such as alignedCopy on their elements, so a
    // descriptor from elsewhere is refused here; the text in what names the offending argument.
    if (!Descriptor::from(arg.td)) throw std::invalid_argument(std::string("gxrt: ") + what);
    return TypeRef::Borrow(arg.td);
}
}  // namespace

TypeRef Types::I8() { return number(gorix::kI8, 1); }
TypeRef Types::I16() { return number(gorix::kI16, 2); }
TypeRef Types::I32() { return number(gorix::kI32, 4); }
TypeRef Types::I64() { return number(gorix::kI64, 8); }
TypeRef Types::U8() { return number(gorix::kU8, 1); }
TypeRef Types::U16() { return number(gorix::kU16, 2); }
TypeRef Types::U32() { return number(gorix::kU32, 4); }
TypeRef Types::U64() { return number(gorix::kU64, 8); }
TypeRef Types::F32() { return number(gorix::kF32, 4); }
TypeRef Types::F64() { return number(gorix::kF64, 8); }
TypeRef Types::Bool() { return number(gorix::kBool, 1); }
TypeRef Types::String() { return Descriptor::make<detail::StringDescriptor>(false); }
TypeRef Types::Path() { return Descriptor::make<detail::PathDescriptor>(false); }
TypeRef Types::Variant() { return Descriptor::make<detail::VariantDescriptor>(false); }

// The location holds a pointer to a view whose bytes belong to someone else, so reset uses Keep
// rather than Zero.
TypeRef Types::SubString() {
    return Descriptor::make<FixedDescriptor>(gorix::kSubString, int32_t(sizeof(void*)),
                                             int32_t(alignof(void*)), FixedReset::Keep, false);
}

TypeRef Types::Plain(int32_t kind, int32_t size) {
    // Zero is accepted; a negative size throws before anything is made.
    if (size < 0) throw std::invalid_argument("gxrt: negative size");
    return Descriptor::make<FixedDescriptor>(kind, size, 1, FixedReset::Keep, false);
}

// The kind stays kArray even when isSubArray is true; SubArray() below reports kSubArray and
// always sets the flag.
TypeRef Types::Array(TypeArg element, int32_t rank, bool isSubArray) {
    return Descriptor::make<detail::ArrayDescriptor>(gorix::kArray, borrowGxrt(element, "array element"),
                                                     rank, isSubArray, false);
}

TypeRef Types::SubArray(TypeArg element, int32_t rank) {
    return Descriptor::make<detail::ArrayDescriptor>(gorix::kSubArray,
                                                     borrowGxrt(element, "sub-array element"), rank,
                                                     true, false);
}

TypeRef Types::Cluster(std::initializer_list<TypeArg> elements, Layout layout) {
    return Cluster(std::vector<TypeArg>(elements), layout);
}

TypeRef Types::Cluster(const std::vector<TypeArg>& elements, Layout layout) {
    std::vector<TypeRef> refs;
    refs.reserve(elements.size());
    for (const TypeArg& e : elements) {
        TypeRef r = borrowGxrt(e, "cluster element");
        // The copy is made from the borrowed descriptor first, and the move assignment then drops
        // that borrowed reference. The caller's descriptor is left as it was, so it can still
        // serve in packed clusters.
        if (layout == Layout::Aligned) r = Descriptor::from(r.get())->alignedCopy();
        refs.push_back(std::move(r));
    }
    // If an earlier element throws, the vector releases the references gathered so far.
    return Descriptor::make<detail::ClusterDescriptor>(std::move(refs), layout == Layout::Aligned);
}

TypeRef Types::Timestamp() {
    // The element order follows ATime128: the unsigned fraction at offset 0, then the signed
    // seconds at offset 8, 16 bytes in all.
    return Descriptor::make<detail::MeasureDescriptor>(gorix::kTimestamp, Cluster({U64(), I64()}));
}

TypeRef Types::Measure(TypeArg underlyingCluster, int32_t measureKind) {
    return Descriptor::make<detail::MeasureDescriptor>(measureKind,
                                                       borrowGxrt(underlyingCluster, "measure underlying type"));
}

TypeRef Types::Refnum(int32_t refnumKind) {
    return Descriptor::make<detail::RefnumDescriptor>(refnumKind, false);
}

// Works for kinds that need no further detail. Arrays and clusters need element types, so they
// reach the default branch and throw.
TypeRef Types::ByKind(int32_t kind) {
    switch (kind) {
    case gorix::kI8: return I8();
    case gorix::kI16: return I16();
    case gorix::kI32: return I32();
    case gorix::kI64: return I64();
    case gorix::kU8: return U8();
    case gorix::kU16: return U16();
    case gorix::kU32: return U32();
    case gorix::kU64: return U64();
    case gorix::kF32: return F32();
    case gorix::kF64: return F64();
    case gorix::kBool: return Bool();
    case gorix::kString: return String();
    case gorix::kPath: return Path();
    case gorix::kSubString: return SubString();
    case gorix::kVariant: return Variant();
    // No measure kind is given here, so the kind alone stands for a timestamp.
    case gorix::kMeasureData: return Timestamp();
    case gorix::kRefNum:
    // Both kinds fall back to the managed-object refnum kind, kDNRefnum.
    case gorix::kEventDescriptorKind: return Refnum(gorix::kDNRefnum);
    default: throw std::invalid_argument("gxrt: no descriptor for that kind alone");
    }
}

bool Types::IsGxrt(gorix::IgxTypeDescriptor* td) noexcept { return Descriptor::from(td) != nullptr; }

}  // namespace gxrt

namespace gxrt {

int32_t Types::DisposeData(TypeArg td, void* datum) noexcept {
    Descriptor* d = Descriptor::from(td.td);
    // The descriptor is checked before the address, so a call with both wrong returns kInvalidArg,
    // not kPointer.
    if (!d) return gorix::hr::kInvalidArg;
    if (!datum) return gorix::hr::kPointer;
    // This is dispose, not reset: for a variant, reset would only empty it and leave the pointer
    // in place, while dispose frees it and nulls the location.
    return d->dispose(datum);
}

}  // namespace gxrt
