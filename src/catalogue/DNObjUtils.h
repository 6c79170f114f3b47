// Native side of DNObjUtils: the native memory families, hex text and the type information records.
#pragma once
#include <cstdint>
#include <new>
#include <memory>
#include <string_view>
#include <mono/metadata/object.h>
#include "native/MemoryFamilies.h"
#include "gorix/Records.h"

namespace catalogue {

class TypeFacts;
struct TypeDescription;

using native::Bstr;
using native::FreeWith;
using native::LiveBlocks;
using native::newBlock;
using native::newRecord;
using native::Owned;

/// DNObjUtils: the native memory families (for the host and the catalogue's records), hex text, and
/// the type information records.
class DNObjUtils : public native::MemoryFamilies {
public:
    /// Two lower-case hexadecimal digits per byte; "null" for a null or empty array.
    static MonoString* bytesToHexString(MonoArray* bytes);

    // Reflection catalogue: type information records.
    /// Fills the caller's record for type (a by-reference type describes the referred type, flag 16).
    /// On failure the record is emptied and the failure propagates. facts, when given, serves the
    /// descriptions of types met before in the same listing.
    static void fillTypeInfo(MonoObject* type, gorix::GXTypeInfo* record, TypeFacts* facts = nullptr);
    /// Fills the caller's record with the texts of a description read before; on failure the record
    /// is emptied and the failure propagates.
    static void fillTypeInfo(const TypeDescription& description, gorix::GXTypeInfo* record);
    /// Releases what the record points to and clears those fields; null is ignored.
    static void freeTypeInfo(gorix::GXTypeInfo* record);
    /// New enumeration record for an enumeration type, null for any other type.
    static gorix::GXEnumInfo* getEnumInfo(MonoObject* type);
    /// Releases an enumeration record completely, the record included; null is ignored.
    static void freeGXEnumInfo(gorix::GXEnumInfo* info);
};

// Internal calls of DNObjUtils that pick one of its overloads or defaults.
void objUtilsToAnsiString(MonoString* text, intptr_t* result);
void objUtilsFillTypeInfo(MonoObject* type, intptr_t pTypeInfo);

}  // namespace catalogue
