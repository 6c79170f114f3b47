// Descriptors whose GetDataSize is smaller than their kind's datum, alone and as elements of clusters,
// arrays and measure data at any depth: refused with 1173 in both directions before a byte of the
// host's block is read or written (the blocks are exactly the descriptor's size, so the sanitizers see
// any access past them).
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "convert/ConversionTest.h"
#include "convert/HostileDescriptor.h"

namespace {

using test::runtime;
using gxrt::Types;

constexpr int32_t kPointer = static_cast<int32_t>(sizeof(void*));

/// A heap block of exactly the bytes a descriptor gives, filled with a pattern.
class ExactBlock {
public:
    explicit ExactBlock(size_t size) : m_size(size), m_bytes(new uint8_t[size]) { std::memset(m_bytes.get(), 0xAB, size); }
    void* data() noexcept { return m_bytes.get(); }
    bool untouched() const {
        for (size_t i = 0; i < m_size; ++i)
            if (m_bytes[i] != 0xAB)
                return false;
        return true;
    }

private:
    size_t m_size;
    std::unique_ptr<uint8_t[]> m_bytes;
};

class Undersized : public test::Conversion {
protected:
    static gxhost::Id arrayOf(const std::string& type, const std::string& items) {
        return id(runtime().callStatic("Arrays", "Fixtures.Arrays", "Of", {type, items}));
    }
    /// "1173 MESSAGE" of a refusal, else what failure() reports.
    static std::string refusal(const std::function<void()>& body) {
        try {
            body();
        } catch (const gxhost::Error& e) {
            if (e.code() == 1173)
                return "1173 " + e.message();
        }
        return failure(body);
    }
    static std::string refused(const std::string& kind, int32_t size, const std::string& need) {
        return "1173 Invalid host data: a descriptor of kind " + kind + " gives " + std::to_string(size) +
               (size == 1 ? " byte" : " bytes") + " per datum where " + need;
    }
};

TEST_F(Undersized, EveryKindBelowItsDatumIsRefusedBothWays) {
    struct Kind {
        int32_t code;
        const char* name;
        int32_t need;
        bool read;  // a variant location is never read
    };
    const Kind kinds[] = {
        {gorix::kI8, "I8 (0x01)", 1, true},        {gorix::kI16, "I16 (0x02)", 2, true},
        {gorix::kI32, "I32 (0x03)", 4, true},      {gorix::kI64, "I64 (0x04)", 8, true},
        {gorix::kU8, "U8 (0x05)", 1, true},        {gorix::kU16, "U16 (0x06)", 2, true},
        {gorix::kU32, "U32 (0x07)", 4, true},      {gorix::kU64, "U64 (0x08)", 8, true},
        {gorix::kF32, "F32 (0x09)", 4, true},      {gorix::kF64, "F64 (0x0A)", 8, true},
        {gorix::kBool, "Bool (0x21)", 1, true},    {gorix::kString, "String (0x30)", kPointer, true},
        {gorix::kPath, "Path (0x32)", kPointer, true}, {gorix::kSubString, "SubString (0x3F)", kPointer, true},
        {gorix::kArray, "Array (0x40)", kPointer, true}, {gorix::kSubArray, "SubArray (0x4F)", kPointer, true},
        {gorix::kVariant, "Variant (0x53)", kPointer, false}, {gorix::kRefNum, "RefNum (0x70)", 4, true},
    };
    for (const Kind& k : kinds) {
        for (int32_t size = 0; size < k.need; ++size) {
            SCOPED_TRACE(std::string(k.name) + " of " + std::to_string(size));
            gxrt::TypeRef td = Types::Plain(k.code, size);
            ExactBlock block(static_cast<size_t>(size));
            const std::string expected = refused(k.name, size, "the kind needs " + std::to_string(k.need));
            if (k.read) {
                EXPECT_EQ(refusal([&] { read(block.data(), td); }), expected);
            }
            EXPECT_EQ(refusal([&] { write(value("System.Int32", "1"), block.data(), td); }), expected);
            EXPECT_TRUE(block.untouched());
        }
    }
    // At its size each kind converts: an integer, and a null string handle as the empty string.
    int32_t number = 7;
    EXPECT_EQ(read(&number, Types::Plain(gorix::kI32, 4)), "System.Int32:7");
    void* handle = nullptr;
    EXPECT_EQ(read(&handle, Types::Plain(gorix::kString, kPointer)), "System.String:");
}

TEST_F(Undersized, ElementsOfClustersArraysAndMeasuresAtAnyDepth) {
    gxrt::TypeRef i64of4 = Types::Plain(gorix::kI64, 4);
    gxrt::TypeRef stringOf1 = Types::Plain(gorix::kString, 1);
    gxrt::TypeRef f64of7 = Types::Plain(gorix::kF64, 7);
    const std::string i64 = refused("I64 (0x04)", 4, "the kind needs 8");
    const std::string string = refused("String (0x30)", 1, "the kind needs " + std::to_string(kPointer));
    const std::string f64 = refused("F64 (0x0A)", 7, "the kind needs 8");
    struct Case {
        const char* what;
        gxrt::TypeRef td;
        std::string expected;
        bool resetFirst;  // the host's own ResetData of the whole datum runs before the refusal
    };
    const Case cases[] = {
        {"cluster", Types::Cluster({Types::I32(), i64of4}), i64, true},
        {"cluster in a cluster", Types::Cluster({Types::Cluster({Types::I8(), stringOf1})}), string, true},
        {"measure over a cluster", Types::Measure(Types::Cluster({Types::I32(), f64of7})), f64, true},
        {"timestamp of one byte", Types::Measure(Types::Cluster({Types::U8()}), gorix::kTimestamp),
         refused("MeasureData (0x54)", 1, "a timestamp needs 16"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto size = static_cast<size_t>(c.td.dataSize());
        ExactBlock block(size), reset(size);
        if (c.resetFirst)
            c.td.get()->lpVtbl->ResetData(c.td.get(), reset.data());
        EXPECT_EQ(refusal([&] { read(block.data(), c.td); }), c.expected);
        EXPECT_TRUE(block.untouched());
        const gxhost::Id nested = id(runtime().callStatic("Arrays", "Fixtures.Arrays", "Nest", {2, std::string("x")}));
        EXPECT_EQ(refusal([&] { write(nested, block.data(), c.td); }), c.expected);
        EXPECT_EQ(std::memcmp(block.data(), reset.data(), size), 0) << "only ResetData wrote";
    }

    // Arrays of two elements and a sub-array view of two: refused before an element is read, and before
    // the handle is resized for the elements of a write.
    struct ArrayCase {
        const char* what;
        gxrt::TypeRef element;
        std::vector<int32_t> sizes;
        std::string expected;
    };
    const ArrayCase arrays[] = {
        {"array", Types::Plain(gorix::kI64, 4), {2}, i64},
        {"array of clusters", Types::Cluster({Types::I16(), stringOf1}), {2}, string},
        {"two-dimensional array", Types::Plain(gorix::kF64, 7), {1, 2}, f64},
    };
    for (const ArrayCase& c : arrays) {
        SCOPED_TRACE(c.what);
        gxrt::TypeRef td = Types::Array(c.element, static_cast<int32_t>(c.sizes.size()));
        gorix::GXHandle handle = gxrt::Arrays::New(c.element, c.sizes);
        EXPECT_EQ(refusal([&] { read(&handle, td); }), c.expected);
        EXPECT_EQ(refusal([&] { write(arrayOf("System.Object", "1,2,3"), &handle, td); }), c.expected);
        // Only the host's own ResetData emptied it: no block of three elements was made.
        EXPECT_EQ(gxrt::Memory::HandleSize(handle), 4 * c.sizes.size());
        EXPECT_EQ(Types::DisposeData(td, &handle), 0);
    }
    gxrt::TypeRef view = Types::SubArray(f64of7);
    uint8_t elements[14] = {};
    gorix::SubArray record{elements, {{2, 7}}};
    gorix::SubArray* location = &record;
    EXPECT_EQ(refusal([&] { read(&location, view); }), f64);
}

TEST_F(Undersized, ContainersSmallerThanTheirContents) {
    // A cluster whose elements do not fit it, and measure data smaller than its cluster: refused with
    // what the elements need, before the first element is read or written.
    gxrt::TypeRef pair = Types::Cluster({Types::I32(), Types::I32()});
    test::HostileDescriptor cluster(pair);
    cluster.dataSize = 6;
    gxrt::TypeRef overPair = Types::Measure(pair);
    test::HostileDescriptor measure(overPair);
    measure.dataSize = 5;
    gxrt::TypeRef one = Types::Cluster({Types::I64()});
    test::HostileDescriptor single(one);
    single.dataSize = 7;
    struct Case {
        test::HostileDescriptor& td;
        int32_t size;
        std::string expected;
    };
    const Case cases[] = {
        {cluster, 6, refused("Cluster (0x50)", 6, "its 2 elements need 8")},
        {single, 7, refused("Cluster (0x50)", 7, "its element needs 8")},
        {measure, 5, refused("MeasureData (0x54)", 5, "its cluster needs 8")},
    };
    for (const Case& c : cases) {
        ExactBlock block(static_cast<size_t>(c.size));
        EXPECT_EQ(refusal([&] { agent().freeInstance(agent().convertToDNType(block.data(), c.td.get())); }), c.expected);
        EXPECT_TRUE(block.untouched());
        // The write: the host's own ResetData (which here knows the elements' 8 bytes) comes first.
        ExactBlock room(8);
        EXPECT_EQ(refusal([&] {
                      gxhost::Id v = arrayOf("System.Object", "1,2");
                      agent().convertToGXType(v, room.data(), c.td.get(), true);
                  }),
                  c.expected);
        EXPECT_EQ(c.td.refs(), 1);
    }
}

}  // namespace
