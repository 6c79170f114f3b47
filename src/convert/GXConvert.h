// Native side of GXConvert: the converter's state, its entries, and the dispatch on the host's kinds.
#pragma once
#include <cstdint>
#include <mono/metadata/object.h>
#include "ids/ObjectId.h"
#include "convert/Context.h"
#include "convert/TypeHint.h"
#include "gorix/TypeDescriptors.h"

namespace convert {

/// The converter's operations. Each takes the Context of the managed GXConvert it runs for; none
/// needs the host SDK, so plain C++ (a test, a fuzz target) can call them with a converter from
/// create(). Descriptors are borrowed: the caller keeps them alive; every reference the converter
/// obtains from them is released on every path.
class GXConvert {
public:
    /// The managed GXConvert class.
    static MonoClass* managedClass();
    /// A new managed converter for the domain identifier, as its constructor makes it.
    static MonoObject* create(ids::ObjectId domId);
    /// The constructor's work: the domain identifier, GXFreesCookies true, an empty cookie list.
    static void init(MonoObject* self, ids::ObjectId domId);
    /// A new managed converter for one event delivery (GXConvert.ForDelivery): GXFreesCookies false,
    /// so it keeps the cookies it makes until ReleaseCookies.
    static MonoObject* createForDelivery(ids::ObjectId domId);

    /// The managed value of the datum at pGxData (null for the kinds that read as nothing, after a
    /// failed assertion), turned into a member of the hint's enumeration when there is one. A
    /// descriptor smaller than its kind's datum is refused (DatumSize) unless the view comes checked.
    static MonoObject* convertToObject(const Context& cx, void* pGxData, native::DescriptorView td,
                                       const TypeHint& hint);
    /// The host's entry: a new identifier (owned by the host) for the datum's value, hinted by the
    /// type typeName names when it resolves; the null identifier for a null location or value.
    static ids::ObjectId convertToDNType(const Context& cx, void* pGxData, gorix::IgxTypeDescriptor* td,
                                            MonoString* typeName);
    /// Writes obj into the location: ResetData first, then the kind's writer for a non-null obj.
    /// DNError Conversion for a kind that cannot be written, and, before ResetData, for a descriptor
    /// smaller than its kind's datum (DatumSize) unless the view comes checked.
    static void convertToGXType(const Context& cx, MonoObject* obj, void* pGxData, native::DescriptorView td);
    /// The host's entry: writes the identifier's target; with bFreeData nonzero the identifier is
    /// disposed and the caller's slot nulled afterwards, also when writing failed. The null
    /// identifier writes nothing and calls nothing.
    static void convertToGXType(const Context& cx, ids::ObjectId* pDNDataObject, void* pGxData,
                                gorix::IgxTypeDescriptor* td, int32_t bFreeData);

    /// Reports a failed assertion to the diagnostic trace (Trace.Assert(false)) and returns: a kind
    /// that is recognised but not converted.
    static void assertionFailed();
};

// Internal call of GXConvert.
void convertInit(MonoObject* self, ids::ObjectId domId);

}  // namespace convert
