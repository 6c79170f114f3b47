// Readers and writers of host reference numbers (cookies for managed objects) and the writer of host variants.
#pragma once
#include <mono/metadata/object.h>
#include "convert/Context.h"

namespace convert {

/// Managed objects that cross as cookies in reference numbers of refnum kind kDNRefnum, and managed
/// values written into host variants set up for the value's run-time type.
class References {
public:
    /// A kDNRefnum cookie's object (null for 0 or a cookie the host does not know); the raw value
    /// as a pointer-sized integer for any other refnum kind.
    static MonoObject* fromRefNum(const Context& cx, void* data, native::DescriptorView td, const TypeHint&);
    /// Stores 0, then for kDNRefnum a new cookie for a new identifier of the value. The converter
    /// keeps the cookie when it, not the host, releases it; a refused cookie is DNError with the
    /// host's status, and the identifier made for it is disposed again.
    static void toRefNum(const Context& cx, MonoObject* value, void* data, native::DescriptorView td);
    /// Sets the variant at the location up for the value's run-time type and writes the value into
    /// the contents the host returns; DNError with the host's status when the host refuses. Each
    /// variant written is one level of Nesting: the host may set its contents up as a variant again.
    static void toGxVariant(const Context& cx, MonoObject* value, void* data, native::DescriptorView td);
};

}  // namespace convert
