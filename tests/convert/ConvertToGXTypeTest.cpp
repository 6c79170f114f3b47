// Managed values into host data through the agent's ConvertToGXType: the scalar writers' conversion
// rules, string and path handles with their replacement and failure rules, the identifier entry with
// its free flag, the kinds that are not written, and failing descriptors.
#include <cstring>
#include <string>
#include <vector>
#include "convert/ConversionTest.h"

namespace {

using test::Conversion;
using test::runtime;
using gxrt::Types;

using test::hex;

/// Bytes of a string handle's whole block, as hex.
std::string blockOf(gorix::LStrHandle h) {
    // Asks the memory manager for the block's size instead of trusting the count in the block, so
    // surplus bytes after the text would show in the result.
    auto size = gxrt::Memory::HandleSize(reinterpret_cast<gorix::GXHandle>(h));
    return size ? hex(reinterpret_cast<const uint8_t*>(*h), *size) : "no handle";
}

using ToHost = Conversion;

// Each row builds a managed value from text, writes it through ConvertToGXType and compares either
// the bytes or the name of what was thrown, so one table covers both results and refusals.
TEST_F(ToHost, ScalarWritersConvertByThePlatformsRules) {
    struct Case {
        std::string type, text;
        // A factory function, so the descriptor is made inside the loop and lives for one row.
        gxrt::TypeRef (*kind)();
        std::string expected;  // bytes written, or what the write threw
    };
    // Bytes are little-endian. Halves round to even: 2.5 gives 2, 3.5 gives 4, 254.5 gives FE
    // (254). An integer out of range throws, but 1e300 into F32 does not: it becomes infinity, 00
    // 00 80 7F. Bool takes 7 as 01 yet throws on -1, so it is not a plain test for non-zero.
    const Case cases[] = {
        {"System.SByte", "-128", Types::I8, "80"},
        {"System.Int16", "200", Types::I8, "System.OverflowException"},
        {"System.Double", "-2.5", Types::I16, "FE FF"},
        {"System.Double", "2.5", Types::I32, "02 00 00 00"},
        {"System.Double", "3.5", Types::I32, "04 00 00 00"},
        {"System.Char", "A", Types::I32, "41 00 00 00"},
        {"System.Boolean", "True", Types::I32, "01 00 00 00"},
        {"System.String", "12", Types::I32, "0C 00 00 00"},
        {"System.String", "x", Types::I32, "System.FormatException"},
        {"Fixtures.Colour, Conversion", "Blue", Types::I32, "03 00 00 00"},
        {"System.Int64", "-9223372036854775808", Types::I64, "00 00 00 00 00 00 00 80"},
        {"System.Decimal", "2.5", Types::I64, "02 00 00 00 00 00 00 00"},
        {"System.Int32", "300", Types::U8, "System.OverflowException"},
        {"System.Double", "254.5", Types::U8, "FE"},
        {"System.Char", "A", Types::U16, "41 00"},
        {"System.UInt16", "65535", Types::U16, "FF FF"},
        {"System.Int32", "-1", Types::U32, "System.OverflowException"},
        {"System.UInt64", "18446744073709551615", Types::U64, "FF FF FF FF FF FF FF FF"},
        {"System.Single", "0.25", Types::F32, "00 00 80 3E"},
        {"System.Double", "1e300", Types::F32, "00 00 80 7F"},
        {"System.Decimal", "1.5", Types::F64, "00 00 00 00 00 00 F8 3F"},
        {"System.Int32", "-3", Types::F64, "00 00 00 00 00 00 08 C0"},
        {"System.Boolean", "True", Types::Bool, "01"},
        {"System.Boolean", "False", Types::Bool, "00"},
        {"System.Int32", "7", Types::Bool, "01"},
        {"System.Int32", "-1", Types::Bool, "System.OverflowException"},
    };
    for (const Case& c : cases) {
        gxrt::TypeRef td = c.kind();
        const size_t width = static_cast<size_t>(td.dataSize());
        // Host data is byte-packed: an odd address, and a guard byte after the datum.
        std::vector<uint8_t> buffer(width + 2, 0xCC);
        // write takes its identifier by value, so the temporary from value() can be passed
        // directly. If it throws, got holds the exception's name and the bytes are not compared.
        std::string got = failure([&] { write(value(c.type, c.text), buffer.data() + 1, td); });
        if (got == "none")
            got = hex(buffer.data() + 1, width);
        EXPECT_EQ(got, c.expected) << c.type << " " << c.text;
        // The datum fills indexes 1 to width, so for an I32 the guards are bytes 0 and 5. They are
        // checked after a failed write too.
        EXPECT_EQ(buffer[0], 0xCC);
        EXPECT_EQ(buffer[width + 1], 0xCC);
    }
}

// id() wraps the fixture's object itself, where value() would first make one of a named type from
// text. The numeric and the Boolean writer must refuse it alike.
TEST_F(ToHost, ValuesThatAreNotConvertible) {
    int32_t datum = 0;
    EXPECT_EQ(failure([&] { write(id(fixture("Plain")), &datum, Types::I32()); }), "System.InvalidCastException");
    EXPECT_EQ(failure([&] { write(id(fixture("Plain")), &datum, Types::Bool()); }), "System.InvalidCastException");
}

// Calls the agent directly: the write helper takes its identifier by value and passes true for the
// flag, so a caller's slot and the false case could not be seen through it.
TEST_F(ToHost, TheIdentifierEntry) {
    gxrt::TypeRef td = Types::I32();
    int32_t datum = 0x5A5A5A5A;
    // The null identifier: nothing is reset, nothing written.
    const uint64_t resets = gxrt::Faults::Calls(gxrt::FaultPoint::ResetData);
    gxhost::Id none = 0;
    agent().convertToGXType(none, &datum, td.get(), true);
    EXPECT_EQ(datum, 0x5A5A5A5A);
    EXPECT_EQ(gxrt::Faults::Calls(gxrt::FaultPoint::ResetData), resets);

    // Without the free flag the identifier stays the caller's.
    gxhost::Id kept = value("System.Int32", "9");
    // The call can change the slot it is given, so a copy is needed to compare with afterwards.
    const gxhost::Id before = kept;
    agent().convertToGXType(kept, &datum, td.get(), false);
    EXPECT_EQ(datum, 9);
    EXPECT_EQ(kept, before);
    EXPECT_EQ(describe(runtime().target(kept)), "System.Int32:9");
    // The call left ownership here, so the test has to free the identifier itself.
    agent().freeInstance(kept);

    // With it the identifier is disposed and the slot nulled, also when the write fails.
    for (const char* text : {"11", "not a number"}) {
        gxhost::Id slot = value("System.String", text);
        // The slot will read 0 after the call; this copy keeps the number, to show below that the
        // runtime no longer resolves it.
        const gxhost::Id given = slot;
        // What was thrown is dropped on purpose: "11" converts and "not a number" fails, and the
        // checks below must hold for both.
        failure([&] { agent().convertToGXType(slot, &datum, td.get(), true); });
        EXPECT_EQ(slot, 0) << text;
        EXPECT_NE(failure([&] { runtime().target(given); }), "none") << text;
    }
    // The order of the two texts matters: the first leaves 11 in the datum, so the 0 comes from
    // the second call, which resets before it converts.
    EXPECT_EQ(datum, 0);  // the failed write left what ResetData made
}

TEST_F(ToHost, StringHandles) {
    struct Case {
        gxhost::Object value;
        std::string block;
    };
    // A block is a four-byte count followed by the bytes, with no terminator. The count is in
    // UTF-8 bytes, so the single euro sign counts 3. Text with a zero inside is cut there: a, 0, b
    // arrives as "a" with count 1. A value that is not a string is written as its text, so 42
    // becomes 34 32.
    const Case cases[] = {
        {runtime().string("abc"), "03 00 00 00 61 62 63"},
        {runtime().string(""), "00 00 00 00"},
        {fixture("Text", {std::string("a"), 0, std::string("b")}), "01 00 00 00 61"},
        {runtime().string("\xE2\x82\xAC"), "03 00 00 00 E2 82 AC"},
        {fixture("Value", {std::string("System.Int32"), std::string("42")}), "02 00 00 00 34 32"},
    };
    gxrt::TypeRef td = Types::String();
    for (const Case& c : cases) {
        // Starts from a live handle, so each row also covers replacing earlier content.
        gorix::LStrHandle h = gxrt::Memory::NewString("previous");
        write(id(c.value), &h, td);
        EXPECT_EQ(blockOf(h), c.block);
        // The handle written now belongs to the test and must go before the next row makes
        // another.
        Types::DisposeData(td, &h);
    }
    gorix::LStrHandle h = nullptr;
    EXPECT_EQ(failure([&] { write(id(fixture("NullText")), &h, td); }), "DNError 1173");
    EXPECT_EQ(h, nullptr);
}

TEST_F(ToHost, StringHandleReplacementAndRefusedAllocation) {
    // A descriptor whose ResetData keeps the handle: the writer disposes what it replaces.
    gxrt::TypeRef keeping = Types::Plain(gorix::kString, sizeof(void*));
    // Made before the fault below is armed, since this allocation needs to succeed. The same
    // variable then passes through both writes: "old" becomes "new", and "new" becomes null.
    gorix::LStrHandle h = gxrt::Memory::NewString("old");
    write(id(runtime().string("new")), &h, keeping);
    EXPECT_EQ(gxrt::Memory::ReadString(h), "new");
    {
        gxrt::ScopedFault fault(gxrt::FaultPoint::DSNewHandle);
        write(id(runtime().string("refused")), &h, keeping);  // no error
        // Shows that the null handle comes from the refused allocation and not from a write that
        // never asked for one.
        EXPECT_TRUE(fault.fired());
        EXPECT_EQ(h, nullptr);  // and the handle it held is gone (the live counts show it)
    }
}

TEST_F(ToHost, Paths) {
    gxrt::TypeRef td = Types::Path();
    gxrt::TypeRef keeping = Types::Plain(gorix::kPath, sizeof(void*));
    struct Case {
        gxhost::Object value;
        gxrt::TypeArg descriptor;
        std::string text;
    };
    const Case cases[] = {
        {runtime().string("/a/b"), td, "/a/b"},
        {runtime().string(""), td, ""},
        {runtime().string("/c"), keeping, "/c"},
        {runtime().string(""), keeping, ""},
        {fixture("Text", {std::string("/a"), 0, std::string("b")}), td, "/a"},
    };
    for (const Case& c : cases) {
        // The location holds a path already; with the keeping descriptor the writer must destroy it.
        gorix::Path_t path = gxrt::Paths::Make("/old");
        write(id(c.value), &path, c.descriptor);
        // An empty text must still yield a path, not null. This is an ASSERT because the lines
        // below use the path.
        ASSERT_NE(path, nullptr) << c.text;
        EXPECT_EQ(gxrt::Paths::Text(path), c.text);
        gxrt::FDestroyPath(&path);
    }
    // Null from the start, so the two failing cases below show that neither leaves a path behind.
    gorix::Path_t path = nullptr;
    {
        gxrt::ScopedFault fault(gxrt::FaultPoint::FTextToPath);
        write(id(runtime().string("/refused")), &path, td);  // no error
        EXPECT_TRUE(fault.fired());
        EXPECT_EQ(path, nullptr);
    }
    EXPECT_EQ(failure([&] { write(id(fixture("NullText")), &path, td); }), "DNError 1173");
    EXPECT_EQ(path, nullptr);
}

// Two outcomes are kept apart: a known kind that cannot be written is passed over without an
// error, while an unknown kind raises 1173. In the first case write still checks that the
// identifier was freed.
TEST_F(ToHost, KindsThatAreNotWrittenAndUnknownKinds) {
    gxrt::TypeRef element = Types::I32();
    gxrt::TypeRef notWritten[] = {Types::SubString(), Types::SubArray(element), Types::Plain(0x84, 8)};
    for (const gxrt::TypeRef& td : notWritten) {
        uint8_t data[8];
        std::memset(data, 0xAB, sizeof data);
        EXPECT_EQ(failure([&] { write(value("System.Int32", "1"), data, td); }), "none") << td.kind();
        EXPECT_EQ(hex(data, sizeof data), "AB AB AB AB AB AB AB AB") << td.kind();
    }
    uint8_t data[4] = {};
    EXPECT_EQ(failure([&] { write(value("System.Int32", "1"), data, Types::Plain(0x77, 4)); }), "DNError 1173");
}

TEST_F(ToHost, DescriptorFailuresRaiseBeforeAnythingIsWritten) {
    gxrt::TypeRef td = Types::I32();
    int32_t datum = 0x5A5A5A5A;
    // A new ScopedFault per round keeps one failure point armed at a time. As the pattern in the
    // datum survives both, a failing GetKind or ResetData must end the call before the value is
    // stored.
    for (gxrt::FaultPoint point : {gxrt::FaultPoint::GetKind, gxrt::FaultPoint::ResetData}) {
        gxrt::ScopedFault fault(point);
        EXPECT_EQ(failure([&] { write(value("System.Int32", "1"), &datum, td); }),
                  "System.Runtime.InteropServices.COMException");
        EXPECT_TRUE(fault.fired());
        EXPECT_EQ(datum, 0x5A5A5A5A);
    }
    // Uses a slot of its own and the agent directly, to show that the free flag is honoured even
    // when the descriptor is null and nothing can be converted.
    gxhost::Id slot = value("System.Int32", "1");
    EXPECT_EQ(failure([&] { agent().convertToGXType(slot, &datum, nullptr, true); }), "DNError 1173");
    EXPECT_EQ(slot, 0);
}

}  // namespace
