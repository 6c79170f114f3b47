// Typed host values of the command line: text to gxrt data and back, the bytes they make, the texts
// refused, the datum a host picks for a .NET type, and that a value gives back all it held.
#include <gtest/gtest.h>
#include "support/LiveGuard.h"
#include <utility>
#include <cstring>
#include <string>
#include <vector>
#include <optional>
#include "HostValue.h"

namespace {

using gorix::cli::HostValue;

// Parses KIND:TEXT strings into host values and checks what comes out: the .NET type name, the
// text format() gives back, and the raw bytes behind data(). Most checks are tables whose rows
// name the input in the failure message, so one bad row does not hide the others. The byte checks
// fix the layout a host sees, including packed clusters and size-prefixed arrays. The last two
// tests follow ownership, first of cookies held by a value and then of data moved between values.
class HostValues : public test::LiveGuard {
protected:
};

/// The domain the values are for; the cookies the tests make name objects of it.
constexpr int32_t kDomain = 1;

HostValue parse(std::string_view text) {
    return HostValue::parse(text, kDomain);
}

/// A cookie the host releases, for an object of that domain.
gorix::MagicCookie_t cookieIn(int32_t domainId, int32_t objectId) {
    gorix::MagicCookie_t cookie = 0;
    EXPECT_EQ(gxrt::DNAllocCookieForObject(domainId, objectId, 1, &cookie), 0);
    return cookie;
}

// Copies n bytes into a vector so that they compare by content and print on failure. At least n
// bytes must be readable at the address.
std::vector<uint8_t> bytes(const void* at, size_t n) {
    const auto* p = static_cast<const uint8_t*>(at);
    return std::vector<uint8_t>(p, p + n);
}

TEST_F(HostValues, TextsComeBackAsTheyWentInWithTheTypeAHostPasses) {
    struct Case {
        std::string text, typeName, formatted;
    } cases[] = {
        {"i8:-128", "System.SByte", "i8:-128"},
        {"i32:5", "System.Int32", "i32:5"},
        {"u64:18446744073709551615", "System.UInt64", "u64:18446744073709551615"},
        {"f32:0.25", "System.Single", "f32:0.25"},
        {"f64:2.5", "System.Double", "f64:2.5"},
        {"bool:true", "System.Boolean", "bool:1"},
        {"bool:0", "System.Boolean", "bool:0"},
        {"str:abc", "System.String", "str:abc"},
        {"str:", "System.String", "str:"},
        {"str:a:b", "System.String", "str:a:b"},
        {"path:/data/x.txt", "System.String", "path:/data/x.txt"},
        {"time:2000-01-01T00:00:00Z", "System.DateTime", "time:2000-01-01T00:00:00Z"},
        {"time:1903-12-31T23:59:59.25Z", "System.DateTime", "time:1903-12-31T23:59:59.25Z"},
        {"time:1601-01-01T00:00:00Z", "System.DateTime", "time:1601-01-01T00:00:00Z"},
        {"time:9999-12-31T23:59:59Z", "System.DateTime", "time:9999-12-31T23:59:59Z"},
        {"ref:0", "System.Object", "ref:0"},
        {"[i32]:1,2,3", "System.Int32[]", "[i32]:1,2,3"},
        {"[i32]:", "System.Int32[]", "[i32]:"},
        {"[str]:a,b", "System.String[]", "[str]:a,b"},
        {"[[f64]]:1,2;3,4", "System.Double[,]", "[[f64]]:1,2;3,4"},
        {"{i32:1,str:a}", "System.Object[]", "{i32:1,str:a}"},
        {"{i32:1,{bool:1,u8:2},str:z}", "System.Object[]", "{i32:1,{bool:1,u8:2},str:z}"},
        {"{}", "System.Object[]", "{}"},
    };
    for (const Case& c : cases) {
        HostValue v = parse(c.text);
        EXPECT_EQ(v.typeName(), c.typeName) << c.text;
        EXPECT_EQ(v.format(), c.formatted) << c.text;
        // A null location would be read as the null value.
        EXPECT_NE(v.data(), nullptr) << c.text;
    }
}

TEST_F(HostValues, TheHostDataTheyMake) {
    HostValue number = parse("i32:-2");
    EXPECT_EQ(bytes(number.data(), 4), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
    // 1904-01-01 00:00:01.5 UTC: fraction 2^63, whole seconds 1.
    HostValue time = parse("time:1904-01-01T00:00:01.5Z");
    gorix::ATime128 t;
    std::memcpy(&t, time.data(), sizeof t);
    EXPECT_EQ(t.fraction, 0x8000000000000000u);
    EXPECT_EQ(t.seconds, 1);
    // A 2 x 3 array: the sizes, then the elements row by row, in a block of exactly that size.
    HostValue matrix = parse("[[i32]]:1,2,3;4,5,6");
    gorix::GXHandle h;
    std::memcpy(&h, matrix.data(), sizeof h);
    ASSERT_EQ(gxrt::Memory::HandleSize(h), 32u);
    std::vector<int32_t> words(8);
    std::memcpy(words.data(), *h, 32);
    EXPECT_EQ(words, (std::vector<int32_t>{2, 3, 1, 2, 3, 4, 5, 6}));
    // A cluster's elements lie one after the other.
    HostValue cluster = parse("{u8:7,i16:-1,bool:1}");
    EXPECT_EQ(bytes(cluster.data(), 4), (std::vector<uint8_t>{7, 0xFF, 0xFF, 1}));
}

// Each refusal names the text and what is wrong with it.
TEST_F(HostValues, TextsThatAreRefused) {
    const std::pair<std::string_view, std::string> refused[] = {
        {"5", "5 is not a value: a value is KIND:TEXT (i32:5, [i32]:1,2, {i32:1,str:a})"},
        {"x:1", "x is not a kind (i8 i16 i32 i64 u8 u16 u32 u64 f32 f64 bool str path time ref enum)"},
        {"i32:", "'' is not a number of kind i32"},
        {"i32:x", "x is not a number of kind i32"},
        {"i32:1.5", "1.5 is not a number of kind i32"},
        {"i8:300", "300 is out of range for i8"},
        {"u8:300", "300 is out of range for u8"},
        {"u8:-1", "-1 is out of range for u8"},
        {"u8:-x", "-x is not a number of kind u8"},
        {"i64:99999999999999999999", "99999999999999999999 is out of range for i64"},
        {"bool:2", "2 is not a boolean (1, 0, true or false)"},
        {"f64:1e", "1e is not a number of kind f64"},
        {"[i32]:1,x", "x is not a number of kind i32"},
        {"[[i32]]:1,2;3", "[[i32]]:1,2;3 has rows of different lengths"},
        {"[[[i32]]]:1", "[[[i32]]]:1 is not a value: arrays have one or two dimensions"},
        {"{i32:1", "{i32:1 is not a cluster: it must end in }"},
        {"{i32:1,nope}", "nope is not a value: a value is KIND:TEXT (i32:5, [i32]:1,2, {i32:1,str:a})"},
        {"time:2000-01-01", "2000-01-01 is not a UTC time (YYYY-MM-DDTHH:MM:SS[.f]Z)"},
        {"time:2000-13-01T00:00:00Z", "2000-13-01T00:00:00Z is not a UTC time (YYYY-MM-DDTHH:MM:SS[.f]Z)"},
        {"time:2000-01-01T00:00:00+01:00", "2000-01-01T00:00:00+01:00 is not a UTC time: it must end in Z"},
        {std::string_view("path:a\0b", 8), "the text is not a path (a path holds no NUL)"},
        {"time:1600-12-31T23:59:59Z",
         "1600-12-31T23:59:59Z is out of range for time (1601-01-01T00:00:00Z to 9999-12-31T23:59:59.9999999Z)"},
        {"time:0000-01-01T00:00:00Z",
         "0000-01-01T00:00:00Z is out of range for time (1601-01-01T00:00:00Z to 9999-12-31T23:59:59.9999999Z)"},
        {"ref:-1", "-1 is out of range for ref"},
    };
    for (const auto& [text, message] : refused) {
        SCOPED_TRACE(std::string(text));
        try {
            parse(text);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), message);
        }
    }
}

