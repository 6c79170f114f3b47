// Native side of DNObjUtils: C-runtime blocks, global-heap blocks, catalogue strings, BSTRs, hex text.
#pragma once
#include <cstdint>
#include <memory>
#include <string_view>
#include <mono/metadata/object.h>

namespace catalogue {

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
};

/// Releases a BSTR with FreeBSTR.
struct BstrRelease {
    void operator()(char16_t* bstr) const noexcept;
};
/// An owned BSTR.
using Bstr = std::unique_ptr<char16_t, BstrRelease>;

// Internal calls of DNObjUtils.
void objUtilsMalloc(uint32_t size, intptr_t* block);
void objUtilsFree(intptr_t block);
void objUtilsHAlloc(uint32_t size, intptr_t* block);
void objUtilsHFree(intptr_t block);
void objUtilsToAnsiString(MonoString* text, intptr_t* result);
void objUtilsFreeAnsiString(intptr_t text);
void objUtilsToBSTR(MonoString* text, intptr_t* result);
void objUtilsFreeBSTR(intptr_t bstr);
void objUtilsBytesToHexString(MonoArray* bytes, MonoString** text);

}  // namespace catalogue
