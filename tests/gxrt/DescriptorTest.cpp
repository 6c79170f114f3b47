// Type descriptors: COM identity and interfaces, sizes and placement, reset, composite slots.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/LiveGuard.h"
#include "support/SmallStack.h"

using gorix::IgxTypeDescriptor;
using gxrt::TypeRef;
using gxrt::Types;

namespace {

// Drives type descriptors through their COM-style function tables, as a host would, and through
// the TypeRef wrappers. Table-driven cases check kind, size and interfaces; the tests after them
// cover reference counts, the slots of composite types, element placement, and resetting or
// disposing data. The helpers at the top make the calls and record a failing status. Interfaces
// and descriptors obtained from a call carry a reference, so the tests release them or let a
// TypeRef adopt them, and the live counts reveal one that is forgotten.
int32_t kindOf(IgxTypeDescriptor* td) {
    int32_t k = 0;
    EXPECT_EQ(td->lpVtbl->GetKind(td, &k), 0);
    return k;
}

// Gives the address where a datum of this type would start at or after p. For packed types that is
// p itself.
void* alignOf(IgxTypeDescriptor* td, void* p) {
    void* out = nullptr;
    EXPECT_EQ(td->lpVtbl->AlignData(td, p, &out), 0);
    return out;
}

// Asks a descriptor for an interface and returns it, or null when it is not supported. On success
// the caller owns one reference and must release it. The only refusal accepted is kNoInterface.
template <class Iface>
Iface* query(IgxTypeDescriptor* td, const gorix::GXIID& iid) {
    // Starts as a non-null junk value, so the check below proves that a refusal clears the output.
    void* out = reinterpret_cast<void*>(1);
    int32_t hr = td->lpVtbl->QueryInterface(td, &iid, &out);
    if (hr != 0) {
        EXPECT_EQ(hr, gorix::hr::kNoInterface);
        EXPECT_EQ(out, nullptr);
        return nullptr;
    }
    return static_cast<Iface*>(out);
}

struct KindCase {
    std::string name;
    // A factory and not a finished descriptor: the table is built before the tests run, and a
    // descriptor kept in it would live outside the counts each case compares.
    std::function<TypeRef()> make;
    int32_t kind;
    // Bytes of one datum in the packed layout; strings, paths and arrays count as one pointer.
    int32_t size;
    const gorix::GXIID* derived;  // the one derived interface answered, or null
};

// One row for each kind to test. Sizes add up without padding: with 8-byte pointers the cluster of
// I32, String and I8 is 4 + 8 + 1 = 13, and the measure over F64 and I32 is 12. An empty cluster
// has size 0.
std::vector<KindCase> kindCases() {
    const int32_t ptr = sizeof(void*);
    return {
        {"I8", &Types::I8, gorix::kI8, 1, nullptr},
        {"I16", &Types::I16, gorix::kI16, 2, nullptr},
        {"I32", &Types::I32, gorix::kI32, 4, nullptr},
        {"I64", &Types::I64, gorix::kI64, 8, nullptr},
        {"U8", &Types::U8, gorix::kU8, 1, nullptr},
        {"U16", &Types::U16, gorix::kU16, 2, nullptr},
        {"U32", &Types::U32, gorix::kU32, 4, nullptr},
        {"U64", &Types::U64, gorix::kU64, 8, nullptr},
        {"F32", &Types::F32, gorix::kF32, 4, nullptr},
        {"F64", &Types::F64, gorix::kF64, 8, nullptr},
        {"Bool", &Types::Bool, gorix::kBool, 1, nullptr},
        {"String", &Types::String, gorix::kString, ptr, nullptr},
        {"Path", &Types::Path, gorix::kPath, ptr, nullptr},
        {"SubString", &Types::SubString, gorix::kSubString, ptr, nullptr},
        {"Variant", &Types::Variant, gorix::kVariant, ptr, nullptr},
        {"Plain84", [] { return Types::Plain(gorix::kUnconverted84, 4); }, gorix::kUnconverted84, 4, nullptr},
        {"Array", [] { return Types::Array(Types::F64(), 2); }, gorix::kArray, ptr,
         &gorix::IID_IgxArrayTypeDescriptor},
        {"SubArray", [] { return Types::SubArray(Types::I32(), 3); }, gorix::kSubArray, ptr,
         &gorix::IID_IgxArrayTypeDescriptor},
        {"Cluster", [] { return Types::Cluster({Types::I32(), Types::String(), Types::I8()}); },
         gorix::kCluster, 4 + ptr + 1, &gorix::IID_IgxClusterTypeDescriptor},
        {"EmptyCluster", [] { return Types::Cluster({}); }, gorix::kCluster, 0,
         &gorix::IID_IgxClusterTypeDescriptor},
        {"Timestamp", &Types::Timestamp, gorix::kMeasureData, 16, &gorix::IID_IgxMeasureDataTypeDescriptor},
        {"Measure", [] { return Types::Measure(Types::Cluster({Types::F64(), Types::I32()}), 2); },
         gorix::kMeasureData, 12, &gorix::IID_IgxMeasureDataTypeDescriptor},
        {"Refnum", [] { return Types::Refnum(3); }, gorix::kRefNum, 4, &gorix::IID_IgxRefnumTypeDescriptor},
        {"EventDescriptor", [] { return Types::ByKind(gorix::kEventDescriptorKind); }, gorix::kRefNum, 4,
         &gorix::IID_IgxRefnumTypeDescriptor},
    };
}

// GoogleTest finds this by argument lookup and prints the case name in failures in place of the
// struct's raw bytes.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

// Records the live counts before each case and expects the same afterwards, so a reference left
// over from a case fails that case.
class DescriptorKinds : public ::testing::TestWithParam<KindCase> {
protected:
    void SetUp() override { m_before = gxrt::live(); }
    void TearDown() override { EXPECT_EQ(gxrt::live(), m_before); }
    gxrt::Live m_before;
};

}  // namespace

