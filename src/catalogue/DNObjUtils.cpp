// DNObjUtils: allocation with zero fill, the release of each family, single-byte text and hex text.
#include "catalogue/DNObjUtils.h"
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include "clr/Bound.h"
#include "clr/Box.h"
#include "clr/Method.h"
#include "catalogue/TypeFacts.h"
#include "clr/ManagedException.h"
#include "clr/Reflection.h"
#include "clr/Strings.h"

namespace catalogue {

namespace {
// Live counts per family, so a caller can prove that every record it was given went back.
std::atomic<int64_t> g_cRuntime{0}, g_ansiStrings{0}, g_globalHeap{0}, g_bstrs{0};

void counted(std::atomic<int64_t>& count, const void* block, int64_t delta) noexcept {
    if (block)
        count.fetch_add(delta, std::memory_order_relaxed);
}

const clr::Bound<MonoClass*> g_marshalClass{[] {
    return clr::corlibClass("System.Runtime.InteropServices", "Marshal");
}};
const clr::Bound<clr::Method> g_allocHGlobal{[] { return clr::Method(g_marshalClass, "AllocHGlobal(intptr)"); }};
const clr::Bound<clr::Method> g_freeHGlobal{[] { return clr::Method(g_marshalClass, "FreeHGlobal(intptr)"); }};
const clr::Bound<clr::Method> g_stringToBstr{[] { return clr::Method(g_marshalClass, "StringToBSTR(string)"); }};
const clr::Bound<clr::Method> g_freeBstr{[] { return clr::Method(g_marshalClass, "FreeBSTR(intptr)"); }};
const clr::Bound<clr::Method> g_objectGetType{[] { return clr::Method(mono_get_object_class(), "GetType()"); }};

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
    counted(g_cRuntime, block, 1);
    return block;
}

void DNObjUtils::free(void* block) noexcept {
    counted(g_cRuntime, block, -1);
    std::free(block);
}

void* DNObjUtils::hAlloc(uint32_t size) {
    intptr_t bytes = size;
    void* args[] = {&bytes};
    void* block = unboxPointer(g_allocHGlobal->invoke(nullptr, args));
    if (!block)
        throw std::bad_alloc();
    std::memset(block, 0, size);
    counted(g_globalHeap, block, 1);
    return block;
}

void DNObjUtils::hFree(void* block) {
    if (!block)
        return;
    void* args[] = {&block};
    g_freeHGlobal->invoke(nullptr, args);
    counted(g_globalHeap, block, -1);
}

char* DNObjUtils::toAnsiString(MonoString* text) {
    if (!text)
        return nullptr;
    return toAnsiString(std::string_view(clr::toUtf8(text)));
}

char* DNObjUtils::toAnsiString(std::string_view bytes) {
    if (bytes.size() >= static_cast<size_t>(INT_MAX))
        throw std::bad_alloc();
    // A plain native block (what the runtime's task allocator gives on this platform): listings make
    // many of these, and only freeAnsiString releases them.
    auto* block = static_cast<char*>(std::malloc(bytes.size() + 1));
    if (!block)
        throw std::bad_alloc();
    std::memcpy(block, bytes.data(), bytes.size());
    block[bytes.size()] = '\0';
    counted(g_ansiStrings, block, 1);
    return block;
}

void DNObjUtils::freeAnsiString(char* text) {
    if (!text)
        return;
    counted(g_ansiStrings, text, -1);
    std::free(text);
}

char16_t* DNObjUtils::toBSTR(MonoString* text) {
    if (!text)
        return nullptr;
    void* args[] = {text};
    auto* bstr = static_cast<char16_t*>(unboxPointer(g_stringToBstr->invoke(nullptr, args)));
    if (!bstr)
        throw std::bad_alloc();
    counted(g_bstrs, bstr, 1);
    return bstr;
}

void DNObjUtils::freeBSTR(char16_t* bstr) {
    if (!bstr)
        return;
    void* args[] = {&bstr};
    g_freeBstr->invoke(nullptr, args);
    counted(g_bstrs, bstr, -1);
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

LiveBlocks DNObjUtils::live() noexcept {
    return {g_cRuntime.load(), g_ansiStrings.load(), g_globalHeap.load(), g_bstrs.load()};
}

// Reflection catalogue: type information records.

namespace {
namespace reflect = clr::reflect;

/// Releases a catalogue string field and clears it.
void release(char*& text) {
    DNObjUtils::freeAnsiString(text);
    text = nullptr;
}

char* ansi(const std::optional<std::string>& text) {
    return text ? DNObjUtils::toAnsiString(std::string_view(*text)) : nullptr;
}

/// A new enumeration record holding copies of the description's texts.
gorix::GXEnumInfo* writeEnum(const EnumDescription& e) {
    Owned<gorix::GXEnumInfo, DNObjUtils::freeGXEnumInfo> info(newRecord<gorix::GXEnumInfo>());
    const size_t count = e.values.size();
    info->underlyingTypeName = ansi(e.underlyingTypeName);
    info->names = newBlock<char*>(count);
    info->values = newBlock<int64_t>(count);
    info->numValues = static_cast<int32_t>(count);
    for (size_t i = 0; i < count; ++i) {
        info->names[i] = ansi(e.names[i]);
        info->values[i] = e.values[i];
    }
    return info.release();
}

/// Writes a description into an all-zero record; on failure the record is emptied again.
void write(const TypeDescription& d, gorix::GXTypeInfo* target) {
    Owned<gorix::GXTypeInfo, DNObjUtils::freeTypeInfo> record(target);  // empties, never frees, the record
    record->flags = d.flags;
    record->arrayRank = d.arrayRank;
    record->typeName = ansi(d.typeName);
    record->assemblyName = ansi(d.assemblyName);
    record->assemblyPath = DNObjUtils::toAnsiString(std::string_view(d.assemblyPath));
    record->assemblyQualifiedName = ansi(d.assemblyQualifiedName);
    record->elementTypeName = ansi(d.elementTypeName);
    record->elementAssemblyName = ansi(d.elementAssemblyName);
    if (d.enumInfo)
        record->pEnumInfo = writeEnum(*d.enumInfo);
    record.release();
}
}  // namespace

gorix::GXEnumInfo* DNObjUtils::getEnumInfo(MonoObject* type) {
    std::optional<EnumDescription> e = TypeFacts::describeEnum(type);
    return e ? writeEnum(*e) : nullptr;
}

void DNObjUtils::freeGXEnumInfo(gorix::GXEnumInfo* info) {
    if (!info)
        return;
    if (info->names) {
        for (int32_t i = 0; i < info->numValues; ++i)
            release(info->names[i]);
        free(info->names);
        info->names = nullptr;
    }
    free(info->values);
    info->values = nullptr;
    release(info->underlyingTypeName);
    free(info);
}

void DNObjUtils::fillTypeInfo(MonoObject* type, gorix::GXTypeInfo* record, TypeFacts* facts) {
    if (!record)
        clr::throwArgumentNull("pTypeInfo");
    std::memset(record, 0, sizeof *record);
    if (facts) {
        write(facts->of(type), record);
    } else {
        write(TypeFacts::describe(type, nullptr), record);
    }
}

void DNObjUtils::freeTypeInfo(gorix::GXTypeInfo* record) {
    if (!record)
        return;
    release(record->typeName);
    release(record->assemblyName);
    release(record->assemblyPath);
    release(record->assemblyQualifiedName);
    release(record->elementTypeName);
    release(record->elementAssemblyName);
    freeGXEnumInfo(record->pEnumInfo);
    record->pEnumInfo = nullptr;
}

void BstrRelease::operator()(char16_t* bstr) const noexcept {
    try {
        DNObjUtils::freeBSTR(bstr);
    } catch (...) {
        // A release that fails has nothing left to give back.
    }
}

void objUtilsToAnsiString(MonoString* text, intptr_t* result) {
    *result = reinterpret_cast<intptr_t>(DNObjUtils::toAnsiString(text));
}

void objUtilsFillTypeInfo(MonoObject* type, intptr_t pTypeInfo) {
    DNObjUtils::fillTypeInfo(type, reinterpret_cast<gorix::GXTypeInfo*>(pTypeInfo));
}

void agentGetTypeInfoForObject(ids::ObjectId objectId, intptr_t pTypeInfo) {
    MonoObject* target = objectId.target();
    if (!target)
        clr::throwNullReference();
    MonoObject* type = g_objectGetType->invoke(target);  // a proxy answers with the type it stands for
    if (reflect::isAbstract(type)) {
        std::string message = "Type of object was returned as " + clr::toUtf8(reflect::fullName(type)) +
                              ", which is an abstract type.";
        throw clr::ManagedException(clr::newException(message, nullptr));
    }
    DNObjUtils::fillTypeInfo(type, reinterpret_cast<gorix::GXTypeInfo*>(pTypeInfo));
}

}  // namespace catalogue

/// Live block counts of the four families (C-runtime, catalogue strings, global heap, BSTRs), for
/// hosts and tests that check that every record went back. Any thread.
extern "C" __attribute__((visibility("default"))) void GorixLiveBlocks(int64_t counts[4]) {
    catalogue::LiveBlocks live = catalogue::DNObjUtils::live();
    counts[0] = live.cRuntime;
    counts[1] = live.ansiStrings;
    counts[2] = live.globalHeap;
    counts[3] = live.bstrs;
}
