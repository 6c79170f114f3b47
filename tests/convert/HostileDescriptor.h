// A foreign descriptor over a gxrt one that forwards every slot except the ones a test makes lie.
#pragma once
#include <cstdint>
#include <optional>
#include "gorix/gxrt.h"

namespace test {

/// Wraps a gxrt array, cluster, measure or reference number descriptor (or any other) in a COM object of the test's own, so the
/// test can return answers gxrt never gives: a block-leaving AlignData, a bad rank, a negative size,
/// a foreign element descriptor (the wrapper itself, for an array that holds itself), a broken element
/// list or one that holds the wrapper itself. Holds one reference on the inner descriptor;
/// refs() tells whether the library released every reference it took on the wrapper.
class HostileDescriptor {
public:
    /// What GetElements hands out instead of the inner list: the inner one, a negative count, no list,
    /// or one element that is the wrapper itself (a cluster in itself, nested without end).
    enum class List { Inner, NegativeCount, NullList, Self };

    explicit HostileDescriptor(gxrt::TypeArg inner) : m_inner(gxrt::TypeRef::Borrow(inner.td)) {
        const int32_t kind = m_inner.kind();
        m_com.vtbl = kind == gorix::kCluster                              ? static_cast<const void*>(&kClusterVtbl)
                     : (kind == gorix::kArray || kind == gorix::kSubArray) ? static_cast<const void*>(&kArrayVtbl)
                     : kind == gorix::kMeasureData                         ? static_cast<const void*>(&kMeasureVtbl)
                     : kind == gorix::kRefNum                              ? static_cast<const void*>(&kRefnumVtbl)
                                                                           : static_cast<const void*>(&kBase);
        m_com.owner = this;
    }
    HostileDescriptor(const HostileDescriptor&) = delete;
    HostileDescriptor& operator=(const HostileDescriptor&) = delete;

    gorix::IgxTypeDescriptor* get() noexcept { return reinterpret_cast<gorix::IgxTypeDescriptor*>(&m_com); }
    /// References held on the wrapper: 1 (the test's own) once the library has released all of its.
    int refs() const noexcept { return m_refs; }

    int64_t alignShift = 0;                    ///< added to the inner AlignData's answer
    std::optional<int32_t> dataSize;           ///< GetDataSize's answer
    std::optional<int32_t> rank;               ///< GetDimensionInfo's rank
    gorix::IgxTypeDescriptor* element = nullptr;  ///< GetElementDescriptor's answer, when set
    List list = List::Inner;

private:
    struct Com {
        const void* vtbl;
        HostileDescriptor* owner;
    };
    static HostileDescriptor& of(void* self) { return *static_cast<Com*>(self)->owner; }
    gorix::IgxTypeDescriptor* inner() const noexcept { return m_inner.get(); }
    const gorix::IgxTypeDescriptorVtbl* innerVtbl() const noexcept { return inner()->lpVtbl; }