TEST_P(DescriptorKinds, ReportsKindSizeAndExactlyItsInterfaces) {
    const KindCase& c = GetParam();
    TypeRef td = c.make();
    EXPECT_EQ(td.kind(), c.kind);
    EXPECT_EQ(td.dataSize(), c.size);
    // The aligned buffer makes buf + 3 an odd address for certain, so a type that rounded up would
    // visibly move.
    alignas(16) unsigned char buf[32];
    EXPECT_EQ(alignOf(td.get(), buf + 3), buf + 3) << "host data is byte-packed";

    // Taken once td exists, so the references td itself needs are part of the baseline.
    const int64_t refs = gxrt::live().descriptorRefs;
    for (const gorix::GXIID* iid : {&gorix::IID_IUnknown, &gorix::IID_IgxTypeDescriptor}) {
        auto* same = query<IgxTypeDescriptor>(td.get(), *iid);
        ASSERT_EQ(same, td.get());
        EXPECT_EQ(gxrt::live().descriptorRefs, refs + 1) << "QueryInterface hands out a reference";
        same->lpVtbl->Release(same);
    }
    // Tries the four derived interfaces on every kind, so that answering one too many fails as
    // well as missing one.
    for (const gorix::GXIID* iid : {&gorix::IID_IgxArrayTypeDescriptor, &gorix::IID_IgxClusterTypeDescriptor,
                                    &gorix::IID_IgxRefnumTypeDescriptor,
                                    &gorix::IID_IgxMeasureDataTypeDescriptor}) {
        auto* got = query<IgxTypeDescriptor>(td.get(), *iid);
        // Compares addresses, which works because the table and this list point at the same
        // constants. A null derived matches none, so such a kind must refuse all four.
        EXPECT_EQ(got != nullptr, iid == c.derived) << "IID data1 " << std::hex << iid->data1;
        if (got) got->lpVtbl->Release(got);
    }
    void* out = nullptr;
    EXPECT_EQ(td.get()->lpVtbl->QueryInterface(td.get(), nullptr, &out), gorix::hr::kPointer);
    // Back at the baseline: the refused queries took no reference, and the granted ones were
    // released.
    EXPECT_EQ(gxrt::live().descriptorRefs, refs);
}

