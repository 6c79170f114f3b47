// Native side of DNObjUtils: C-runtime blocks, global-heap blocks, catalogue strings, BSTRs, hex text.
#pragma once
#include <cstdint>
#include <new>
#include <memory>
#include <string_view>
#include <mono/metadata/object.h>
#include "ids/ObjectId.h"
#include "gorix/Records.h"

namespace catalogue {

class TypeFacts;

/// Blocks of each family handed out and not yet released.
struct LiveBlocks {
    int64_t cRuntime;     ///< Malloc/Calloc blocks
    int64_t ansiStrings;  ///< catalogue strings
    int64_t globalHeap;   ///< HAlloc blocks
    int64_t bstrs;        ///< BSTRs
};

/// The library's native memory families; each block goes back to its own family's release.
class DNObjUtils {
public:
    /// Zero-filled C-runtime block (non-null also for 0 bytes); std::bad_alloc when refused.
    static void* malloc(uint32_t size);
    /// Releases a C-runtime block; null is ignored.
    static void free(void* block) noexcept;
    /// Zero-filled block of the platform's global heap (Marshal.AllocHGlobal).
    static void* hAlloc(uint32_t size);
    /// Releases a global-heap block; null is ignored.
    static void hFree(void* block);
    /// New NUL-terminated UTF-8 text from the COM task allocator; null for null. Unpaired
    /// surrogates become U+FFFD, so the conversion never fails on the text itself.
    static char* toAnsiString(MonoString* text);
    /// Releases a catalogue string; null is ignored.
    static void freeAnsiString(char* text);
    /// New BSTR (Marshal.StringToBSTR): UTF-16 text after its byte length; null for null.
    static char16_t* toBSTR(MonoString* text);
    /// Releases a BSTR; null is ignored.
    static void freeBSTR(char16_t* bstr);
    /// Two lower-case hexadecimal digits per byte; "null" for a null or empty array.
    static MonoString* bytesToHexString(MonoArray* bytes);
    /// Counts of the blocks live in each family (every allocation counts up, every release down).
    static LiveBlocks live() noexcept;

    // Reflection catalogue: type information records.
    /// New catalogue string of UTF-8 text (same family as toAnsiString).
    static char* toAnsiString(std::string_view utf8);
    /// Fills the caller's record for type (a by-reference type describes the referred type, flag 16).
    /// On failure the record is emptied and the failure propagates. facts, when given, serves the
    /// descriptions of types met before in the same listing.
    static void fillTypeInfo(MonoObject* type, gorix::GXTypeInfo* record, TypeFacts* facts = nullptr);
    /// Releases what the record points to and clears those fields; null is ignored.
    static void freeTypeInfo(gorix::GXTypeInfo* record);
    /// New enumeration record for an enumeration type, null for any other type.
    static gorix::GXEnumInfo* getEnumInfo(MonoObject* type);
    /// Releases an enumeration record completely, the record included; null is ignored.
    static void freeGXEnumInfo(gorix::GXEnumInfo* info);
};

/// A zero-filled C-runtime block for one T.
template <typename T>
T* newRecord() {
    return static_cast<T*>(DNObjUtils::malloc(sizeof(T)));
}

/// A zero-filled C-runtime block for count Ts (valid also for 0); std::bad_alloc past 4 GiB.
template <typename T>
T* newBlock(size_t count) {
    if (count > UINT32_MAX / sizeof(T))
        throw std::bad_alloc();
    return static_cast<T*>(DNObjUtils::malloc(static_cast<uint32_t>(count * sizeof(T))));
}

/// Calls a record family's own free function (which releases what the record points to and, for a
/// record the family allocated, the record) when the owner goes.
template <typename T, void (*Free)(T*)>
struct FreeWith {
    void operator()(T* record) const noexcept { Free(record); }
};

/// A native record owned until it is handed on with release(): a record that is being filled is
/// freed whole by its family's release if filling fails, so no half-built record escapes.
template <typename T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, FreeWith<T, Free>>;

/// Releases a BSTR with FreeBSTR.
struct BstrRelease {
    void operator()(char16_t* bstr) const noexcept;
};
/// An owned BSTR.
using Bstr = std::unique_ptr<char16_t, BstrRelease>;

// Internal calls of DNObjUtils that pick one of its overloads or defaults.
void objUtilsToAnsiString(MonoString* text, intptr_t* result);
void objUtilsFillTypeInfo(MonoObject* type, intptr_t pTypeInfo);
/// DomainAgent.GetTypeInfoForObject: the record for the run-time type of the identifier's target.
void agentGetTypeInfoForObject(ids::ObjectId objectId, intptr_t pTypeInfo);

}  // namespace catalogue