    static int32_t QueryInterface(gorix::IgxTypeDescriptor* self, const gorix::GXIID* iid, void** out) {
        HostileDescriptor& d = of(self);
        void* innerOut = nullptr;
        const int32_t status = d.innerVtbl()->QueryInterface(d.inner(), iid, &innerOut);
        if (status < 0)
            return status;
        auto* answered = static_cast<gorix::IgxTypeDescriptor*>(innerOut);
        answered->lpVtbl->Release(answered);
        ++d.m_refs;
        *out = self;
        return status;
    }
    static uint32_t AddRef(gorix::IgxTypeDescriptor* self) { return static_cast<uint32_t>(++of(self).m_refs); }
    static uint32_t Release(gorix::IgxTypeDescriptor* self) { return static_cast<uint32_t>(--of(self).m_refs); }
    static int32_t Reserved3(gorix::IgxTypeDescriptor*) { return gorix::hr::kNotImpl; }
    static int32_t GetKind(gorix::IgxTypeDescriptor* self, int32_t* kind) {
        return of(self).innerVtbl()->GetKind(of(self).inner(), kind);
    }
    static int32_t GetDataSize(gorix::IgxTypeDescriptor* self, int32_t* size) {
        HostileDescriptor& d = of(self);
        if (d.dataSize) {
            *size = *d.dataSize;
            return gorix::hr::kOk;
        }
        return d.innerVtbl()->GetDataSize(d.inner(), size);
    }
    static int32_t AlignData(gorix::IgxTypeDescriptor* self, void* in, void** out) {
        HostileDescriptor& d = of(self);
        const int32_t status = d.innerVtbl()->AlignData(d.inner(), in, out);
        *out = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(*out) + static_cast<uintptr_t>(d.alignShift));
        return status;
    }
    static int32_t ResetData(gorix::IgxTypeDescriptor* self, void* datum) {
        return of(self).innerVtbl()->ResetData(of(self).inner(), datum);
    }
    static int32_t PrepareResize(gorix::IgxTypeDescriptor* self, void* a, void* b) {
        return of(self).innerVtbl()->PrepareResize(of(self).inner(), a, b);
    }
    static int32_t GetDimensionInfo(gorix::IgxArrayTypeDescriptor* self, int32_t* first, int32_t* isSubArray,
                                    int32_t* rank) {
        HostileDescriptor& d = of(self);
        auto* array = reinterpret_cast<gorix::IgxArrayTypeDescriptor*>(d.inner());
        const int32_t status = array->lpVtbl->GetDimensionInfo(array, first, isSubArray, rank);
        if (d.rank)
            *rank = *d.rank;
        return status;
    }
    static int32_t GetElementDescriptor(gorix::IgxArrayTypeDescriptor* self, gorix::IgxTypeDescriptor** out) {
        HostileDescriptor& d = of(self);
        if (d.element) {
            d.element->lpVtbl->AddRef(d.element);
            *out = d.element;
            return gorix::hr::kOk;
        }
        auto* array = reinterpret_cast<gorix::IgxArrayTypeDescriptor*>(d.inner());
        return array->lpVtbl->GetElementDescriptor(array, out);
    }
    static int32_t GetElements(gorix::IgxClusterTypeDescriptor* self, int32_t* count,
                               gorix::IgxTypeDescriptor*** list) {
        HostileDescriptor& d = of(self);
        auto* cluster = reinterpret_cast<gorix::IgxClusterTypeDescriptor*>(d.inner());
        const int32_t status = cluster->lpVtbl->GetElements(cluster, count, list);
        if (status < 0 || d.list == List::Inner)
            return status;
        // The lie replaces the inner list, whose references are given back here.
        for (int32_t k = 0; k < *count; ++k)
            (*list)[k]->lpVtbl->Release((*list)[k]);
        gxrt::DSDisposePtr(*list);
        if (d.list == List::NegativeCount) {
            *count = -1;
            *list = static_cast<gorix::IgxTypeDescriptor**>(gxrt::Memory::NewPtr(sizeof(void*)));
        } else if (d.list == List::Self) {
            *count = 1;
            *list = static_cast<gorix::IgxTypeDescriptor**>(gxrt::Memory::NewPtr(sizeof(void*)));
            ++d.m_refs;
            (*list)[0] = reinterpret_cast<gorix::IgxTypeDescriptor*>(self);
        } else {
            *list = nullptr;
        }
        return status;
    }

    static int32_t GetMeasureKind(gorix::IgxMeasureDataTypeDescriptor* self, int32_t* kind) {
        auto* measure = reinterpret_cast<gorix::IgxMeasureDataTypeDescriptor*>(of(self).inner());
        return measure->lpVtbl->GetMeasureKind(measure, kind);
    }
    static int32_t GetUnderlyingType(gorix::IgxMeasureDataTypeDescriptor* self, gorix::IgxTypeDescriptor** out) {
        auto* measure = reinterpret_cast<gorix::IgxMeasureDataTypeDescriptor*>(of(self).inner());
        return measure->lpVtbl->GetUnderlyingType(measure, out);
    }

    static int32_t GetRefnumKind(gorix::IgxRefnumTypeDescriptor* self, int32_t* kind) {
        auto* refnum = reinterpret_cast<gorix::IgxRefnumTypeDescriptor*>(of(self).inner());
        return refnum->lpVtbl->GetRefnumKind(refnum, kind);
    }

    static constexpr gorix::IgxTypeDescriptorVtbl kBase = {&QueryInterface, &AddRef,    &Release,
                                                          &Reserved3,      &GetKind,   &GetDataSize,
                                                          &AlignData,      &ResetData, &PrepareResize};
    static constexpr gorix::IgxArrayTypeDescriptorVtbl kArrayVtbl = {kBase, &GetDimensionInfo, &GetElementDescriptor};
    static constexpr gorix::IgxClusterTypeDescriptorVtbl kClusterVtbl = {kBase, &GetElements};
    static constexpr gorix::IgxMeasureDataTypeDescriptorVtbl kMeasureVtbl = {kBase, &GetMeasureKind, &GetUnderlyingType};
    static constexpr gorix::IgxRefnumTypeDescriptorVtbl kRefnumVtbl = {kBase, &GetRefnumKind};

    gxrt::TypeRef m_inner;
    Com m_com{};
    int m_refs = 1;
};

}  // namespace test