// Case names become part of the test names, so each must be unique and use only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(AllKinds, DescriptorKinds, ::testing::ValuesIn(kindCases()),
                         [](const auto& info) { return info.param.name; });

class DescriptorTest : public test::LiveGuard {};

TEST_F(DescriptorTest, ReferencesAreCountedAndTheLastReleaseFrees) {
    const int64_t refs = gxrt::live().descriptorRefs;
    TypeRef a = Types::Cluster({Types::I32(), Types::Array(Types::String())});
    const int64_t held = gxrt::live().descriptorRefs - refs;
    // The cluster, its I32, the array and the array's String make four. The bound is a minimum, so
    // descriptors may hold more references internally.
    EXPECT_GE(held, 4) << "the cluster holds its elements";
    {
        // Borrow takes a reference of its own, unlike Adopt, which takes over one the caller
        // already has.
        TypeRef b = TypeRef::Borrow(a.get());
        EXPECT_EQ(gxrt::live().descriptorRefs, refs + held + 1);
        // A move hands the reference over: the count stays and the source becomes empty.
        TypeRef c = std::move(b);
        EXPECT_FALSE(b);
        EXPECT_EQ(gxrt::live().descriptorRefs, refs + held + 1);
    }
    EXPECT_EQ(gxrt::live().descriptorRefs, refs + held);
    // Assigning an empty TypeRef drops the last reference, and the cluster has to let go of its
    // elements with it.
    a = TypeRef();
    EXPECT_EQ(gxrt::live().descriptorRefs, refs);
}

TEST_F(DescriptorTest, ArraySlotsGiveRankFlagAndElement) {
    // Both array kinds answer the same interface. The flag tells them apart, and differing ranks
    // show that the rank is not a fixed value.
    for (bool sub : {false, true}) {
        TypeRef td = sub ? Types::SubArray(Types::U16(), 3) : Types::Array(Types::U16(), 2);
        auto* arr = query<gorix::IgxArrayTypeDescriptor>(td.get(), gorix::IID_IgxArrayTypeDescriptor);
        ASSERT_NE(arr, nullptr);
        int32_t first = -1, isSub = -1, rank = -1;
        ASSERT_EQ(arr->lpVtbl->GetDimensionInfo(arr, &first, &isSub, &rank), 0);
        EXPECT_EQ(isSub != 0, sub);
        EXPECT_EQ(rank, sub ? 3 : 2);
        IgxTypeDescriptor* element = nullptr;
        ASSERT_EQ(arr->lpVtbl->GetElementDescriptor(arr, &element), 0);
        // GetElementDescriptor hands out a reference; Adopt takes it over, so no explicit Release
        // is needed.
        TypeRef owned = TypeRef::Adopt(element);
        EXPECT_EQ(owned.kind(), gorix::kU16);
        // The derived function table holds the common slots in its base member, which expect the
        // plain descriptor type, hence the cast.
        arr->lpVtbl->base.Release(reinterpret_cast<IgxTypeDescriptor*>(arr));
    }
}

TEST_F(DescriptorTest, ClusterElementListIsFreedWithDSDisposePtr) {
    TypeRef td = Types::Cluster({Types::I32(), Types::String(), Types::Timestamp()});
    auto* cl = query<gorix::IgxClusterTypeDescriptor>(td.get(), gorix::IID_IgxClusterTypeDescriptor);
    ASSERT_NE(cl, nullptr);
    // Taken after the query, so the reference held through cl does not disturb the differences
    // checked below.
    const gxrt::Live before = gxrt::live();
    int32_t n = 0;
    IgxTypeDescriptor** list = nullptr;
    ASSERT_EQ(cl->lpVtbl->GetElements(cl, &n, &list), 0);
    ASSERT_EQ(n, 3);
    // The list is one pointer block, and every entry in it carries its own reference. The caller
    // has to give back both.
    EXPECT_EQ(gxrt::live().pointers, before.pointers + 1);
    EXPECT_EQ(gxrt::live().descriptorRefs, before.descriptorRefs + 3);
    const int32_t kinds[] = {gorix::kI32, gorix::kString, gorix::kMeasureData};
    for (int32_t i = 0; i < n; ++i) {
        EXPECT_EQ(kindOf(list[i]), kinds[i]);
        // Elements are released while the list can still be read; disposing the list does not
        // release them.
        list[i]->lpVtbl->Release(list[i]);
    }
    EXPECT_EQ(gxrt::DSDisposePtr(list), 0);
    EXPECT_EQ(gxrt::live(), before);
    cl->lpVtbl->base.Release(reinterpret_cast<IgxTypeDescriptor*>(cl));
}