// Cookie values start alike in every process: a reference number is taken only when it is live here
// and names an object of the value's domain, alone, in a cluster or in an array; a refused value
// releases nothing it did not own.
TEST_F(HostValues, ReferenceNumbersOfAnotherProcessOrDomainAreRefused) {
    const gorix::MagicCookie_t here = cookieIn(kDomain, 11), elsewhere = cookieIn(kDomain + 1, 12);
    const std::string notLive = std::to_string(here + 1000), other = std::to_string(elsewhere);
    const std::string notLiveReason = notLive + " is not a live reference number of this process: a reference names "
                                                "an object only in the run that printed it (ref:0 is null)";
    const std::string otherReason = other + " is a reference number of domain 2, not of domain 1";
    const std::pair<std::string, std::string> refused[] = {
        {"ref:" + notLive, notLiveReason},
        {"{i32:1,ref:" + notLive + "}", notLiveReason},
        {"[ref]:" + notLive, notLiveReason},
        {"ref:" + other, otherReason},
        {"{str:a,{ref:" + other + "}}", otherReason},
        {"[ref]:0," + other, otherReason},
    };
    for (const auto& [text, message] : refused) {
        SCOPED_TRACE(text);
        try {
            parse(text);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), message);
        }
    }
    EXPECT_TRUE(gxrt::Cookies::Find(elsewhere));
    EXPECT_EQ(parse("ref:" + std::to_string(here)).format(), "ref:" + std::to_string(here));
    EXPECT_FALSE(gxrt::Cookies::Find(here));  // taken over by the value, and released with it
    EXPECT_TRUE(gxrt::Cookies::Release(elsewhere));
}

