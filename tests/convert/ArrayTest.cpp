// Host arrays and managed arrays both ways through the agent: block copies and element walks, any rank,
// sub-array views with strides, arrays of arrays, lower bounds, resizing, and hostile or failing hosts.
#include <cstring>
#include <string>
#include <vector>
#include "convert/ConversionTest.h"
#include "convert/HostileDescriptor.h"

namespace {

using test::runtime;
using gxrt::FaultPoint;
using gxrt::Types;

// Copies the values' in-memory representation, so the result has the machine's byte order and no
// padding between elements: two int32_t values give 8 bytes. The expected hex blocks in these
// tests are little-endian.
template <typename T>
std::vector<uint8_t> bytesOf(std::initializer_list<T> values) {
    std::vector<uint8_t> bytes(sizeof(T) * values.size());
    std::memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
}

using test::hex;

/// The whole block of a handle as hex.
std::string blockOf(gorix::GXHandle h) {
    // The handle is dereferenced only when HandleSize yields a size, so a null handle that a test
    // did not expect shows up as a text mismatch instead of a crash.
    auto size = gxrt::Memory::HandleSize(h);
    return size ? hex(*h, *size) : "no handle";
}

/// An array handle laid out byte by byte; disposed (elements included) at the end.
class HostArray {
public:
    // The block is one 4-byte size per dimension followed directly by the elements, with no
    // alignment gap even before doubles or handles. Sizes are not checked against the element
    // bytes, which lets a test announce {2, -1} or 2^30 elements over a block that holds only its
    // header.
    HostArray(gxrt::TypeArg td, const std::vector<int32_t>& sizes, const std::vector<uint8_t>& elements)
        : m_td(gxrt::TypeRef::Borrow(td.td)) {
        const size_t header = 4 * sizes.size();
        m_handle = gxrt::DSNewHClr(static_cast<uint32_t>(header + elements.size()));
        std::memcpy(*m_handle, sizes.data(), header);
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // a length of zero.
        if (!elements.empty())
            std::memcpy(*m_handle + header, elements.data(), elements.size());
    }
    // A copy would hold the same handle, and both destructors would dispose it.
    HostArray(const HostArray&) = delete;
    HostArray& operator=(const HostArray&) = delete;
    ~HostArray() {
        // Sizes that do not fit their block are not gxrt's to walk: the bare handle goes.
        if (m_handle && Types::DisposeData(m_td, &m_handle) < 0)
            gxrt::DSDisposeHandle(m_handle);
    }
    // Returns the address of the handle, not the handle itself: the datum of an array type is the
    // location that holds the handle, and that is what convertToDNType and DisposeData are given.
    void* data() noexcept { return &m_handle; }
    gorix::GXHandle handle() const noexcept { return m_handle; }

private:
    // Kept because the destructor needs the element type: string or inner array elements are
    // handles of their own that must go together with the outer block.
    gxrt::TypeRef m_td;
    gorix::GXHandle m_handle = nullptr;
};

/// A location for an array handle the library writes; disposed with its descriptor at the end.
struct Written {
    explicit Written(gxrt::TypeArg td) : td(gxrt::TypeRef::Borrow(td.td)) {}
    // Also runs for tests whose write was refused and left the handle null, so disposing a null
    // array handle has to succeed. The descriptor used is the one given at construction, even
    // where a test converted through a different one.
    ~Written() { EXPECT_GE(Types::DisposeData(td, &handle), 0); }
    gxrt::TypeRef td;
    gorix::GXHandle handle = nullptr;
};

// Managed values are made and described by the static methods of Fixtures.Arrays, so every
// expectation is a piece of text giving type, shape and elements. Reading goes from datum to
// identifier to description; writing goes from identifier to datum, whose block is then compared
// as hex.
class Arrays : public test::Conversion {
protected:
    static gxhost::Object arrays(const std::string& method, const std::vector<gxhost::Arg>& args) {
        return runtime().callStatic("Arrays", "Fixtures.Arrays", method, args);
    }
    /// A new identifier for Fixtures.Arrays.Of(type, items).
    static gxhost::Id of(const std::string& type, const std::string& items) {
        return id(arrays("Of", {type, items}));
    }
    /// The datum read through ConvertToDNType, described with its shape; the identifier is freed.
    static std::string readArray(void* data, gorix::IgxTypeDescriptor* td, const gxhost::Text& hint = std::nullopt) {
        // An identifier of 0 stands for a null value and has no target to describe.
        gxhost::Id value = agent().convertToDNType(data, td, hint);
        if (value == 0)
            return "null";
        // The description has to be taken before the identifier is freed, since the target is
        // looked up through it.
        std::string text = arrays("Describe", {runtime().target(value)}).asString();
        agent().freeInstance(value);
        return text;
    }
    // Callers pass a fresh identifier with true as the last argument and do not free it
    // afterwards. A test that needs its value after the write has to pass false and free it
    // itself.
    static void writeArray(gxhost::Id value, void* data, gorix::IgxTypeDescriptor* td) {
        agent().convertToGXType(value, data, td, true);
    }
};

// Reads a block of 8 header bytes and 24 element bytes, then writes an equal matrix into a null
// handle. Comparing whole blocks checks the sizes, the element order and the total length at once.
TEST_F(Arrays, TwoByThreeBlockReadsRowMajorAndWritesBackTheSameBlock) {
    gxrt::TypeRef td = Types::Array(Types::I32(), 2);
    HostArray host(td, {2, 3}, bytesOf<int32_t>({1, 2, 3, 4, 5, 6}));
    const std::string block = blockOf(host.handle());
    EXPECT_EQ(block,
              "02 00 00 00 03 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 05 00 00 00 06 00 00 00");
    EXPECT_EQ(readArray(host.data(), td.get()), "System.Int32[2,3]{1, 2, 3, 4, 5, 6}");

    Written out(td);
    writeArray(id(arrays("Matrix", {std::string("System.Int32"), 2, 3, std::string("1,2,3,4,5,6")})), &out.handle,
               td.get());
    EXPECT_EQ(blockOf(out.handle), block);
}

// The hint selects the managed element type and its absence leaves the choice to the host type:
// the same U16 bytes 0x41, 0x42, 0x43 read as 65, 66, 67 without a hint and as A, B, C with
// System.Char[].
TEST_F(Arrays, OneDimensionalReadsByElementKindAndHint) {
    struct Case {
        gxrt::TypeRef (*element)();
        std::vector<uint8_t> bytes;  // three elements
        gxhost::Text hint;
        std::string expected;
    };
    // Only a Boolean byte of 1 reads as True here, so 2 gives False. F32 elements under an Int32
    // hint are refused with an ArgumentException, whereas I32 to Double and I16 to Int64 are
    // converted value by value.
    const Case cases[] = {
        {Types::I32, bytesOf<int32_t>({1, -2, 3}), {}, "System.Int32[3]{1, -2, 3}"},
        {Types::I32, bytesOf<int32_t>({1, -2, 3}), "System.Int32[]", "System.Int32[3]{1, -2, 3}"},
        {Types::I32, bytesOf<int32_t>({1, 2, 3}), "Fixtures.Colour[], Conversion", "Fixtures.Colour[3]{Red, Green, Blue}"},
        {Types::U16, bytesOf<uint16_t>({0x41, 0x42, 0x43}), "System.Char[]", "System.Char[3]{A, B, C}"},
        {Types::U16, bytesOf<uint16_t>({0x41, 0x42, 0x43}), {}, "System.UInt16[3]{65, 66, 67}"},
        {Types::F64, bytesOf<double>({0.5, -1, 1e300}), {}, "System.Double[3]{0.5, -1, 1E+300}"},
        {Types::F64, bytesOf<double>({0.1, 2, 3}), "System.Decimal[]", "System.Decimal[3]{0.1, 2, 3}"},
        {Types::I8, bytesOf<int8_t>({-1, 0, 1}), {}, "System.SByte[3]{-1, 0, 1}"},
        {Types::U64, bytesOf<uint64_t>({1, 2, ~0ull}), {}, "System.UInt64[3]{1, 2, 18446744073709551615}"},
        {Types::Bool, bytesOf<uint8_t>({1, 0, 2}), {}, "System.Boolean[3]{True, False, False}"},
        // Another managed width or kind than the host's elements: element by element, never the bytes.
        {Types::I32, bytesOf<int32_t>({1, 2, 3}), "System.Double[]", "System.Double[3]{1, 2, 3}"},
        {Types::I16, bytesOf<int16_t>({-1, 2, 3}), "System.Int64[]", "System.Int64[3]{-1, 2, 3}"},
        {Types::F32, bytesOf<float>({1, 2, 3}), "System.Int32[]", "System.ArgumentException"},
        {Types::I32, bytesOf<int32_t>({1, 2, 3}), "System.Object[]",
         "System.Object[3]{System.Int32:1, System.Int32:2, System.Int32:3}"},
    };
    for (const Case& c : cases) {
        gxrt::TypeRef td = Types::Array(c.element());
        HostArray host(td, {3}, c.bytes);
        std::string got;
        // The helper gives "none" when nothing was raised, so each row can name either the
        // described array or the expected failure in the same field.
        const std::string failed = failure([&] { got = readArray(host.data(), td.get(), c.hint); });
        EXPECT_EQ(failed == "none" ? got : failed, c.expected) << c.hint.value_or("no hint");
    }
}

// Both paths give the same values, so the number of AlignData calls is what tells them apart: one
// for a whole block, one per element for a walk. A change that silently drops the block copy for
// Int32 would fail here and nowhere in the value checks.
TEST_F(Arrays, TheBlockCopyTakesOneAlignDataAndElementWalksOnePerElement) {
    gxrt::TypeRef td = Types::Array(Types::I32());
    HostArray host(td, {4}, bytesOf<int32_t>({1, 2, 3, 4}));
    // Takes the difference of the counter around the body, so calls made earlier, such as those of
    // the previous measurement, do not count.
    auto alignCalls = [&](auto body) {
        const uint64_t before = gxrt::Faults::Calls(FaultPoint::AlignData);
        body();
        return gxrt::Faults::Calls(FaultPoint::AlignData) - before;
    };
    EXPECT_EQ(alignCalls([&] { readArray(host.data(), td.get(), std::string("System.Int32[]")); }), 1u);
    EXPECT_EQ(alignCalls([&] { readArray(host.data(), td.get(), std::string("System.Object[]")); }), 4u);

    // Both writes go to the same location: the first creates the block, the second reuses it.
    // Object elements 1, 2, 3 must end up as the same bytes as an Int32 array would.
    Written out(td);
    EXPECT_EQ(alignCalls([&] { writeArray(of("System.Int32", "1,2,3"), &out.handle, td.get()); }), 1u);
    EXPECT_EQ(alignCalls([&] { writeArray(of("System.Object", "1,2,3"), &out.handle, td.get()); }), 3u);
    EXPECT_EQ(blockOf(out.handle), "03 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00");
}

// A vector read without a hint asks its descriptors what a conversion of its first element would,
// whether its elements are then copied as one block or walked.
TEST_F(Arrays, HintlessVectorsAskTheDescriptorsAsOftenAsAFirstElementConversion) {
    const FaultPoint points[] = {FaultPoint::GetKind, FaultPoint::GetDataSize, FaultPoint::AlignData,
                                 FaultPoint::QueryInterface};
    struct Case {
        gxrt::TypeRef (*element)();
        std::vector<uint8_t> bytes;  // three elements
        std::string calls;           // of each point above, in order
    };
    const Case cases[] = {
        {Types::I32, bytesOf<int32_t>({1, 2, 3}), "5 2 1 1"},
        {Types::U16, bytesOf<uint16_t>({1, 2, 3}), "5 2 1 1"},
        {Types::Bool, bytesOf<uint8_t>({1, 0, 1}), "6 2 3 1"},
        {Types::String, std::vector<uint8_t>(3 * sizeof(void*)), "6 2 3 1"},
    };
    for (const Case& c : cases) {
        gxrt::TypeRef td = Types::Array(c.element());
        HostArray host(td, {3}, c.bytes);
        uint64_t before[4];
        for (int i = 0; i < 4; ++i)
            before[i] = gxrt::Faults::Calls(points[i]);
        readArray(host.data(), td.get());
        std::string calls;
        for (int i = 0; i < 4; ++i)
            calls += (i ? " " : "") + std::to_string(gxrt::Faults::Calls(points[i]) - before[i]);
        EXPECT_EQ(calls, c.calls) << "case " << (&c - cases);
    }
}

// A null handle reads as an empty array of the descriptor's rank, not as null. Without a hint its
// element type is Object even though the host elements are I32; with a hint it is the hinted type.
TEST_F(Arrays, NullHandlesAndEmptySizes) {
    gorix::GXHandle none = nullptr;
    gxrt::TypeRef vector = Types::Array(Types::I32());
    gxrt::TypeRef matrix = Types::Array(Types::I32(), 2);
    EXPECT_EQ(readArray(&none, vector.get()), "System.Object[0]{}");
    EXPECT_EQ(readArray(&none, vector.get(), std::string("System.Int32[]")), "System.Int32[0]{}");
    EXPECT_EQ(readArray(&none, matrix.get()), "System.Object[0,0]{}");
    // One size of 0 makes the array empty, but the other size is kept: {0, 5} reads as [0,5] and
    // not as [0,0].
    HostArray empty(matrix, {0, 5}, {});
    EXPECT_EQ(readArray(empty.data(), matrix.get(), std::string("System.Int32[,]")), "System.Int32[0,5]{}");
}

TEST_F(Arrays, ElementCountsThatAreNegativeOrOverflow) {
    gxrt::TypeRef td = Types::Array(Types::I32(), 2);
    // The block holds only its sizes: nothing past them may be read.
    HostArray negative(td, {2, -1}, {});
    EXPECT_EQ(failure([&] { readArray(negative.data(), td.get()); }), "System.ArgumentOutOfRangeException");
    // Runs the refused read a second time to get at the error object. The message numbers
    // dimensions from 1, so the -1 at index 1 is reported as dimension 2.
    gxhost::Error refused = test::errorOf([&] { readArray(negative.data(), td.get()); });
    EXPECT_EQ(runtime().carriers(refused.error()).at(0).message,
              "Dimension 2 of the host array has the size -1; an array size cannot be negative.");
    // 2^15 times 2^15 is 2^30, which is beyond the largest count accepted. It is refused both with
    // a typed hint and without one, so neither path may use the count before it is checked.
    HostArray overflowing(td, {1 << 15, 1 << 15}, {});
    EXPECT_EQ(failure([&] { readArray(overflowing.data(), td.get()); }), "DNError 1173");
    EXPECT_EQ(failure([&] { readArray(overflowing.data(), td.get(), std::string("System.Int32[,]")); }),
              "DNError 1173");
    gxrt::TypeRef vector = Types::Array(Types::U8());
    // A single dimension has the same limit: 2^29 is refused, while ArrayBoundsTest shows 2^29 - 1
    // as still accepted. The block has no elements, so the refusal has to come from the size
    // alone.
    HostArray long1d(vector, {1 << 29}, {});
    EXPECT_EQ(failure([&] { readArray(long1d.data(), vector.get(), std::string("System.Byte[]")); }), "DNError 1173");
}

TEST_F(Arrays, SubArrayViewsWithStrides) {
    // A 3 x 4 matrix owned by someone else; views pick columns, reverse rows, transpose.
    int32_t m[3][4] = {{0, 1, 2, 3}, {10, 11, 12, 13}, {20, 21, 22, 23}};
    // A view is a pointer to its first element followed by one size and stride pair per dimension.
    // Strides are in bytes: a row of m is 16 bytes and neighbouring columns are 4 apart.
    struct View2 {
        void* first;
        gorix::SubArrayDim dims[2];
    };
    struct Case {
        View2 view;
        std::string expected;
    };
    // In the first row the walk starts at m[0][1], steps 8 bytes within a row and 16 between rows,
    // giving 1, 3, then 11, 13, then 21, 23. A negative stride walks upwards from the last row,
    // and swapping the strides transposes. A null first element is accepted only because a size is
    // 0.
    const Case cases[] = {
        {{&m[0][1], {{3, 16}, {2, 8}}}, "System.Int32[3,2]{1, 3, 11, 13, 21, 23}"},
        {{&m[2][0], {{3, -16}, {2, 4}}}, "System.Int32[3,2]{20, 21, 10, 11, 0, 1}"},
        {{&m[0][0], {{4, 4}, {3, 16}}}, "System.Int32[4,3]{0, 10, 20, 1, 11, 21, 2, 12, 22, 3, 13, 23}"},
        {{&m[1][2], {{1, 0}, {1, 0}}}, "System.Int32[1,1]{12}"},
        {{nullptr, {{0, 4}, {3, 4}}}, "System.Object[0,3]{}"},
    };
    // The two ways of building the descriptor have to behave alike, so every case runs through
    // both.
    for (const gxrt::TypeRef& td : {Types::SubArray(Types::I32(), 2), Types::Array(Types::I32(), 2, true)}) {
        for (const Case& c : cases) {
            const View2* p = &c.view;
            EXPECT_EQ(readArray(&p, td.get()), c.expected);
        }
        // A null view pointer is an error, unlike a null array handle, which reads as an empty
        // array.
        const View2* none = nullptr;
        EXPECT_EQ(failure([&] { readArray(&none, td.get()); }), "DNError 1173");
        // With sizes 1 and 1 there is an element to read, so a null first pointer is refused here.
        View2 noElements{nullptr, {{1, 4}, {1, 4}}};
        const View2* p = &noElements;
        EXPECT_EQ(failure([&] { readArray(&p, td.get()); }), "DNError 1173");
    }
    // A one-dimensional view of kI32 with hint: the same values, walked element by element.
    struct View1 {
        void* first;
        gorix::SubArrayDim dims[1];
    } column{&m[0][3], {{3, 16}}};
    // The Int32[] hint matches the element type, which for a contiguous block means a copy. Copied
    // that way, this column would give 3, 10, 11; following the 16-byte stride gives 3, 13, 23.
    const View1* p = &column;
    gxrt::TypeRef td = Types::SubArray(Types::I32());
    EXPECT_EQ(readArray(&p, td.get(), std::string("System.Int32[]")), "System.Int32[3]{3, 13, 23}");
}

TEST_F(Arrays, ArraysOfArraysBothWays) {
    gxrt::TypeRef inner = Types::Array(Types::I32());
    gxrt::TypeRef td = Types::Array(inner);
    Written out(td);
    // Writes three inner arrays of 2, 0 and 1 elements into a null handle, so the outer block and
    // the inner ones are all created by the write.
    writeArray(id(arrays("Jagged", {})), &out.handle, td.get());
    // Each element of the outer block is a handle of its own.
    ASSERT_EQ(gxrt::Memory::HandleSize(out.handle), 4 + 3 * sizeof(void*));
    gorix::GXHandle second;
    // The handles start right after the 4-byte size, so they can be misaligned and are copied out
    // rather than read through a cast pointer.
    std::memcpy(&second, *out.handle + 4 + sizeof(void*), sizeof second);
    // An empty inner array is written as a block holding the size 0, not as a null handle.
    EXPECT_EQ(blockOf(second), "00 00 00 00");
    EXPECT_EQ(readArray(&out.handle, td.get()),
              "System.Int32[][3]{System.Int32[2]{1, 2}, System.Int32[0]{}, System.Int32[1]{3}}");
    // An Object hint has no element type: the inner arrays become Object arrays too.
    EXPECT_EQ(readArray(&out.handle, td.get(), std::string("System.Object[]")),
              "System.Object[3]{System.Object[2]{System.Int32:1, System.Int32:2}, System.Object[0]{}, "
              "System.Object[1]{System.Int32:3}}");
}

TEST_F(Arrays, ElementsOfNoSizeTakeNoBytesAndDisposeWithTheirBlock) {
    // A 3 x 3 x 3 host array of null variants reads as nulls; written into arrays of elements that
    // take no bytes, the block is its sizes alone, which host data of that shape is.
    gxrt::TypeRef variants = Types::Array(Types::Variant(), 3);
    // Zeroed bytes stand for 27 null variant handles, placed after the 12-byte header.
    HostArray host(variants, {3, 3, 3}, std::vector<uint8_t>(27 * sizeof(void*), 0));
    const gxrt::TypeRef empty = Types::Cluster({});
    const gxrt::TypeRef measure = Types::Measure(empty);
    std::string expected = "System.Object[][3,3,3]{";
    for (int i = 0; i < 27; ++i)
        expected += i ? ", System.Object[0]{}" : "System.Object[0]{}";
    expected += "}";
    // A measure over an empty cluster takes no bytes either, so both element types must give the
    // same block and the same description.
    for (gxrt::TypeArg element : {gxrt::TypeArg(empty), gxrt::TypeArg(measure)}) {
        gxrt::TypeRef td = Types::Array(element, 3);
        Written out(td);
        writeArray(agent().convertToDNType(host.data(), variants.get()), &out.handle, td.get());
        // Three 4-byte sizes and nothing after them, although the array counts 27 elements.
        // Reading it back must still give 27 values, each an empty Object array.
        EXPECT_EQ(blockOf(out.handle), "03 00 00 00 03 00 00 00 03 00 00 00");
        EXPECT_EQ(readArray(&out.handle, td.get()), expected);
    }
}

TEST_F(Arrays, StringElementsBothWays) {
    gxrt::TypeRef td = Types::Array(Types::String());
    Written out(td);
    // The empty text between the commas is an element of its own and has to come back as an empty
    // string, not as null.
    writeArray(of("System.String", "a,,bc"), &out.handle, td.get());
    EXPECT_EQ(readArray(&out.handle, td.get()), "System.String[3]{System.String:a, System.String:, System.String:bc}");
}

TEST_F(Arrays, ManagedArraysWrittenElementByElement) {
    struct Case {
        // A function instead of an identifier, so the managed value is created only when its case
        // runs and each conversion gets a fresh one.
        gxhost::Id (*value)();
        gxrt::TypeRef (*element)();
        std::string block;  // or the failure
    };
    // Double to Int32 rounds halves to the even neighbour, so 1.5 and 2.5 both become 2. 70000
    // does not fit a U16, whose largest value is 65535, and raises an overflow instead of being
    // cut off.
    const Case cases[] = {
        // A lower bound other than 0: sizes [3], the elements at 5, 6, 7 in that order.
        {[] { return id(arrays("WithLowerBound", {std::string("System.Int32"), 5, std::string("7,8,9")})); },
         Types::I32, "03 00 00 00 07 00 00 00 08 00 00 00 09 00 00 00"},
        {[] { return of("Fixtures.Colour, Conversion", "Blue,Red"); }, Types::I32, "02 00 00 00 03 00 00 00 01 00 00 00"},
        {[] { return of("System.Char", "A,B"); }, Types::U16, "02 00 00 00 41 00 42 00"},
        // Managed elements wider or of another kind than the host's: converted, never copied as bytes.
        {[] { return of("System.Double", "1.5,2.5"); }, Types::I32, "02 00 00 00 02 00 00 00 02 00 00 00"},
        {[] { return of("System.Int32", "1,-1"); }, Types::F32, "02 00 00 00 00 00 80 3F 00 00 80 BF"},
        {[] { return of("System.Int32", "1,70000"); }, Types::U16, "System.OverflowException"},
        {[] { return of("System.Int32", ""); }, Types::I32, "00 00 00 00"},
        {[] { return of("System.Boolean", "True,False"); }, Types::Bool, "02 00 00 00 01 00"},
    };
    for (const Case& c : cases) {
        gxrt::TypeRef td = Types::Array(c.element());
        Written out(td);
        const std::string failed = failure([&] { writeArray(c.value(), &out.handle, td.get()); });
        EXPECT_EQ(failed == "none" ? blockOf(out.handle) : failed, c.block);
    }
}

// The sizes are written before the elements, so a failure midway leaves a block that is still
// consistent. Here "x" cannot be parsed: element 0 holds 1, element 1 stays 0, and the 3 after it
// is not written because the walk stops.
TEST_F(Arrays, AnElementThatFailsStopsWithTheSizesAndEarlierElementsWritten) {
    gxrt::TypeRef td = Types::Array(Types::I32());
    Written out(td);
    EXPECT_EQ(failure([&] { writeArray(of("System.Object", "1,s:x,3"), &out.handle, td.get()); }),
              "System.FormatException");
    EXPECT_EQ(blockOf(out.handle), "03 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00");
}

TEST_F(Arrays, ValuesOfAnotherRankOrNotArrays) {
    gxrt::TypeRef td = Types::Array(Types::I32());
    Written out(td);
    EXPECT_EQ(failure([&] {
                  // A 1 by 2 matrix has as many elements as a vector of two, so it is the rank
                  // that gets it refused.
                  writeArray(id(arrays("Matrix", {std::string("System.Int32"), 1, 2, std::string("1,2")})),
                             &out.handle, td.get());
              }),
              "DNError 1173");
    EXPECT_EQ(failure([&] { writeArray(value("System.Int32", "1"), &out.handle, td.get()); }),
              "System.InvalidCastException");
    // Both values are refused before a block is allocated, so the location still holds null.
    EXPECT_EQ(out.handle, nullptr);
}

TEST_F(Arrays, AnExistingHandleIsResizedAndItsStatusIsTheError) {
    gxrt::TypeRef td = Types::Array(Types::I32());
    Written out(td);
    writeArray(of("System.Int32", "1"), &out.handle, td.get());
    const gorix::GXHandle first = out.handle;
    writeArray(of("System.Int32", "4,5,6,7"), &out.handle, td.get());
    // The block grows from one element to four, but the handle stays the same, so a host that kept
    // a copy of it still reaches the current data.
    EXPECT_EQ(out.handle, first);
    EXPECT_EQ(blockOf(out.handle), "04 00 00 00 04 00 00 00 05 00 00 00 06 00 00 00 07 00 00 00");
    {
        // A failing resize comes back as a DNError carrying a status number, unlike the failure of
        // a new allocation, which raises OutOfMemoryException.
        gxrt::ScopedFault fault(FaultPoint::DSSetHSzClr, 1, gxrt::status::kOutOfMemory);
        EXPECT_EQ(failure([&] { writeArray(of("System.Int32", "1,2"), &out.handle, td.get()); }), "DNError 1002");
        EXPECT_TRUE(fault.fired());
    }
    {
        // PrepareResize is a call on the descriptor, and its failure surfaces as a COMException
        // instead. Checking that the fault fired shows the error came from this call and not from
        // an earlier one.
        gxrt::ScopedFault fault(FaultPoint::PrepareResize);
        EXPECT_EQ(failure([&] { writeArray(of("System.Int32", "1,2"), &out.handle, td.get()); }),
                  "System.Runtime.InteropServices.COMException");
        EXPECT_TRUE(fault.fired());
    }
    // Neither failure may replace or clear the handle the location already had.
    EXPECT_EQ(out.handle, first);
}

TEST_F(Arrays, ARefusedNewBlockIsAnErrorNotAWriteThroughNull) {
    gxrt::TypeRef td = Types::Array(Types::I32());
    Written out(td);
    // Declared after out, so the fault is gone before the destructor of Written disposes the
    // location.
    gxrt::ScopedFault fault(FaultPoint::DSNewHClr);
    EXPECT_EQ(failure([&] { writeArray(of("System.Int32", "1,2"), &out.handle, td.get()); }),
              "System.OutOfMemoryException");
    EXPECT_TRUE(fault.fired());
    EXPECT_EQ(out.handle, nullptr);
}

TEST_F(Arrays, DescriptorFailuresRaiseAndReleaseEverything) {
    gxrt::TypeRef td = Types::Array(Types::String());
    HostArray host(td, {1}, std::vector<uint8_t>(sizeof(void*), 0));
    // Fails each descriptor call in turn, first while reading and then while writing, so every
    // early exit of both directions is taken.
    for (FaultPoint point : {FaultPoint::QueryInterface, FaultPoint::GetElementDescriptor, FaultPoint::GetDimensionInfo,
                             FaultPoint::GetDataSize, FaultPoint::AlignData, FaultPoint::GetKind}) {
        const int nth = point == FaultPoint::GetKind ? 2 : 1;  // the first GetKind is the dispatch's
        {
            // Has its own block so that the read fault ends before the write fault is armed for
            // the same point.
            gxrt::ScopedFault fault(point, nth);
            EXPECT_EQ(failure([&] { readArray(host.data(), td.get()); }), "System.Runtime.InteropServices.COMException")
                << gxrt::Faults::NameOf(point);
            EXPECT_TRUE(fault.fired()) << gxrt::Faults::NameOf(point);
        }
        Written out(td);
        gxrt::ScopedFault fault(point, nth);
        EXPECT_EQ(failure([&] { writeArray(of("System.String", "a"), &out.handle, td.get()); }),
                  "System.Runtime.InteropServices.COMException")
            << gxrt::Faults::NameOf(point);
        EXPECT_TRUE(fault.fired()) << gxrt::Faults::NameOf(point);
    }
}

TEST_F(Arrays, HostileDescriptorsAndBlocks) {
    gxrt::TypeRef td = Types::Array(Types::I32());
    HostArray host(td, {2}, bytesOf<int32_t>({1, 2}));
    uint8_t* noBlock = nullptr;
    // The handle itself is not null, but the block pointer it leads to is, so checking only the
    // handle would lead to a read through null.
    gorix::GXHandle orphan = &noBlock;
    EXPECT_EQ(failure([&] { readArray(&orphan, td.get()); }), "DNError 1173");

    // Element descriptors whose AlignData leaves the block, in the first or a later element.
    for (int64_t shift : {-8, 1, 64}) {
        test::HostileDescriptor element(Types::I32());
        element.alignShift = shift;
        test::HostileDescriptor array(td);
        array.element = element.get();
        // The Object hint forces the element walk, in which the element descriptor is asked to
        // align every element.
        EXPECT_EQ(failure([&] { readArray(host.data(), array.get(), std::string("System.Object[]")); }), "DNError 1173")
            << shift;
        Written out(td);
        EXPECT_EQ(failure([&] { writeArray(of("System.Int32", "1,2"), &out.handle, array.get()); }), "DNError 1173")
            << shift;
        // A count back at 1 shows that each reference taken during the failed conversions was
        // released again.
        EXPECT_EQ(element.refs(), 1);
        EXPECT_EQ(array.refs(), 1);
    }
    // The array descriptor's own AlignData placing the first element outside the block.
    test::HostileDescriptor shifted(td);
    // The data normally begins at byte 4, so a shift of 8 moves it to byte 12, exactly the end of
    // the block.
    shifted.alignShift = 8;
    EXPECT_EQ(failure([&] { readArray(host.data(), shifted.get()); }), "DNError 1173");
    // Ranks the block cannot have, and element sizes that are negative or wider than the block says.
    for (int32_t rank : {0, -1, 33}) {
        test::HostileDescriptor array(td);
        array.rank = rank;
        EXPECT_EQ(failure([&] { readArray(host.data(), array.get()); }), "DNError 1173") << rank;
        EXPECT_EQ(array.refs(), 1);
    }
    test::HostileDescriptor negative(Types::I32());
    negative.dataSize = -4;
    test::HostileDescriptor array(td);
    array.element = negative.get();
    EXPECT_EQ(failure([&] { readArray(host.data(), array.get()); }), "DNError 1173");
    // Disposed through the real descriptor td, not through the one that reports a size of -4.
    Written out(td);
    EXPECT_EQ(failure([&] { writeArray(of("System.Int32", "1,2"), &out.handle, array.get()); }), "DNError 1173");
    EXPECT_EQ(array.refs(), 1);
    EXPECT_EQ(negative.refs(), 1);
}

}  // namespace
