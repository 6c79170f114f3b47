// Host clusters and object arrays both ways through the agent: element positions in packed and aligned
// layouts, nested clusters, measure data over a cluster, arrays of clusters, and hostile or failing hosts.
#include <cstring>
#include <string>
#include <vector>
#include "convert/ConversionTest.h"
#include "convert/HostileDescriptor.h"

namespace {

using test::runtime;
using gxrt::FaultPoint;
using gxrt::Layout;
using gxrt::Types;

// Offsets count from the start of the storage, so for a ClusterDatum they include its leading
// byte. memcpy is needed because most of these positions are misaligned for their type; the caller
// must keep the value within the vector.
template <typename T>
void put(std::vector<uint8_t>& data, size_t at, T value) {
    std::memcpy(data.data() + at, &value, sizeof value);
}
// The same unaligned access for reading. A handle read this way still belongs to the datum and
// must not be disposed by the test.
template <typename T>
T get(const std::vector<uint8_t>& data, size_t at) {
    T value;
    std::memcpy(&value, data.data() + at, sizeof value);
    return value;
}

/// Datum storage for a cluster in place; whatever its elements own is disposed at the end.
class ClusterDatum {
public:
    /// offset 1 puts the datum at an odd address; 0 keeps the storage's own alignment.
    explicit ClusterDatum(gxrt::TypeArg td, size_t offset = 1)
        : m_td(gxrt::TypeRef::Borrow(td.td)), m_offset(offset), m_bytes(static_cast<size_t>(m_td.dataSize()) + offset, 0) {}
    // A copy would share the handles stored in the bytes, and both destructors would dispose them.
    ClusterDatum(const ClusterDatum&) = delete;
    ClusterDatum& operator=(const ClusterDatum&) = delete;
    // Disposal must also succeed for a datum that was never written or only partly written: the
    // storage starts zeroed, so handles not yet set are null.
    ~ClusterDatum() { EXPECT_GE(Types::DisposeData(m_td, data()), 0); }
    void* data() noexcept { return m_bytes.data() + m_offset; }
    std::vector<uint8_t>& bytes() noexcept { return m_bytes; }

private:
    // Must stay declared before m_bytes, whose length is computed from this descriptor's data
    // size.
    gxrt::TypeRef m_td;
    size_t m_offset;
    std::vector<uint8_t> m_bytes;
};

class Clusters : public test::Conversion {
protected:
    static gxhost::Object arrays(const std::string& method, const std::vector<gxhost::Arg>& args) {
        return runtime().callStatic("Arrays", "Fixtures.Arrays", method, args);
    }
    static gxhost::Id of(const std::string& type, const std::string& items) {
        return id(arrays("Of", {type, items}));
    }
    /// The identifier of the datum's value; the caller frees or writes it.
    static gxhost::Id convert(void* data, gorix::IgxTypeDescriptor* td) { return agent().convertToDNType(data, td); }
    // Describes the value and then frees its identifier, so a value can be passed here only once
    // and not used afterwards.
    static std::string shape(gxhost::Id value) {
        std::string text = arrays("Describe", {runtime().target(value)}).asString();
        agent().freeInstance(value);
        return text;
    }
    static std::string readCluster(void* data, gorix::IgxTypeDescriptor* td) { return shape(convert(data, td)); }
    // Passes true as the last argument and leaves the identifier alone afterwards, as the array
    // tests do. ArraysOfClustersBothWays calls the agent directly with false because it still
    // needs its value.
    static void writeCluster(gxhost::Id value, void* data, gorix::IgxTypeDescriptor* td) {
        agent().convertToGXType(value, data, td, true);
    }
};

TEST_F(Clusters, ElementsInPackedAndAlignedLayoutsBothWays) {
    const std::string expected = "System.Object[3]{System.Int32:7, System.String:ab, System.Double:0.5}";
    gxrt::TypeRef packed = Types::Cluster({Types::I32(), Types::String(), Types::F64()});
    ClusterDatum source(packed);
    // The packed elements sit at 0, 4 and 4 plus the size of a pointer, each moved by 1 for the
    // odd start. The new string handle becomes the datum's own and is disposed with it.
    put<int32_t>(source.bytes(), 1, 7);
    put(source.bytes(), 1 + 4, gxrt::Memory::NewString("ab"));
    put(source.bytes(), 1 + 4 + sizeof(void*), 0.5);
    EXPECT_EQ(readCluster(source.data(), packed.get()), expected);

    // Aligned: the string handle and the double move to their natural offsets.
    gxrt::TypeRef aligned = Types::Cluster({Types::I32(), Types::String(), Types::F64()}, Layout::Aligned);
    ClusterDatum target(aligned, 0);
    writeCluster(convert(source.data(), packed.get()), target.data(), aligned.get());
    // With 8-byte pointers the aligned positions are 0, 8 and 16, against 0, 4 and 12 when packed,
    // so copying the source bytes could not produce this datum.
    EXPECT_EQ(get<int32_t>(target.bytes(), 0), 7);
    EXPECT_EQ(gxrt::Memory::ReadString(get<gorix::LStrHandle>(target.bytes(), sizeof(void*))), "ab");
    EXPECT_EQ(get<double>(target.bytes(), 2 * sizeof(void*)), 0.5);
    EXPECT_EQ(readCluster(target.data(), aligned.get()), expected);
}

TEST_F(Clusters, ElementsAreConvertedWithoutHints) {
    gxrt::TypeRef td = Types::Cluster({Types::U16(), Types::F64(), Types::I32()});
    ClusterDatum datum(td);
    // The U16 takes bytes 1 and 2, the double 3 to 10 and the I32 starts at 11. With no hint to
    // ask for a character, 0x41 stays the UInt16 65.
    put<uint16_t>(datum.bytes(), 1, 0x41);
    put(datum.bytes(), 3, 1.0);
    put<int32_t>(datum.bytes(), 11, 2);
    EXPECT_EQ(readCluster(datum.data(), td.get()), "System.Object[3]{System.UInt16:65, System.Double:1, System.Int32:2}");
}

TEST_F(Clusters, ValuesOfAnotherShapeWriteNoElement) {
    gxrt::TypeRef td = Types::Cluster({Types::I32(), Types::I32(), Types::I32()});
    ClusterDatum datum(td);
    struct Case {
        gxhost::Id (*value)();
        std::string failure;
    };
    // Three ways of not matching: too few elements, the right count in a 1 by 3 matrix of the
    // wrong rank, and a value that is no array at all.
    const Case cases[] = {
        {[] { return of("System.Int32", "1,2"); }, "DNError 1173"},
        {[] { return id(arrays("Matrix", {std::string("System.Int32"), 1, 3, std::string("1,2,3")})); }, "DNError 1173"},
        {[] { return value("System.Int32", "1"); }, "System.InvalidCastException"},
    };
    for (const Case& c : cases) {
        // Filling with a nonzero pattern makes the reset visible, since bytes left untouched would
        // still be 0x5A. The pattern is harmless because the elements are plain integers; in a
        // string element it would be taken for a handle. Byte 0 lies before the datum and is
        // skipped.
        for (size_t at = 1; at < datum.bytes().size(); ++at)
            datum.bytes()[at] = 0x5A;
        EXPECT_EQ(failure([&] { writeCluster(c.value(), datum.data(), td.get()); }), c.failure);
        for (size_t at = 1; at < datum.bytes().size(); ++at)
            EXPECT_EQ(datum.bytes()[at], 0) << "byte " << at;  // as ResetData left it
    }
}

TEST_F(Clusters, AnyOneDimensionalArrayAndTheEmptyCluster) {
    gxrt::TypeRef td = Types::Cluster({Types::I32(), Types::I32(), Types::I32()});
    ClusterDatum datum(td);
    writeCluster(of("System.Int32", "1,2,3"), datum.data(), td.get());
    EXPECT_EQ(readCluster(datum.data(), td.get()), "System.Object[3]{System.Int32:1, System.Int32:2, System.Int32:3}");
    // The lower bound of 5 must not leak into the cluster: the elements at 5, 6 and 7 go to
    // positions 0, 1 and 2.
    writeCluster(id(arrays("WithLowerBound", {std::string("System.Int32"), 5, std::string("4,5,6")})), datum.data(),
                 td.get());
    EXPECT_EQ(readCluster(datum.data(), td.get()), "System.Object[3]{System.Int32:4, System.Int32:5, System.Int32:6}");

    gxrt::TypeRef empty = Types::Cluster({});
    // An empty cluster takes no bytes, so its address may be that of any byte, and neither
    // direction may change what is stored there.
    uint8_t guard = 0xAB;
    EXPECT_EQ(readCluster(&guard, empty.get()), "System.Object[0]{}");
    writeCluster(of("System.Object", ""), &guard, empty.get());
    EXPECT_EQ(guard, 0xAB);
}

TEST_F(Clusters, NestedClustersAndMeasureDataOverACluster) {
    gxrt::TypeRef inner = Types::Cluster({Types::String(), Types::F64()});
    gxrt::TypeRef nested = Types::Cluster({Types::I32(), inner});
    gxrt::TypeRef measure = Types::Measure(nested);
    const std::string expected =
        "System.Object[2]{System.Int32:1, System.Object[2]{System.String:x, System.Double:2.5}}";
    // The measure adds no data of its own around the cluster, so both descriptors work on the same
    // bytes. The datum is created and disposed as nested in both rounds.
    for (gorix::IgxTypeDescriptor* td : {nested.get(), measure.get()}) {
        ClusterDatum datum(nested);
        writeCluster(id(arrays("Nested", {})), datum.data(), td);
        EXPECT_EQ(get<int32_t>(datum.bytes(), 1), 1);
        // The inner cluster follows the I32 directly: 1 for the odd start plus 4 puts its string
        // handle at 5.
        EXPECT_EQ(gxrt::Memory::ReadString(get<gorix::LStrHandle>(datum.bytes(), 5)), "x");
        EXPECT_EQ(readCluster(datum.data(), td), expected);
    }
}

TEST_F(Clusters, ArraysOfClustersBothWays) {
    gxrt::TypeRef element = Types::Cluster({Types::I32(), Types::F64()});
    gxrt::TypeRef td = Types::Array(element);
    // Each packed element takes 12 bytes, 4 for the integer and 8 for the double. After the 4-byte
    // size the elements start at 4 and 16, with their doubles at 8 and 20.
    gorix::GXHandle source = gxrt::DSNewHClr(4 + 2 * 12);
    std::vector<uint8_t> block(4 + 2 * 12);
    put<int32_t>(block, 0, 2);
    put<int32_t>(block, 4, -1);
    put(block, 8, 0.25);
    put<int32_t>(block, 16, 3);
    put(block, 20, 1e10);
    std::memcpy(*source, block.data(), block.size());
    gxhost::Id value = convert(&source, td.get());
    gorix::GXHandle target = nullptr;
    // False leaves the identifier usable, so the value can still be described below, where shape
    // frees it.
    agent().convertToGXType(value, &target, td.get(), false);
    EXPECT_EQ(std::memcmp(*target, block.data(), block.size()), 0);
    EXPECT_EQ(shape(value),
              "System.Object[][2]{System.Object[2]{System.Int32:-1, System.Double:0.25}, "
              "System.Object[2]{System.Int32:3, System.Double:10000000000}}");
    // Disposing the bare handles is enough here because integers and doubles own nothing; string
    // elements would need DisposeData.
    gxrt::DSDisposeHandle(source);
    gxrt::DSDisposeHandle(target);
}

TEST_F(Clusters, ArraysOfClustersFailLikeOneCluster) {
    gxrt::TypeRef td = Types::Array(Types::Cluster({Types::I32(), Types::String()}));
    gorix::GXHandle h = nullptr;
    // Elements that are not arrays, or of another count, stop the walk with the cluster's own errors.
    EXPECT_EQ(failure([&] { writeCluster(of("System.Int32", "1,2"), &h, td.get()); }), "System.InvalidCastException");
    // The first inner array has two elements, but the second is empty and cannot fill a cluster of
    // two.
    EXPECT_EQ(failure([&] { writeCluster(id(arrays("Jagged", {})), &h, td.get()); }), "DNError 1173");
    {
        // The read needs the block left in h by the refused writes above: a null handle would read
        // as an empty array without elements to convert.
        gxrt::ScopedFault fault(FaultPoint::GetElements);
        EXPECT_EQ(failure([&] { readCluster(&h, td.get()); }), "System.Runtime.InteropServices.COMException");
        EXPECT_TRUE(fault.fired());
    }
    // Goes through the descriptor so that any string written before a failure is disposed along
    // with the block.
    EXPECT_GE(Types::DisposeData(td, &h), 0);
}

TEST_F(Clusters, AnElementThatFailsStopsWithEarlierElementsWritten) {
    gxrt::TypeRef td = Types::Cluster({Types::I32(), Types::I32(), Types::I32()});
    ClusterDatum datum(td);
    EXPECT_EQ(failure([&] { writeCluster(of("System.Object", "1,s:x,3"), datum.data(), td.get()); }),
              "System.FormatException");
    // The integers lie at 1, 5 and 9. The first was written before "x" failed at the second, and
    // the third is still 0 because the walk stopped there.
    EXPECT_EQ(get<int32_t>(datum.bytes(), 1), 1);
    EXPECT_EQ(get<int32_t>(datum.bytes(), 9), 0);
}

TEST_F(Clusters, DescriptorFailuresRaiseAndReleaseTheListAndItsElements) {
    gxrt::TypeRef td = Types::Cluster({Types::String(), Types::I32()});
    ClusterDatum datum(td);
    for (FaultPoint point : {FaultPoint::QueryInterface, FaultPoint::GetElements, FaultPoint::AlignData,
                             FaultPoint::GetDataSize}) {
        // AlignData and GetDataSize fail on their second call, so the error arrives after one such
        // call has already succeeded.
        const int nth = point == FaultPoint::AlignData || point == FaultPoint::GetDataSize ? 2 : 1;
        {
            gxrt::ScopedFault fault(point, nth);
            EXPECT_EQ(failure([&] { readCluster(datum.data(), td.get()); }),
                      "System.Runtime.InteropServices.COMException")
                << gxrt::Faults::NameOf(point);
            EXPECT_TRUE(fault.fired());
        }
        // Lives until the end of the iteration, so the next point is armed only after this fault
        // is gone.
        gxrt::ScopedFault fault(point, nth);
        EXPECT_EQ(failure([&] { writeCluster(of("System.Object", "s:a,1"), datum.data(), td.get()); }),
                  "System.Runtime.InteropServices.COMException")
            << gxrt::Faults::NameOf(point);
        EXPECT_TRUE(fault.fired());
    }
}

TEST_F(Clusters, HostileDescriptors) {
    gxrt::TypeRef td = Types::Cluster({Types::I32(), Types::I32()});
    ClusterDatum datum(td);
    struct Case {
        const char* what;
        void (*lie)(test::HostileDescriptor&);
    };
    // With a size of 6 the first integer fits in bytes 0 to 3, but the second needs bytes 4 to 7
    // and runs past the end. Each lie is told about an otherwise valid descriptor, so only the
    // changed answer can cause the refusal.
    const Case cases[] = {
        {"negative element count", [](test::HostileDescriptor& d) { d.list = test::HostileDescriptor::List::NegativeCount; }},
        {"null element list", [](test::HostileDescriptor& d) { d.list = test::HostileDescriptor::List::NullList; }},
        {"negative cluster size", [](test::HostileDescriptor& d) { d.dataSize = -1; }},
        {"elements past the cluster", [](test::HostileDescriptor& d) { d.dataSize = 6; }},
    };
    for (const Case& c : cases) {
        test::HostileDescriptor hostile(td);
        c.lie(hostile);
        EXPECT_EQ(failure([&] { readCluster(datum.data(), hostile.get()); }), "DNError 1173") << c.what;
        EXPECT_EQ(failure([&] { writeCluster(of("System.Int32", "1,2"), datum.data(), hostile.get()); }),
                  "DNError 1173")
            << c.what;
        EXPECT_EQ(hostile.refs(), 1) << c.what;
        // Checked besides the reference count because an element list is memory that must be given
        // back even when the conversion is refused after receiving it.
        EXPECT_EQ(gxrt::live().pointers, 0) << c.what;
    }
}

}  // namespace
