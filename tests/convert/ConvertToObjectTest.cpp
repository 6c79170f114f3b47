// Host data to managed objects through the agent's ConvertToDNType: every scalar kind with its hints,
// strings, sub-strings and paths, the kinds that read as nothing, and hostile or failing host data.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>
#include "convert/ConversionTest.h"

namespace {

using test::Conversion;
using gxrt::Types;

/// Bytes of a value, for host data.
template <typename T>
std::vector<uint8_t> bytesOf(T value) {
    // Copies the value's memory as it stands, so 0x41 as a uint16_t becomes 41 00, the layout the
    // host data has.
    std::vector<uint8_t> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

using ToObject = Conversion;

// The kind sets the default type, and a hint changes it when it names a type that suits the kind.
// A hint that does not is ignored without an error.
TEST_F(ToObject, ScalarsByKindAndHint) {
    struct Case {
        gxrt::TypeRef (*type)();
        std::vector<uint8_t> bytes;
        // An empty optional means no hint. An empty string is a hint that names nothing, and gives
        // the same default type.
        gxhost::Text hint;
        std::string expected;
    };
    const std::string colour = "Fixtures.Colour, Conversion";
    // By-reference names differ: "System.Char&" and "System.Decimal&" are not recognised and leave
    // the default, while "Fixtures.Colour&" still finds the enumeration. A number without a name,
    // such as 7, stays an enumeration value. Bool reads as true for 1 but not for 2. A double
    // turned into a decimal keeps 15 digits, as 1/3 shows.
    const Case cases[] = {
        {Types::I8, {0xFF}, {}, "System.SByte:-1"},
        {Types::I16, bytesOf<int16_t>(-32768), {}, "System.Int16:-32768"},
        {Types::I32, bytesOf<int32_t>(-5), {}, "System.Int32:-5"},
        {Types::I64, bytesOf(std::numeric_limits<int64_t>::min()), {}, "System.Int64:-9223372036854775808"},
        {Types::U8, {200}, {}, "System.Byte:200"},
        {Types::U16, bytesOf<uint16_t>(0x41), {}, "System.UInt16:65"},
        {Types::U16, bytesOf<uint16_t>(0x41), "System.Char", "System.Char:A"},
        {Types::U16, bytesOf<uint16_t>(0x41), "System.UInt16", "System.UInt16:65"},
        {Types::U16, bytesOf<uint16_t>(0x41), "System.Char&", "System.UInt16:65"},
        {Types::U32, bytesOf<uint32_t>(0xFFFFFFFFu), {}, "System.UInt32:4294967295"},
        {Types::U64, bytesOf(std::numeric_limits<uint64_t>::max()), {}, "System.UInt64:18446744073709551615"},
        {Types::F32, bytesOf(1.5f), {}, "System.Single:1.5"},
        {Types::F64, bytesOf(0.1), {}, "System.Double:0.1"},
        {Types::F64, bytesOf(0.1), "System.Decimal", "System.Decimal:0.1"},
        {Types::F64, bytesOf(1.0 / 3), "System.Decimal", "System.Decimal:0.333333333333333"},
        {Types::F64, bytesOf(0.1), "System.Decimal&", "System.Double:0.1"},
        {Types::Bool, {1}, {}, "System.Boolean:True"},
        {Types::Bool, {0}, {}, "System.Boolean:False"},
        {Types::Bool, {2}, {}, "System.Boolean:False"},
        {Types::I32, bytesOf<int32_t>(2), colour, "Fixtures.Colour:Green"},
        {Types::I32, bytesOf<int32_t>(2), "Fixtures.Colour&, Conversion", "Fixtures.Colour:Green"},
        {Types::I32, bytesOf<int32_t>(7), colour, "Fixtures.Colour:7"},
        {Types::U8, {3}, colour, "Fixtures.Colour:Blue"},
        {Types::I32, bytesOf<int32_t>(2), "No.Such.Type", "System.Int32:2"},
        {Types::I32, bytesOf<int32_t>(2), std::string(), "System.Int32:2"},
    };
    for (const Case& c : cases) {
        // Host data is byte-packed: read from an odd address.
        std::vector<uint8_t> buffer(1 + c.bytes.size());
        std::copy(c.bytes.begin(), c.bytes.end(), buffer.begin() + 1);
        EXPECT_EQ(read(buffer.data() + 1, c.type(), c.hint), c.expected) << c.expected << " hint " << c.hint.value_or("-");
    }
}

// Unlike an unknown name, a hint that resolves commits the reader to that type: if the value
// cannot be converted, the platform's exception reaches the caller and there is no fall back to
// Double or Single.
TEST_F(ToObject, PlatformConversionFailuresPass) {
    double nan = std::nan("");
    EXPECT_EQ(failure([&] { read(&nan, Types::F64(), std::string("System.Decimal")); }), "System.OverflowException");
    double huge = 1e300;
    EXPECT_EQ(failure([&] { read(&huge, Types::F64(), std::string("System.Decimal")); }), "System.OverflowException");
    float single = 1.5f;
    EXPECT_EQ(failure([&] { read(&single, Types::F32(), std::string("Fixtures.Colour, Conversion")); }),
              "System.ArgumentException");
}

TEST_F(ToObject, NullLocationGivesTheNullIdentifierWithoutAskingTheDescriptor) {
    gxrt::TypeRef td = Types::I32();
    // Taken before the call, so an equal count afterwards shows that the location is tested before
    // the descriptor is used.
    const uint64_t kinds = gxrt::Faults::Calls(gxrt::FaultPoint::GetKind);
    EXPECT_EQ(agent().convertToDNType(nullptr, td.get(), std::string("System.Int32")), 0);
    EXPECT_EQ(gxrt::Faults::Calls(gxrt::FaultPoint::GetKind), kinds);
}

// The null identifier is the whole answer here, with no error. Kind 0x77 differs by direction:
// reading gives null, but writing raises 1173.
TEST_F(ToObject, KindsThatReadAsNothingGiveNull) {
    uint8_t data[16] = {};
    EXPECT_EQ(read(data, Types::Variant()), "null");
    EXPECT_EQ(read(data, Types::Plain(0x84, 4)), "null");
    EXPECT_EQ(read(data, Types::Plain(0x77, 4)), "null");
}

TEST_F(ToObject, DescriptorFailuresRaiseAndReleaseEverything) {
    int32_t datum = 5;
    gxrt::TypeRef td = Types::I32();
    gxrt::ScopedFault fault(gxrt::FaultPoint::GetKind);
    EXPECT_EQ(failure([&] { read(&datum, td); }), "System.Runtime.InteropServices.COMException");
    EXPECT_TRUE(fault.fired());
    // A null descriptor is reported by the library's own error, whereas a descriptor that answers
    // with a failure surfaces as a platform exception.
    EXPECT_EQ(failure([&] { agent().convertToDNType(&datum, nullptr); }), "DNError 1173");
}

TEST_F(ToObject, StringHandles) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"abc", "System.String:abc"},
        {"", "System.String:"},
        {"Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", "System.String:Gr\\u00FC\\u00DFe \\u20AC"},
        {"a\xFF" "b", "System.String:a\\uFFFDb"},
        {std::string("a\0b", 3), "System.String:a\\u0000b"},
        // Short ASCII is widened apart from the decoder: its limit, one past it, a last byte not ASCII.
        {std::string(128, 'x'), "System.String:" + std::string(128, 'x')},
        {std::string(129, 'y'), "System.String:" + std::string(129, 'y')},
        {std::string(127, 'z') + "\xC3\xBC", "System.String:" + std::string(127, 'z') + "\\u00FC"},
    };
    for (const Case& c : cases) {
        gorix::LStrHandle h = gxrt::Memory::NewString(c.text);
        EXPECT_EQ(read(&h, Types::String()), c.expected);
        gxrt::DSDisposeHandle(reinterpret_cast<gorix::GXHandle>(h));
    }
    gorix::LStrHandle none = nullptr;
    EXPECT_EQ(read(&none, Types::String()), "System.String:");
}