TEST_F(HostValues, TheDatumAHostPicksForATypesInformation) {
    gorix::GXEnumInfo enumInfo{};
    // The field is a plain char*, hence the cast; the literal behind it must not be written to.
    // Being a byte, it makes the enum rows expect u8 and [u8].
    enumInfo.underlyingTypeName = const_cast<char*>("System.Byte");
    struct Case {
        const char* typeName;
        const char* elementTypeName;
        int32_t flags, rank;
        // The fresh datum as text: zero for numbers, nothing for strings and arrays, the 1904
        // epoch for a time. A type with no kind of its own, or with no name at all, becomes a
        // reference with cookie 0.
        std::string empty;
    } cases[] = {
        {"System.Int32", nullptr, 0, 0, "i32:0"},
        {"System.Char", nullptr, 0, 0, "u16:0"},
        {"System.Decimal", nullptr, 0, 0, "f64:0"},
        {"System.String", nullptr, 0, 0, "str:"},
        {"System.DateTime", nullptr, 0, 0, "time:1904-01-01T00:00:00Z"},
        {"Fixtures.Small", nullptr, gorix::kTypeIsEnum, 0, "u8:0"},
        {"System.Double[,]", "System.Double", 0, 2, "[[f64]]:"},
        {"Fixtures.Small[]", "Fixtures.Small", gorix::kTypeIsEnumArray, 1, "[u8]:"},
        {"System.Text.StringBuilder", nullptr, 0, 0, "ref:0"},
        {"System.Object[]", "System.Object", 0, 1, "[ref]:"},
        {nullptr, nullptr, 0, 0, "ref:0"},
    };
    for (const Case& c : cases) {
        gorix::GXTypeInfo info{};
        info.typeName = const_cast<char*>(c.typeName);
        info.elementTypeName = const_cast<char*>(c.elementTypeName);
        info.flags = c.flags;
        info.arrayRank = c.rank;
        // In this table only the enum rows set flags, so the enum details are attached to those
        // alone.
        info.pEnumInfo = c.flags ? &enumInfo : nullptr;
        // Streaming a null char* is not allowed, so the row without a type name prints a word
        // instead.
        EXPECT_EQ(HostValue::forType(info).format(), c.empty) << (c.typeName ? c.typeName : "null");
    }
}

TEST_F(HostValues, AValueReleasesTheCookiesItHolds) {
    const std::vector<gorix::MagicCookie_t> made = {cookieIn(kDomain, 11), cookieIn(kDomain, 12)};
    {
        HostValue single = parse("ref:" + std::to_string(made[0]));
        EXPECT_TRUE(single.isReference());
        EXPECT_EQ(single.cookie(), made[0]);
        HostValue inCluster = parse("{i32:1,ref:" + std::to_string(made[1]) + "}");
        EXPECT_FALSE(inCluster.isReference());
    }
    EXPECT_FALSE(gxrt::Cookies::Find(made[0]));
    EXPECT_FALSE(gxrt::Cookies::Find(made[1]));
}

