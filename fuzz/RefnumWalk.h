// Fuzz harness helper: a walk over host data, through its descriptors, to every cookie it holds.
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>
#include "gorix/gxrt.h"

namespace fuzz {

using gxrt::TypeRef;

/// Calls f for every reference number datum reachable from the location (arrays, clusters, measure
/// data, variants' contents), through the descriptors as a host walks its data.
inline void forEachRefnum(gorix::IgxTypeDescriptor* td, void* at, const std::function<void(void*)>& f) {
    if (!td || !at)
        return;
    int32_t kind = 0, size = 0;
    td->lpVtbl->GetKind(td, &kind);
    td->lpVtbl->GetDataSize(td, &size);
    switch (kind) {
    case gorix::kRefNum: {
        void* refnum = nullptr;
        td->lpVtbl->QueryInterface(td, &gorix::IID_IgxRefnumTypeDescriptor, &refnum);
        TypeRef own = TypeRef::Adopt(static_cast<gorix::IgxTypeDescriptor*>(refnum));
        auto* r = static_cast<gorix::IgxRefnumTypeDescriptor*>(refnum);
        int32_t refnumKind = 0;
        if (r && r->lpVtbl->GetRefnumKind(r, &refnumKind) == 0 && refnumKind == gorix::kDNRefnum)
            f(at);
        return;
    }
    case gorix::kVariant: {
        gorix::GxVariant* v = nullptr;
        std::memcpy(&v, at, sizeof v);
        if (v)
            forEachRefnum(gxrt::Variants::Descriptor(v).get(), gxrt::Variants::Contents(v), f);
        return;
    }
    case gorix::kArray: {
        gorix::GXHandle h = nullptr;
        std::memcpy(&h, at, sizeof h);
        if (!h || !*h)
            return;
        void* iface = nullptr;
        td->lpVtbl->QueryInterface(td, &gorix::IID_IgxArrayTypeDescriptor, &iface);
        TypeRef own = TypeRef::Adopt(static_cast<gorix::IgxTypeDescriptor*>(iface));
        auto* array = static_cast<gorix::IgxArrayTypeDescriptor*>(iface);
        int32_t first = 0, isSub = 0, rank = 0;
        gorix::IgxTypeDescriptor* element = nullptr;
        array->lpVtbl->GetDimensionInfo(array, &first, &isSub, &rank);
        array->lpVtbl->GetElementDescriptor(array, &element);
        TypeRef elementRef = TypeRef::Adopt(element);
        const auto blockSize = gxrt::Memory::HandleSize(h).value_or(0);
        int64_t count = 1;
        for (int32_t d = 0; d < rank; ++d) {
            int32_t s = 0;
            std::memcpy(&s, *h + 4 * d, sizeof s);
            count = s < 0 ? 0 : count * s;
            if (count > static_cast<int64_t>(blockSize))
                return;
        }
        uint8_t* end = *h + blockSize;
        auto* p = *h + gorix::ArrayHeaderSize(rank);
        const int32_t elementSize = elementRef.dataSize();
        for (int64_t i = 0; i < count; ++i) {
            if (elementRef.get()->lpVtbl->AlignData(elementRef.get(), p, reinterpret_cast<void**>(&p)) < 0)
                return;
            if (p + elementSize > end)
                return;
            forEachRefnum(element, p, f);
            p += elementSize;
        }
        return;
    }
    case gorix::kCluster: {
        void* iface = nullptr;
        td->lpVtbl->QueryInterface(td, &gorix::IID_IgxClusterTypeDescriptor, &iface);
        TypeRef own = TypeRef::Adopt(static_cast<gorix::IgxTypeDescriptor*>(iface));
        auto* cluster = static_cast<gorix::IgxClusterTypeDescriptor*>(iface);
        int32_t count = 0;
        gorix::IgxTypeDescriptor** list = nullptr;
        if (cluster->lpVtbl->GetElements(cluster, &count, &list) != 0)
            return;
        std::vector<TypeRef> elements;
        for (int32_t i = 0; i < count; ++i)
            elements.push_back(TypeRef::Adopt(list[i]));
        gxrt::DSDisposePtr(list);
        auto* p = static_cast<uint8_t*>(at);
        for (const TypeRef& e : elements) {
            if (e.get()->lpVtbl->AlignData(e.get(), p, reinterpret_cast<void**>(&p)) < 0)
                return;
            forEachRefnum(e.get(), p, f);
            p += e.dataSize();
        }
        return;
    }
    case gorix::kMeasureData: {
        void* iface = nullptr;
        td->lpVtbl->QueryInterface(td, &gorix::IID_IgxMeasureDataTypeDescriptor, &iface);
        TypeRef own = TypeRef::Adopt(static_cast<gorix::IgxTypeDescriptor*>(iface));
        auto* measure = static_cast<gorix::IgxMeasureDataTypeDescriptor*>(iface);
        int32_t measureKind = 0;
        measure->lpVtbl->GetMeasureKind(measure, &measureKind);
        if (measureKind == gorix::kTimestamp)
            return;
        gorix::IgxTypeDescriptor* underlying = nullptr;
        measure->lpVtbl->GetUnderlyingType(measure, &underlying);
        TypeRef u = TypeRef::Adopt(underlying);
        forEachRefnum(u.get(), at, f);
        return;
    }
    }
}

}  // namespace fuzz
