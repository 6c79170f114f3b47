// MemoryFamilies: allocation with zero fill, the release of each family, single-byte text and BSTRs.
#include "native/MemoryFamilies.h"
#include "native/LiveCounts.h"
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include "clr/Bound.h"
#include "clr/Box.h"
#include "clr/Method.h"
#include "clr/Strings.h"

namespace native {

namespace {
// Live counts per family, so a caller can prove that every record it was given went back.
void counted(LiveCounts::Family family, const void* block, int64_t delta) noexcept {
    if (block)
        LiveCounts::add(family, delta);
}

const clr::Bound<MonoClass*> g_marshalClass{[] {
    return clr::corlibClass("System.Runtime.InteropServices", "Marshal");
}};
const clr::Bound<clr::Method> g_allocHGlobal{[] { return clr::Method(g_marshalClass, "AllocHGlobal(intptr)"); }};
const clr::Bound<clr::Method> g_freeHGlobal{[] { return clr::Method(g_marshalClass, "FreeHGlobal(intptr)"); }};
const clr::Bound<clr::Method> g_stringToBstr{[] { return clr::Method(g_marshalClass, "StringToBSTR(string)"); }};
const clr::Bound<clr::Method> g_freeBstr{[] { return clr::Method(g_marshalClass, "FreeBSTR(intptr)"); }};

/// A zero-filled block: small ones from the allocator's per-thread cache, which calloc passes by,
/// cleared here; large ones from calloc, which need not clear pages handed out zeroed. A zero-byte
/// request still yields a distinct block: empty listings rely on a non-null result.
void* zeroed(uint32_t size) {
    constexpr uint32_t kSmall = 1024;
    void* block = nullptr;
    if (size <= kSmall) {
        block = std::malloc(size ? size : 1);
        if (block)
            std::memset(block, 0, size);
    } else {
        block = std::calloc(size, 1);
    }
    if (!block)
        throw std::bad_alloc();
    return block;
}

/// A NUL-terminated copy of the bytes in a plain native block (what the runtime's task allocator
/// gives on this platform): listings make many of these, and only freeAnsiString releases them.
char* textBlock(std::string_view bytes) {
    if (bytes.size() >= static_cast<size_t>(INT_MAX))
        throw std::bad_alloc();
    auto* block = static_cast<char*>(std::malloc(bytes.size() + 1));
    if (!block)
        throw std::bad_alloc();
    std::memcpy(block, bytes.data(), bytes.size());
    block[bytes.size()] = '\0';
    return block;
}

void* unboxPointer(MonoObject* boxed) {
    return clr::unbox<void*>(boxed);
}
}  // namespace

void* MemoryFamilies::malloc(uint32_t size) {
    void* block = zeroed(size);
    counted(LiveCounts::kCRuntime, block, 1);
    return block;
}

void MemoryFamilies::free(void* block) noexcept {
    counted(LiveCounts::kCRuntime, block, -1);
    std::free(block);
}

void* MemoryFamilies::mallocTallied(uint32_t size, LiveCounts::Local& counts) {
    void* block = zeroed(size);
    counts.add(LiveCounts::kCRuntime, 1);
    return block;
}

void MemoryFamilies::freeTallied(void* block, LiveCounts::Local& counts) noexcept {
    if (block)
        counts.add(LiveCounts::kCRuntime, -1);
    std::free(block);
}

void* MemoryFamilies::hAlloc(uint32_t size) {
    intptr_t bytes = size;
    void* args[] = {&bytes};
    void* block = unboxPointer(g_allocHGlobal->invoke(nullptr, args));
    if (!block)
        throw std::bad_alloc();
    std::memset(block, 0, size);
    counted(LiveCounts::kGlobalHeap, block, 1);
    return block;
}

void MemoryFamilies::hFree(void* block) {
    if (!block)
        return;
    void* args[] = {&block};
    g_freeHGlobal->invoke(nullptr, args);
    counted(LiveCounts::kGlobalHeap, block, -1);
}

char* MemoryFamilies::toAnsiString(MonoString* text) {
    if (!text)
        return nullptr;
    return toAnsiString(std::string_view(clr::toUtf8(text)));
}

char* MemoryFamilies::toAnsiString(std::string_view bytes) {
    char* block = textBlock(bytes);
    counted(LiveCounts::kAnsiStrings, block, 1);
    return block;
}

void MemoryFamilies::freeAnsiString(char* text) {
    if (!text)
        return;
    counted(LiveCounts::kAnsiStrings, text, -1);
    std::free(text);
}

char* MemoryFamilies::toAnsiStringTallied(std::string_view bytes, LiveCounts::Local& counts) {
    char* block = textBlock(bytes);
    counts.add(LiveCounts::kAnsiStrings, 1);
    return block;
}

void MemoryFamilies::freeAnsiStringTallied(char* text, LiveCounts::Local& counts) noexcept {
    if (!text)
        return;
    counts.add(LiveCounts::kAnsiStrings, -1);
    std::free(text);
}

char16_t* MemoryFamilies::toBSTR(MonoString* text) {
    if (!text)
        return nullptr;
    void* args[] = {text};
    auto* bstr = static_cast<char16_t*>(unboxPointer(g_stringToBstr->invoke(nullptr, args)));
    if (!bstr)
        throw std::bad_alloc();
    counted(LiveCounts::kBstrs, bstr, 1);
    return bstr;
}

void MemoryFamilies::freeBSTR(char16_t* bstr) {
    if (!bstr)
        return;
    void* args[] = {&bstr};
    g_freeBstr->invoke(nullptr, args);
    counted(LiveCounts::kBstrs, bstr, -1);
}

LiveBlocks MemoryFamilies::live() noexcept {
    return {LiveCounts::total(LiveCounts::kCRuntime), LiveCounts::total(LiveCounts::kAnsiStrings),
            LiveCounts::total(LiveCounts::kGlobalHeap), LiveCounts::total(LiveCounts::kBstrs)};
}

void BstrRelease::operator()(char16_t* bstr) const noexcept {
    try {
        MemoryFamilies::freeBSTR(bstr);
    } catch (...) {
        // A release that fails has nothing left to give back.
    }
}

}  // namespace native
