// DNObjUtils: allocation with zero fill, the release of each family, single-byte text and hex text.
#include "catalogue/DNObjUtils.h"
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include "clr/Box.h"
#include "clr/Method.h"
#include "clr/Strings.h"

namespace catalogue {

namespace {
MonoClass* marshal() {
    static MonoClass* const klass = clr::corlibClass("System.Runtime.InteropServices", "Marshal");
    return klass;
}

void* unboxPointer(MonoObject* boxed) {
    return clr::unbox<void*>(boxed);
}
}  // namespace

void* DNObjUtils::malloc(uint32_t size) {
    // A zero-byte request still yields a distinct block: empty listings rely on a non-null result.
    // calloc zero-fills without touching pages the system already hands out zeroed.
    void* block = std::calloc(size ? size : 1, 1);
    if (!block)
        throw std::bad_alloc();
    return block;
}

void DNObjUtils::free(void* block) noexcept {
    std::free(block);
}

void* DNObjUtils::hAlloc(uint32_t size) {
    static const clr::Method alloc(marshal(), "AllocHGlobal(intptr)");
    intptr_t bytes = size;
    void* args[] = {&bytes};
    void* block = unboxPointer(alloc.invoke(nullptr, args));
    if (!block)
        throw std::bad_alloc();
    std::memset(block, 0, size);
    return block;
}

void DNObjUtils::hFree(void* block) {
    if (!block)
        return;
    static const clr::Method release(marshal(), "FreeHGlobal(intptr)");
    void* args[] = {&block};
    release.invoke(nullptr, args);
}

char* DNObjUtils::toAnsiString(MonoString* text) {
    if (!text)
        return nullptr;
    std::string bytes = clr::toUtf8(text);
    if (bytes.size() >= static_cast<size_t>(INT_MAX))
        throw std::bad_alloc();
    static const clr::Method alloc(marshal(), "AllocCoTaskMem(int)");
    int32_t size = static_cast<int32_t>(bytes.size() + 1);
    void* args[] = {&size};
    auto* block = static_cast<char*>(unboxPointer(alloc.invoke(nullptr, args)));
    if (!block)
        throw std::bad_alloc();
    std::memcpy(block, bytes.c_str(), bytes.size() + 1);
    return block;
}

void DNObjUtils::freeAnsiString(char* text) {
    if (!text)
        return;
    static const clr::Method release(marshal(), "FreeCoTaskMem(intptr)");
    void* args[] = {&text};
    release.invoke(nullptr, args);
}

char16_t* DNObjUtils::toBSTR(MonoString* text) {
    if (!text)
        return nullptr;
    static const clr::Method make(marshal(), "StringToBSTR(string)");
    void* args[] = {text};
    auto* bstr = static_cast<char16_t*>(unboxPointer(make.invoke(nullptr, args)));
    if (!bstr)
        throw std::bad_alloc();
    return bstr;
}

void DNObjUtils::freeBSTR(char16_t* bstr) {
    if (!bstr)
        return;
    static const clr::Method release(marshal(), "FreeBSTR(intptr)");
    void* args[] = {&bstr};
    release.invoke(nullptr, args);
}

MonoString* DNObjUtils::bytesToHexString(MonoArray* bytes) {
    size_t count = clr::length(bytes);
    if (count == 0)
        return clr::newString("null");
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        uint8_t b = *clr::at<uint8_t>(bytes, i);
        text += digits[b >> 4];
        text += digits[b & 0xF];
    }
    return clr::newString(text);
}

void BstrRelease::operator()(char16_t* bstr) const noexcept {
    try {
        DNObjUtils::freeBSTR(bstr);
    } catch (...) {
        // A release that fails has nothing left to give back.
    }
}

void objUtilsMalloc(uint32_t size, intptr_t* block) {
    *block = reinterpret_cast<intptr_t>(DNObjUtils::malloc(size));
}
void objUtilsFree(intptr_t block) {
    DNObjUtils::free(reinterpret_cast<void*>(block));
}
void objUtilsHAlloc(uint32_t size, intptr_t* block) {
    *block = reinterpret_cast<intptr_t>(DNObjUtils::hAlloc(size));
}
void objUtilsHFree(intptr_t block) {
    DNObjUtils::hFree(reinterpret_cast<void*>(block));
}
void objUtilsToAnsiString(MonoString* text, intptr_t* result) {
    *result = reinterpret_cast<intptr_t>(DNObjUtils::toAnsiString(text));
}
void objUtilsFreeAnsiString(intptr_t text) {
    DNObjUtils::freeAnsiString(reinterpret_cast<char*>(text));
}
void objUtilsToBSTR(MonoString* text, intptr_t* result) {
    *result = reinterpret_cast<intptr_t>(DNObjUtils::toBSTR(text));
}
void objUtilsFreeBSTR(intptr_t bstr) {
    DNObjUtils::freeBSTR(reinterpret_cast<char16_t*>(bstr));
}
void objUtilsBytesToHexString(MonoArray* bytes, MonoString** text) {
    clr::store(text, DNObjUtils::bytesToHexString(bytes));
}

}  // namespace catalogue
