// The library's native memory families: C-runtime blocks, global-heap blocks, catalogue strings, BSTRs.
#pragma once
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>
#include <mono/metadata/object.h>
#include "native/LiveCounts.h"

namespace native {

/// Blocks of each family handed out and not yet released.
struct LiveBlocks {
    int64_t cRuntime;     ///< Malloc/Calloc blocks
    int64_t ansiStrings;  ///< catalogue strings
    int64_t globalHeap;   ///< HAlloc blocks
    int64_t bstrs;        ///< BSTRs
};

/// Each block goes back to its own family's release; every allocation counts up, every release down.
class MemoryFamilies {
public:
    /// Zero-filled C-runtime block (non-null also for 0 bytes); std::bad_alloc when refused.
    static void* malloc(uint32_t size);
    /// Releases a C-runtime block; null is ignored.
    static void free(void* block) noexcept;
    /// The same, counted in `counts` (a piece of work's own tally) instead of the thread's share.
    static void* mallocTallied(uint32_t size, LiveCounts::Local& counts);
    static void freeTallied(void* block, LiveCounts::Local& counts) noexcept;
    /// Zero-filled block of the platform's global heap (Marshal.AllocHGlobal).
    static void* hAlloc(uint32_t size);
    /// Releases a global-heap block; null is ignored.
    static void hFree(void* block);
    /// New NUL-terminated UTF-8 text from the COM task allocator; null for null. Unpaired
    /// surrogates become U+FFFD, so the conversion never fails on the text itself.
    static char* toAnsiString(MonoString* text);
    /// New catalogue string of UTF-8 text (same family as the managed text's).
    static char* toAnsiString(std::string_view utf8);
    /// Releases a catalogue string; null is ignored.
    static void freeAnsiString(char* text);
    /// The same, counted in `counts` instead of the thread's share.
    static char* toAnsiStringTallied(std::string_view utf8, LiveCounts::Local& counts);
    static void freeAnsiStringTallied(char* text, LiveCounts::Local& counts) noexcept;
    /// New BSTR (Marshal.StringToBSTR): UTF-16 text after its byte length; null for null.
    static char16_t* toBSTR(MonoString* text);
    /// Releases a BSTR; null is ignored.
    static void freeBSTR(char16_t* bstr);
    /// Counts of the blocks live in each family.
    static LiveBlocks live() noexcept;
};

/// A zero-filled C-runtime block for one T.
template <typename T>
T* newRecord() {
    return static_cast<T*>(MemoryFamilies::malloc(sizeof(T)));
}

/// The same, counted in a piece of work's own tally.
template <typename T>
T* newRecord(LiveCounts::Local& counts) {
    return static_cast<T*>(MemoryFamilies::mallocTallied(sizeof(T), counts));
}

/// A zero-filled C-runtime block for count Ts (valid also for 0); std::bad_alloc past 4 GiB.
template <typename T>
T* newBlock(size_t count) {
    if (count > UINT32_MAX / sizeof(T))
        throw std::bad_alloc();
    return static_cast<T*>(MemoryFamilies::malloc(static_cast<uint32_t>(count * sizeof(T))));
}

/// The same, counted in a piece of work's own tally.
template <typename T>
T* newBlock(size_t count, LiveCounts::Local& counts) {
    if (count > UINT32_MAX / sizeof(T))
        throw std::bad_alloc();
    return static_cast<T*>(MemoryFamilies::mallocTallied(static_cast<uint32_t>(count * sizeof(T)), counts));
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

}  // namespace native
