// GXConvert: the converter's state, its entries, and the one table of host kinds with their readers and writers.
#include "convert/GXConvert.h"
#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <array>
#include <atomic>
#include <iterator>
#include <stdexcept>
#include "ids/DomainLifecycle.h"
#include "clr/Bound.h"
#include "clr/FastCall.h"
#include "clr/FieldSlot.h"
#include "clr/Method.h"
#include "clr/Strings.h"
// Arrays and clusters
#include "convert/Arrays.h"
#include "convert/Clusters.h"
#include "convert/ConverterCookies.h"
#include "convert/DatumSize.h"
#include "convert/HostData.h"
#include "convert/KindIndex.h"
#include "convert/References.h"
#include "convert/Scalars.h"
#include "convert/Strings.h"
#include "convert/Timestamps.h"
#include "errors/DNError.h"

namespace convert {

namespace {
using gorix::TypeKind;

/// Writer of a kind that is recognised but never written: a failed assertion, no error.
void notWritten(const Context&, MonoObject*, void*, native::DescriptorView) {
    // Leaves the datum as ResetData prepared it, and the caller sees a normal return; a null write
    // slot makes convertToGXType throw instead.
    GXConvert::assertionFailed();
}

// Declared ahead of the table because it takes their addresses, while their bodies call entryOf,
// which searches that same table.
MonoObject* fromMeasureData(const Context& cx, void* data, native::DescriptorView td, const TypeHint& hint);
void toMeasureData(const Context& cx, MonoObject* value, void* data, native::DescriptorView td);

/// One host kind with its family's reader and writer.
struct KindEntry {
    // Compared for equality with the descriptor's kind; the order of the rows carries no meaning
    // as long as a kind has one row.
    int32_t kind;
    Reader read;   ///< null: reads as nothing, after a failed assertion
    Writer write;  ///< null: a write fails with DNError Conversion
};

// The kinds the converter knows. A family plugs in by filling its kinds' slots; a kind that is not
// listed reads as nothing and fails a write with DNError Conversion.
constexpr KindEntry kKinds[] = {
    {gorix::kI8, &Scalars::from<Scalars::Number::I8>, &Scalars::to<Scalars::Number::I8>},
    {gorix::kI16, &Scalars::from<Scalars::Number::I16>, &Scalars::to<Scalars::Number::I16>},
    {gorix::kI32, &Scalars::from<Scalars::Number::I32>, &Scalars::to<Scalars::Number::I32>},
    {gorix::kI64, &Scalars::from<Scalars::Number::I64>, &Scalars::to<Scalars::Number::I64>},
    {gorix::kU8, &Scalars::from<Scalars::Number::U8>, &Scalars::to<Scalars::Number::U8>},
    {gorix::kU16, &Scalars::fromUW, &Scalars::toUW},
    {gorix::kU32, &Scalars::from<Scalars::Number::U32>, &Scalars::to<Scalars::Number::U32>},
    {gorix::kU64, &Scalars::from<Scalars::Number::U64>, &Scalars::to<Scalars::Number::U64>},
    {gorix::kF32, &Scalars::from<Scalars::Number::F32>, &Scalars::to<Scalars::Number::F32>},
    {gorix::kF64, &Scalars::fromFD, &Scalars::toFD},
    {gorix::kBool, &Scalars::fromBoolCode, &Scalars::toBoolCode},
    {gorix::kString, &Strings::fromStringCode, &Strings::toStringCode},
    {gorix::kPath, &Strings::fromPathCode, &Strings::toPathCode},
    {gorix::kSubString, &Strings::fromSubStringCode, &notWritten},
    // Arrays and clusters
    {gorix::kArray, &Arrays::fromGXArrayType, &Arrays::toArrayCode},
    {gorix::kSubArray, &Arrays::fromGXArrayType, &notWritten},
    {gorix::kCluster, &Clusters::fromGXClusterType, &Clusters::toClusterCode},
    {gorix::kMeasureData, &fromMeasureData, &toMeasureData},
    // References and variants; a variant is never read.
    {gorix::kRefNum, &References::fromRefNum, &References::toRefNum},
    {gorix::kVariant, nullptr, &References::toGxVariant},
    {gorix::kUnconverted84, nullptr, &notWritten},
};

/// Each listed kind found by its value in one look-up (every datum asks).
constexpr KindIndex<KindEntry, std::size(kKinds)> kEntryIndex(kKinds);

const KindEntry* entryOf(int32_t kind) noexcept {
    return kEntryIndex.find(kind);
}

/// Measure data: a timestamp in place, or the cluster its underlying type describes. The interfaces
/// obtained are released whatever happens.
class Measure {
public:
    // Queries the measure interface once and holds that reference for the object's life; a
    // descriptor that does not offer it fails with DNError Conversion before any data is looked
    // at.
    explicit Measure(native::DescriptorView td) : m_measure(td.query<gorix::IgxMeasureDataTypeDescriptor>()) {
        if (!m_measure)
            invalidHostData("a measure descriptor without its interface");
    }
    // Only kTimestamp selects the in-place timestamp; whatever other kind the host reports is
    // handled through the underlying type.
    bool isTimestamp() const {
        int32_t kind = 0;
        native::checkStatus(m_measure->lpVtbl->GetMeasureKind(m_measure.get(), &kind));
        return kind == gorix::kTimestamp;
    }
    native::DescriptorRef<gorix::IgxTypeDescriptor> underlyingType() const {
        gorix::IgxTypeDescriptor* out = nullptr;
        const int32_t status = m_measure->lpVtbl->GetUnderlyingType(m_measure.get(), &out);
        // Adopted before the status is checked, so that a reference handed out together with a
        // failing status is still released when checkStatus throws.
        auto cluster = native::DescriptorRef<gorix::IgxTypeDescriptor>::adopt(out);
        native::checkStatus(status);
        // A successful status does not prove that a descriptor was delivered, so the pointer is
        // tested separately.
        if (!cluster)
            invalidHostData("a measure without its underlying type");
        return cluster;
    }

private:
    native::DescriptorRef<gorix::IgxMeasureDataTypeDescriptor> m_measure;
};

// Reached through the kKinds row for measure data. The hint is left unnamed because
// convertToObject applies it to whatever this returns; the cluster reader gets an empty one.
MonoObject* fromMeasureData(const Context& cx, void* data, native::DescriptorView td, const TypeHint&) {
    Measure measure(td);
    if (measure.isTimestamp())
        return Timestamps::fromGXTimeType(data);
    // Must stay in scope until the reader returns: the view passed on only borrows the descriptor
    // that this reference keeps alive.
    auto cluster = measure.underlyingType();
    // Goes through the table so that clusters have one place that names their reader. The result
    // is dereferenced without a null test, which relies on kKinds having a kCluster row.
    const KindEntry* entry = entryOf(gorix::kCluster);
    if (!entry->read) {
        GXConvert::assertionFailed();
        return nullptr;
    }
    return entry->read(cx, data, native::DescriptorView(cluster), TypeHint());
}

// Called with a non-null value and a location that convertToGXType has already reset through the
// measure descriptor, so nothing is reset again for the underlying cluster.
void toMeasureData(const Context& cx, MonoObject* value, void* data, native::DescriptorView td) {
    Measure measure(td);
    if (measure.isTimestamp())
        return Timestamps::toGXTimeType(value, data);
    auto cluster = measure.underlyingType();
    const KindEntry* entry = entryOf(gorix::kCluster);
    if (!entry->write)
        throw errors::DNError(errors::Conversion);
    // Same location, different descriptor: the cluster writer lays its elements out by the
    // underlying type, starting at the measure's own address.
    entry->write(cx, value, data, native::DescriptorView(cluster));
}

/// The converter's fields, written without the runtime's field calls: every event delivery makes a
/// converter.
struct ConverterFields {
    clr::FastCall forDelivery{clr::Method(GXConvert::managedClass(), "ForDelivery(intptr)").get()};
    clr::FieldSlot domId{GXConvert::managedClass(), "m_domId"};
    clr::FieldSlot gxFreesCookies{GXConvert::managedClass(), "m_gxFreesCookies"};
    clr::FieldSlot cookieList{GXConvert::managedClass(), "m_cookieList"};
};
const clr::Bound<ConverterFields> g_fields([] { return ConverterFields{}; });

/// The converter's vtable in the current domain, as each thread last used it.
MonoVTable* converterVtable() {
    // A vtable belongs to one application domain, so the remembered one is looked up by domain and
    // not kept in a plain static.
    thread_local ids::DomainMemo<MonoVTable*> seen;
    return seen.get([](MonoDomain* domain) {
        MonoVTable* vtable = mono_class_vtable(domain, GXConvert::managedClass());
        if (!vtable)
            throw std::logic_error("the converter's class has no vtable in this domain");
        return vtable;
    });
}

// Type.GetType(string) with the bridge as its caller, however the call reached the engine.
const clr::Bound<clr::Method> g_typeGetType{
    [] { return clr::Method(clr::bridgeClass("BridgeTypes"), "ByName(string)"); }};
const clr::Bound<MonoClass*> g_converterClass{[] { return clr::bridgeClass("GXConvert"); }};
// Trace lives in the System assembly and not in corlib, hence the lookup by full assembly name.
const clr::Bound<clr::Method> g_traceAssert{[] {
    MonoClass* trace = clr::assemblyClass("System, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089",
                                          "System.Diagnostics", "Trace");
    return clr::Method(trace, "Assert(bool)");
}};

// Type.GetType(string) answers null for a type it cannot find, so an unknown name gives a null
// type and not an exception.
MonoObject* typeByName(MonoString* typeName) {
    void* args[] = {typeName};
    return g_typeGetType->invoke(nullptr, args);
}
}  // namespace

MonoClass* GXConvert::managedClass() {
    return g_converterClass;
}

// mono_object_new_specific allocates zeroed fields and runs no constructor, so init has to follow;
// without it m_cookieList would be null and ConverterCookies would throw on first use of the list.
MonoObject* GXConvert::create(ids::ObjectId domId) {
    MonoObject* self = mono_object_new_specific(converterVtable());
    init(self, domId);
    return self;
}

MonoObject* GXConvert::createForDelivery(ids::ObjectId domId) {
    return g_fields->forDelivery.callStatic<MonoObject*>(domId.m_ref);
}

// Shared by create and the managed constructor's internal call, so both routes give a converter
// the same state.
void GXConvert::init(MonoObject* self, ids::ObjectId domId) {
    const ConverterFields& f = g_fields;
    // Made before any field is written, so a failure here leaves self untouched.
    MonoObject* list = ConverterCookies::newList();
    f.domId.write(self, domId);
    f.gxFreesCookies.write<MonoBoolean>(self, true);
    f.cookieList.writeObject(self, list);
}

MonoObject* GXConvert::convertToObject(const Context& cx, void* pGxData, native::DescriptorView td,
                                       const TypeHint& hint) {
    if (!td.get())
        invalidHostData("no type descriptor");
    const int32_t kind = td.kind();
    const KindEntry* entry = entryOf(kind);
    if (!entry || !entry->read) {
        assertionFailed();
        return nullptr;
    }
    if (!pGxData)
        invalidHostData("no data location");
    return hint.apply(entry->read(cx, pGxData, DatumSize::checked(td, kind), hint));
}

ids::ObjectId GXConvert::convertToDNType(const Context& cx, void* pGxData, gorix::IgxTypeDescriptor* td,
                                            MonoString* typeName) {
    // Comes before any use of the descriptor: a null location gives the null identifier even when
    // td is null too.
    if (!pGxData)
        return ids::ObjectId{};
    TypeHint hint;
    // A null or empty name skips the type lookup and leaves the default hint.
    if (typeName && mono_string_length(typeName) > 0)
        hint = TypeHint::of(typeByName(typeName));
    return ids::ObjectId::allocate(convertToObject(cx, pGxData, native::DescriptorView(td), hint));
}

void GXConvert::convertToGXType(const Context& cx, MonoObject* obj, void* pGxData, native::DescriptorView td) {
    if (!td.get())
        invalidHostData("no type descriptor");
    const int32_t kind = td.kind();
    if (!pGxData)
        return;
    const native::DescriptorView sized = DatumSize::checked(td, kind);
    sized.resetData(pGxData);
    if (!obj)
        return;
    const KindEntry* entry = entryOf(kind);
    if (!entry || !entry->write)
        throw errors::DNError(errors::Conversion);
    entry->write(cx, obj, pGxData, sized);
}

void GXConvert::convertToGXType(const Context& cx, ids::ObjectId* pDNDataObject, void* pGxData,
                                gorix::IgxTypeDescriptor* td, int32_t bFreeData) {
    if (!pDNDataObject || pDNDataObject->isNull())
        return;
    // A copy, because giveUp clears the caller's slot before it disposes the identifier.
    const ids::ObjectId id = *pDNDataObject;
    auto giveUp = [&] {
        if (!bFreeData)
            return;
        *pDNDataObject = ids::ObjectId{};  // the caller's slot first, then the handle
        id.dispose();
    };
    try {
        convertToGXType(cx, id.target(), pGxData, native::DescriptorView(td));
    } catch (...) {
        // A second exception from giveUp is swallowed here, and the bare throw below then rethrows
        // the one from the write.
        try {
            giveUp();
        } catch (...) {
            // The write's own failure is the one the caller needs to see.
        }
        throw;
    }
    // Outside the try block, so an exception from dispose reaches the caller without giveUp
    // running a second time.
    giveUp();
}

void GXConvert::assertionFailed() {
    // A value-type argument is passed by address, unlike the string reference in typeByName, which
    // is passed as the pointer itself.
    MonoBoolean condition = false;
    void* args[] = {&condition};
    g_traceAssert->invoke(nullptr, args);
}

void convertInit(MonoObject* self, ids::ObjectId domId) {
    GXConvert::init(self, domId);
}

}  // namespace convert