TEST_F(HostValues, MovedValuesOwnTheirDataOnce) {
    HostValue a = parse("[str]:x,y");
    HostValue b = std::move(a);
    EXPECT_EQ(b.format(), "[str]:x,y");
    a = parse("str:z");
    b = std::move(a);
    EXPECT_EQ(b.format(), "str:z");
}

/// An enumeration look-up over two made-up enumerations, as the command line's look-up answers.
std::optional<gorix::cli::EnumType> twoEnums(const std::string& name) {
    if (name == "Ns.Access")
        return gorix::cli::EnumType{"Ns.Access, Lib", "System.Int32", {{"Read", 1}, {"Write", 2}, {"Both", 3}}};
    if (name == "Ns.Wide")
        return gorix::cli::EnumType{"Ns.Wide, Lib", "System.UInt32", {{"Top", 4294967295}}};
    return std::nullopt;
}

// An enumeration value passes as its underlying integer with the enumeration's name; flags join.
TEST_F(HostValues, EnumerationMembersPassAsTheirUnderlyingValue) {
    const std::pair<std::string, std::string> cases[] = {
        {"enum:Ns.Access.Write", "i32:2"},
        {"enum:Ns.Access.Read|Write", "i32:3"},
        {"enum:Ns.Access.Read,Ns.Access.Write", "i32:3"},
        {"enum:Ns.Wide.Top", "u32:4294967295"},
    };
    for (const auto& [text, formatted] : cases) {
        HostValue v = HostValue::parse(text, kDomain, twoEnums);
        EXPECT_EQ(v.format(), formatted) << text;
        EXPECT_EQ(v.typeName(), text.find("Wide") != std::string::npos ? "Ns.Wide, Lib" : "Ns.Access, Lib") << text;
    }
    HostValue inCluster = HostValue::parse("{enum:Ns.Access.Read|Write,i32:1}", kDomain, twoEnums);
    EXPECT_EQ(inCluster.format(), "{i32:3,i32:1}");
}

TEST_F(HostValues, EnumerationTextsThatNameNoMemberAreRefused) {
    const std::pair<std::string, std::string> cases[] = {
        {"enum:Ns.Access.Exec", "Exec is not a member of Ns.Access (Read Write Both)"},
        {"enum:Ns.Access.Read|", "'' is not a member of Ns.Access (Read Write Both)"},
        {"enum:Ns.Other.Read", "Ns.Other is not an enumeration type of the core library or the call's assembly"},
        {"enum:Read", "enum:Read is not an enumeration value (enum:NAMESPACE.TYPE.MEMBER, members joined with | or ,)"},
    };
    for (const auto& [text, message] : cases) {
        try {
            HostValue::parse(text, kDomain, twoEnums);
            ADD_FAILURE() << text << " was taken";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
    EXPECT_THROW(parse("enum:Ns.Access.Read"), std::invalid_argument);  // no look-up, no enumeration
}

// JSON of every shape, with the strings escaped.
TEST_F(HostValues, ValuesAsJson) {
    const std::pair<std::string, std::string> cases[] = {
        {"i32:-5", R"({"kind":"i32","value":-5})"},
        {"f64:2.5", R"({"kind":"f64","value":2.5})"},
        {"f64:inf", R"({"kind":"f64","value":"inf"})"},
        {"bool:1", R"({"kind":"bool","value":true})"},
        {"str:a\"b\\c\n\x01", R"({"kind":"str","value":"a\"b\\c\n\u0001"})"},
        {"time:2000-01-01T00:00:00Z", R"({"kind":"time","value":"2000-01-01T00:00:00Z"})"},
        {"[i32]:1,2,3", R"({"kind":"[i32]","value":[1,2,3]})"},
        {"[i32]:", R"({"kind":"[i32]","value":[]})"},
        {"[[f64]]:1,2;3,4", R"({"kind":"[[f64]]","value":[[1,2],[3,4]]})"},
        {"[[f64]]:", R"({"kind":"[[f64]]","value":[]})"},
        {"{i32:1,str:a}", R"({"kind":"cluster","value":[{"kind":"i32","value":1},{"kind":"str","value":"a"}]})"},
    };
    for (const auto& [text, json] : cases)
        EXPECT_EQ(parse(text).json(), json) << text;
}

}  // namespace