TEST_F(ToObject, HostileStringHandles) {
    // A handle whose master pointer is null, and a block whose count is negative.
    uint8_t* noBlock = nullptr;
    // The handle itself is not null, only the pointer it leads to, so it must fail where a null
    // handle reads as empty.
    gorix::GXHandle h = &noBlock;
    EXPECT_EQ(failure([&] { read(&h, Types::String()); }), "DNError 1173");
    // The first four bytes are the count, -1 as a signed number. It has to be refused before it is
    // used as a length.
    uint8_t block[8] = {0xFF, 0xFF, 0xFF, 0xFF, 'x'};
    uint8_t* master = block;
    h = &master;
    EXPECT_EQ(failure([&] { read(&h, Types::String()); }), "System.ArgumentOutOfRangeException");
}

TEST_F(ToObject, SubStrings) {
    gorix::SubStringRec record{"hello", 3, 0};
    // The datum is a pointer to the record, so each assignment to record below changes what the
    // next read sees through p.
    gorix::SubStringRec* p = &record;
    // The count ends the text, not the terminator: 3 of the 5 letters are read.
    EXPECT_EQ(read(&p, Types::SubString()), "System.String:hel");
    record = {nullptr, 0, 0};
    EXPECT_EQ(read(&p, Types::SubString()), "System.String:");
    // A null text pointer is accepted with count 0 but not with a positive count, where there
    // would be bytes to fetch.
    record = {nullptr, 2, 0};
    EXPECT_EQ(failure([&] { read(&p, Types::SubString()); }), "DNError 1173");
    record = {"hello", -1, 0};
    EXPECT_EQ(failure([&] { read(&p, Types::SubString()); }), "System.ArgumentOutOfRangeException");
    // A null record pointer is an error, in contrast to a null string handle, which reads as
    // empty.
    p = nullptr;
    EXPECT_EQ(failure([&] { read(&p, Types::SubString()); }), "DNError 1173");
}

TEST_F(ToObject, Paths) {
    gorix::Path_t path = gxrt::Paths::Make("/a/b");
    gorix::Path_t empty = gxrt::Paths::Make("");
    gorix::Path_t none = nullptr;
    // The address of a local variable: not null, yet never handed out by Make. It must read as
    // empty text.
    auto* stranger = reinterpret_cast<gorix::Path_t>(&path);  // not a path the host knows
    EXPECT_EQ(read(&path, Types::Path()), "System.String:" + *gxrt::Paths::Text(path));
    EXPECT_EQ(read(&empty, Types::Path()), "System.String:");
    EXPECT_EQ(read(&none, Types::Path()), "System.String:");
    EXPECT_EQ(read(&stranger, Types::Path()), "System.String:");
    {
        // The path is the one that was just read without trouble, so the error comes from the
        // failing conversion. Such a failure is raised, not turned into empty text as for an
        // unknown path.
        gxrt::ScopedFault fault(gxrt::FaultPoint::PathToCString);
        EXPECT_EQ(failure([&] { read(&path, Types::Path()); }), "DNError 1173");
    }
    // The two paths from Make are the test's to destroy; none and stranger own nothing.
    gxrt::FDestroyPath(&path);
    gxrt::FDestroyPath(&empty);
}

}  // namespace
