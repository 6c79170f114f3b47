// DNObjUtils: hex text and the type information records, over the native memory families.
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

// Renders byte arrays as hex text and copies type descriptions into native records. TypeFacts does
// the reflection and returns descriptions; write and writeEnum turn them into native blocks under
// an Owned guard, so a failure partway releases what is already attached. freeTypeInfo only
// empties a record that belongs to the caller, while freeGXEnumInfo frees the enumeration record
// as well. The last functions adapt pointer-sized integers to these calls.
MonoString* DNObjUtils::bytesToHexString(MonoArray* bytes) {
    size_t count = clr::length(bytes);
    if (count == 0)
        return clr::newString("null");
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        uint8_t b = *clr::at<uint8_t>(bytes, i);
        // The high four bits come first, so 0xA5 becomes "a5" and 0x07 keeps its leading zero as
        // "07".
        text += digits[b >> 4];
        text += digits[b & 0xF];
    }
    return clr::newString(text);
}

// Reflection catalogue: type information records.

namespace {
namespace reflect = clr::reflect;

/// Releases a catalogue string field and clears it.
void release(char*& text) {
    DNObjUtils::freeAnsiString(text);
    text = nullptr;
}

// An absent text becomes a null pointer, which keeps it distinct from a text that is present but
// empty.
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
    // Set before the loop, because freeGXEnumInfo walks numValues entries: if copying a name
    // throws, the guard still releases the names copied so far.
    info->numValues = static_cast<int32_t>(count);
    for (size_t i = 0; i < count; ++i) {
        // names and values are parallel, so e.names must have at least as many entries as
        // e.values.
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
    // From here the filled fields belong to the caller, who releases them with freeTypeInfo.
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
        // Uses numValues to find the names, so the count must still match the block when the
        // record is freed.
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
    // The guard in write releases every pointer field on failure, so none may hold leftover bytes.
    // Earlier contents are overwritten without being freed.
    std::memset(record, 0, sizeof *record);
    if (facts) {
        write(facts->of(type), record);
    } else {
        write(TypeFacts::describe(type, nullptr), record);
    }
}

void DNObjUtils::fillTypeInfo(const TypeDescription& description, gorix::GXTypeInfo* record) {
    std::memset(record, 0, sizeof *record);
    write(description, record);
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
    // For a type that is not an enumeration the pointer is null, which freeGXEnumInfo ignores.
    freeGXEnumInfo(record->pEnumInfo);
    record->pEnumInfo = nullptr;
}

void objUtilsToAnsiString(MonoString* text, intptr_t* result) {
    *result = reinterpret_cast<intptr_t>(DNObjUtils::toAnsiString(text));
}

void objUtilsFillTypeInfo(MonoObject* type, intptr_t pTypeInfo) {
    // Leaves facts at its default of null, so each call describes the type without a listing's
    // stored descriptions.
    DNObjUtils::fillTypeInfo(type, reinterpret_cast<gorix::GXTypeInfo*>(pTypeInfo));
}


}  // namespace catalogue