TEST_F(DescriptorTest, MeasureSlotsGiveKindAndUnderlyingCluster) {
    TypeRef td = Types::Timestamp();
    auto* m = query<gorix::IgxMeasureDataTypeDescriptor>(td.get(), gorix::IID_IgxMeasureDataTypeDescriptor);
    ASSERT_NE(m, nullptr);
    int32_t kind = 0;
    ASSERT_EQ(m->lpVtbl->GetMeasureKind(m, &kind), 0);
    EXPECT_EQ(kind, gorix::kTimestamp);
    IgxTypeDescriptor* under = nullptr;
    ASSERT_EQ(m->lpVtbl->GetUnderlyingType(m, &under), 0);
    TypeRef u = TypeRef::Adopt(under);
    EXPECT_EQ(u.kind(), gorix::kCluster);
    // The underlying cluster covers the same 16 bytes as the timestamp, since a measure adds
    // nothing to the data.
    EXPECT_EQ(u.dataSize(), 16);
    m->lpVtbl->base.Release(reinterpret_cast<IgxTypeDescriptor*>(m));
}

TEST_F(DescriptorTest, EventDescriptorIsAManagedObjectRefnum) {
    IgxTypeDescriptor* td = nullptr;
    ASSERT_EQ(gxrt::GetGXTypeDescriptorByKind(gorix::kEventDescriptorKind, &td), 0);
    TypeRef ev = TypeRef::Adopt(td);
    EXPECT_EQ(ev.kind(), gorix::kRefNum);
    auto* rn = query<gorix::IgxRefnumTypeDescriptor>(ev.get(), gorix::IID_IgxRefnumTypeDescriptor);
    ASSERT_NE(rn, nullptr);
    int32_t refKind = 0;
    EXPECT_EQ(rn->lpVtbl->GetRefnumKind(rn, &refKind), 0);
    // The event descriptor kind is no kind of its own in the result: it comes back as a refnum,
    // and this code says which sort.
    EXPECT_EQ(refKind, gorix::kDNRefnum);
    rn->lpVtbl->base.Release(reinterpret_cast<IgxTypeDescriptor*>(rn));
    // Kinds that need more than a code have no descriptor by kind alone.
    for (int32_t kind : {int32_t(gorix::kArray), int32_t(gorix::kCluster), int32_t(0x7777)}) {
        // The junk start value shows that a failed call sets the output to null.
        td = reinterpret_cast<IgxTypeDescriptor*>(1);
        EXPECT_LT(gxrt::GetGXTypeDescriptorByKind(kind, &td), 0);
        EXPECT_EQ(td, nullptr);
    }
}

TEST_F(DescriptorTest, AlignedClusterPlacesElementsLikeAStruct) {
    // Serves as the yardstick, since the compiler pads it by the platform's rules. With 8-byte
    // pointers and doubles the offsets are 0, 8, 16, 24 and 32, and the size is 40 with the
    // padding at the end.
    struct Native {
        int8_t a;
        double b;
        int16_t c;
        void* s;
        int8_t d;
    };
    TypeRef td = Types::Cluster({Types::I8(), Types::F64(), Types::I16(), Types::String(), Types::I8()},
                                gxrt::Layout::Aligned);
    EXPECT_EQ(td.dataSize(), int32_t(sizeof(Native)));
    auto* cl = query<gorix::IgxClusterTypeDescriptor>(td.get(), gorix::IID_IgxClusterTypeDescriptor);
    ASSERT_NE(cl, nullptr);
    int32_t n = 0;
    IgxTypeDescriptor** list = nullptr;
    ASSERT_EQ(cl->lpVtbl->GetElements(cl, &n, &list), 0);
    alignas(16) unsigned char storage[64];
    // Start one byte off an aligned address, as a cluster in a packed block might.
    auto* base = static_cast<unsigned char*>(alignOf(td.get(), storage + 1));
    // The cluster aligns to its strictest element, 8 bytes here, so offset 1 moves up to 8.
    EXPECT_EQ(base, storage + 8);
    const std::size_t offsets[] = {offsetof(Native, a), offsetof(Native, b), offsetof(Native, c),
                                   offsetof(Native, s), offsetof(Native, d)};
    unsigned char* p = base;
    for (int32_t i = 0; i < n; ++i) {
        // Walks as a reader of the data would: align, check, then step over the element. After the
        // int8 p stands at 1 and aligning for the double gives 8; after the int16 it stands at 18
        // and the string starts at 24.
        p = static_cast<unsigned char*>(alignOf(list[i], p));
        EXPECT_EQ(std::size_t(p - base), offsets[i]) << "element " << i;
        int32_t size = 0;
        list[i]->lpVtbl->GetDataSize(list[i], &size);
        p += size;
        list[i]->lpVtbl->Release(list[i]);
    }
    gxrt::DSDisposePtr(list);
    cl->lpVtbl->base.Release(reinterpret_cast<IgxTypeDescriptor*>(cl));
}

TEST_F(DescriptorTest, AlignedClusterPlacesMeasureDataLikeANestedStruct) {
    // A measure is its cluster in place: inside an aligned cluster it takes that cluster's
    // alignment, and the outer size covers every element AlignData places.
    struct Time {
        uint64_t fraction;
        int64_t seconds;
    };
    struct Small {
        int16_t x;
        int8_t y;
    };
    // With 8-byte alignment for the integers, t starts at 8, b at 24, and the size is 32.
    struct WithTime {
        int8_t a;
        Time t;
        int8_t b;
    };
    // Small takes 4 bytes with alignment 2, so m starts at 2, b at 6, and the size is 8.
    struct WithSmall {
        int8_t a;
        Small m;
        int8_t b;
    };
    struct Nested {
        WithTime inner;
        void* s;
    };
    struct Case {
        const char* name;
        std::function<TypeRef()> make;
        std::size_t size;
        std::vector<std::size_t> offsets;
    };
    const Case cases[] = {
        {"timestamp between bytes",
         [] { return Types::Cluster({Types::I8(), Types::Timestamp(), Types::I8()}, gxrt::Layout::Aligned); },
         sizeof(WithTime), {offsetof(WithTime, a), offsetof(WithTime, t), offsetof(WithTime, b)}},
        {"measure between bytes",
         [] {
             // The inner cluster is built with the default packed layout, where it would take 3
             // bytes. Inside the aligned one it must report 4, or the last byte would land at 5
             // and not at 6.
             return Types::Cluster({Types::I8(), Types::Measure(Types::Cluster({Types::I16(), Types::I8()})),
                                    Types::I8()},
                                   gxrt::Layout::Aligned);
         },
         sizeof(WithSmall), {offsetof(WithSmall, a), offsetof(WithSmall, m), offsetof(WithSmall, b)}},
        {"measure of such a cluster, then a string",
         [] {
             return Types::Cluster(
                 {Types::Measure(Types::Cluster({Types::I8(), Types::Timestamp(), Types::I8()})), Types::String()},
                 gxrt::Layout::Aligned);
         },
         sizeof(Nested), {offsetof(Nested, inner), offsetof(Nested, s)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TypeRef td = c.make();
        EXPECT_EQ(td.dataSize(), int32_t(c.size));
        auto* cl = query<gorix::IgxClusterTypeDescriptor>(td.get(), gorix::IID_IgxClusterTypeDescriptor);
        ASSERT_NE(cl, nullptr);
        int32_t n = 0;
        IgxTypeDescriptor** list = nullptr;
        ASSERT_EQ(cl->lpVtbl->GetElements(cl, &n, &list), 0);
        // The loop below indexes offsets by element, so the counts have to agree before it starts.
        ASSERT_EQ(std::size_t(n), c.offsets.size());
        alignas(16) unsigned char storage[64];
        unsigned char* p = storage;
        for (int32_t i = 0; i < n; ++i) {
            p = static_cast<unsigned char*>(alignOf(list[i], p));
            EXPECT_EQ(std::size_t(p - storage), c.offsets[std::size_t(i)]) << "element " << i;
            int32_t size = 0;
            list[i]->lpVtbl->GetDataSize(list[i], &size);
            p += size;
            list[i]->lpVtbl->Release(list[i]);
        }
        // Less is allowed because of the padding at the end: the bytes of the second case stop at
        // 7 in a cluster of 8.
        EXPECT_LE(std::size_t(p - storage), std::size_t(td.dataSize())) << "the last element ends inside";
        gxrt::DSDisposePtr(list);
        cl->lpVtbl->base.Release(reinterpret_cast<IgxTypeDescriptor*>(cl));
    }
}

TEST_F(DescriptorTest, ResetLeavesValidDataAndFreesWhatItOwned) {
    // A packed cluster {I32, String, Path, Array of String, Refnum, Timestamp}.
    TypeRef td = Types::Cluster({Types::I32(), Types::String(), Types::Path(), Types::Array(Types::String()),
                                 Types::Refnum(), Types::Timestamp()});
    // Taken after td is built, so the comparisons cover only the data and not the descriptors.
    const gxrt::Live before = gxrt::live();
    constexpr std::size_t P = sizeof(void*);
    // Offsets in the packed cluster: I32 at 0, String at 4, Path at 4 + P, Array at 4 + 2P, Refnum
    // at 4 + 3P, Timestamp at 8 + 3P. With 8-byte pointers the whole is 48 bytes.
    unsigned char data[4 + 3 * P + 4 + 16];
    unsigned char* at = data;
    const int32_t i32 = 42;
    std::memcpy(at, &i32, 4);
    gorix::LStrHandle s = gxrt::Memory::NewString("text");
    std::memcpy(at + 4, &s, P);
    gorix::Path_t path = gxrt::Paths::Make("/x");
    std::memcpy(at + 4 + P, &path, P);
    // Room for the size and two string handles. Cleared memory leaves the handles null until they
    // are filled in.
    gorix::GXHandle arr = gxrt::DSNewHClr(4 + 2 * P);
    const int32_t two = 2;
    std::memcpy(*arr, &two, 4);
    for (int i = 0; i < 2; ++i) {
        gorix::LStrHandle e = gxrt::Memory::NewString("e");
        std::memcpy(*arr + 4 + i * P, &e, P);
    }
    std::memcpy(at + 4 + 2 * P, &arr, P);
    const uint32_t cookie = 77;
    std::memcpy(at + 4 + 3 * P, &cookie, 4);
    // Fills the timestamp with a nonzero pattern so that the zeros expected after the reset must
    // have been written.
    std::memset(at + 8 + 3 * P, 0xAB, 16);
    // The text, the array block and its two strings. The path is counted separately.
    ASSERT_EQ(gxrt::live().handles, before.handles + 4);

    ASSERT_EQ(td.get()->lpVtbl->ResetData(td.get(), data), 0);
    unsigned char zero[16] = {};
    EXPECT_EQ(std::memcmp(at, zero, 4), 0);
    gorix::LStrHandle s2;
    gorix::Path_t p2;
    gorix::GXHandle a2;
    std::memcpy(&s2, at + 4, P);
    std::memcpy(&p2, at + 4 + P, P);
    std::memcpy(&a2, at + 4 + 2 * P, P);
    EXPECT_EQ(s2, nullptr);
    EXPECT_EQ(p2, nullptr);
    // Unlike strings and paths, which become null, the array keeps its block, cut down to the size
    // field.
    EXPECT_EQ(a2, arr) << "an array keeps its handle for the writer to resize";
    EXPECT_EQ(gxrt::Memory::HandleSize(a2), 4u);
    EXPECT_EQ(*reinterpret_cast<int32_t*>(*a2), 0) << "an empty array";
    EXPECT_EQ(std::memcmp(at + 4 + 3 * P, zero, 4), 0);
    EXPECT_EQ(std::memcmp(at + 8 + 3 * P, zero, 16), 0);
    // Only the array block is left of the four.
    EXPECT_EQ(gxrt::live().handles, before.handles + 1) << "strings in and out of the array freed";
    EXPECT_EQ(gxrt::live().paths, before.paths);
    // Reset data is still valid data, so disposing it must work and free the remaining array
    // block.
    EXPECT_EQ(Types::DisposeData(td, data), 0);
    EXPECT_EQ(gxrt::live(), before);
}

TEST_F(DescriptorTest, ResetRefusesForeignHandles) {
    int junk = 0;
    // Points at a stack variable, which the memory manager does not know as a block.
    void* foreign = &junk;
    for (auto make : {&Types::String, &Types::Path, &Types::Variant}) {
        TypeRef td = make();
        void* datum = foreign;
        EXPECT_EQ(td.get()->lpVtbl->ResetData(td.get(), &datum), gorix::hr::kInvalidArg);
        // A refusal leaves the datum untouched, so the caller still holds what it passed in.
        EXPECT_EQ(datum, foreign);
    }
    TypeRef arr = Types::Array(Types::I32());
    gorix::GXHandle h = gxrt::DSNewHClr(4);
    const int32_t lie = 1000;  // more elements than the block holds
    // A thousand int32 elements would need 4004 bytes, and the block has 4. ResetData must notice
    // before it touches any element.
    std::memcpy(*h, &lie, 4);
    EXPECT_EQ(arr.get()->lpVtbl->ResetData(arr.get(), &h), gorix::hr::kInvalidArg);
    EXPECT_EQ(arr.get()->lpVtbl->PrepareResize(arr.get(), &foreign, nullptr), gorix::hr::kInvalidArg);
    // The handle itself is genuine, so PrepareResize accepts it even though ResetData refuses the
    // size stored in it.
    EXPECT_EQ(arr.get()->lpVtbl->PrepareResize(arr.get(), &h, nullptr), 0);
    gxrt::DSDisposeHandle(h);
}

TEST_F(DescriptorTest, DisposeJudgesArraySizesByTheirProduct) {
    // A header-only block of rank 3: empty when any size is 0, however large the others; elements of
    // no size fit it at any count.
    struct Case {
        // A plain function pointer; the lambdas below capture nothing and so convert to it.
        TypeRef (*element)();
        int32_t sizes[3];
        int32_t status;
    };
    // The refused rows fail in different ways. A single string already needs bytes past the
    // header; INT32_MAX * INT32_MAX strings of 8 bytes exceed 64 bits, so the product must not
    // wrap into something that fits. A negative size is refused even beside a 0 or with elements
    // of no size. With such elements, even a count near 2^93 is accepted.
    const Case cases[] = {
        {&Types::String, {1 << 30, 0, 0}, 0},
        {&Types::String, {0, INT32_MAX, INT32_MAX}, 0},
        {&Types::String, {INT32_MAX, INT32_MAX, 0}, 0},
        {&Types::String, {INT32_MAX, INT32_MAX, 1}, gorix::hr::kInvalidArg},
        {&Types::String, {1, 1, 1}, gorix::hr::kInvalidArg},
        {&Types::String, {-1, 0, 0}, gorix::hr::kInvalidArg},
        {&Types::String, {0, 0, -1}, gorix::hr::kInvalidArg},
        {[] { return Types::Cluster({}); }, {3, 3, 3}, 0},
        {[] { return Types::Measure(Types::Cluster({Types::Plain(0x85, 0)})); }, {INT32_MAX, INT32_MAX, INT32_MAX}, 0},
        {[] { return Types::Cluster({}); }, {1, -1, 1}, gorix::hr::kInvalidArg},
    };
    for (const Case& c : cases) {
        TypeRef arr = Types::Array(c.element(), 3);
        SCOPED_TRACE(::testing::Message() << "case " << (&c - cases) << ": " << c.sizes[0] << " " << c.sizes[1] << " " << c.sizes[2]);
        // Twelve bytes: three sizes and no room for elements.
        gorix::GXHandle h = gxrt::DSNewHClr(sizeof c.sizes);
        std::memcpy(*h, c.sizes, sizeof c.sizes);
        // A copy, because a successful dispose sets the datum to null. After a refusal the block
        // still belongs to the test, which frees it through h.
        gorix::GXHandle datum = h;
        EXPECT_EQ(Types::DisposeData(arr, &datum), c.status);
        if (c.status == 0)
            EXPECT_EQ(datum, nullptr);
        else
            gxrt::DSDisposeHandle(h);
    }
}

TEST_F(DescriptorTest, BuildersRefuseNestingPastTheBoundAndWalkTheDeepestOnASmallStack) {
    // Arrays and clusters in turn around a string, each level holding one element, with its datum:
    // an array level is a handle to a block of one element, a cluster level the same bytes in place.
    TypeRef td = Types::String();
    gorix::LStrHandle text = gxrt::Memory::NewString("x");
    std::vector<uint8_t> datum(sizeof text);
    std::memcpy(datum.data(), &text, sizeof text);
    // The string is level 1, so even levels are arrays and odd ones clusters. The loop stops
    // exactly at the bound, which must still be allowed.
    for (int level = 2; level <= Types::kMaxNesting; ++level) {
        if (level % 2) {
            // The datum stays as it is, since a cluster of one element has the same bytes as that
            // element.
            td = Types::Cluster({td});
            continue;
        }
        td = Types::Array(td);
        const int32_t one = 1;
        // The size field plus the datum so far, which is one handle: 4 + 8 = 12 bytes with 8-byte
        // pointers.
        gorix::GXHandle h = gxrt::DSNewHClr(static_cast<uint32_t>(4 + datum.size()));
        std::memcpy(*h, &one, 4);
        std::memcpy(*h + 4, datum.data(), datum.size());
        // The new block now owns the previous handle, and the datum becomes the handle to that
        // block.
        datum.assign(sizeof h, 0);
        std::memcpy(datum.data(), &h, sizeof h);
    }
    const std::string refused = "gxrt: descriptors nested deeper than 256 levels";
    // Refused builds must restore these counts, including descriptors made on the way, such as the
    // I32 in the second builder.
    const gxrt::Live before = gxrt::live();
    // Each builder adds one level to a td already at the bound. In the last one the inner cluster
    // exceeds it, so the refusal comes before Measure is called.
    for (const auto& build : std::vector<std::function<TypeRef()>>{
             [&] { return Types::Array(td); },
             [&] { return Types::Cluster({Types::I32(), td}); },
             [&] { return Types::Cluster({td}, gxrt::Layout::Aligned); },
             [&] { return Types::Measure(Types::Cluster({td})); },
         }) {
        try {
            build();
            ADD_FAILURE() << "built past the bound";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), refused);
        }
        EXPECT_EQ(gxrt::live(), before);
    }
    // Disposing the data and releasing the descriptors recurse once a level.
    int32_t status = -1;
    test::runOnStack(test::kSmallStack, [&] {
        status = Types::DisposeData(td, datum.data());
        // Dropped here on purpose: left to the end of the test, the deep release would run on the
        // ordinary stack and prove nothing about the small one.
        td = TypeRef();
    });
    // Checked back on the normal stack; the start value of -1 fails if the function never ran.
    EXPECT_EQ(status, 0);
}

// An array needs at least one dimension, a measure needs a cluster beneath it, and an array cannot
// be built from its kind alone because its element and rank are missing. A null descriptor is
// answered with false and not with an exception.
TEST_F(DescriptorTest, BuildersRefuseWhatTheyCannotDescribe) {
    EXPECT_THROW(Types::Array(Types::I32(), 0), std::invalid_argument);
    EXPECT_THROW(Types::Measure(Types::I32()), std::invalid_argument);
    EXPECT_THROW(Types::ByKind(gorix::kArray), std::invalid_argument);
    EXPECT_FALSE(Types::IsGxrt(nullptr));
}
