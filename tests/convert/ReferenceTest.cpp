// Reference numbers and variants through the agent: cookies both ways and who releases them, raw
// reference numbers of other kinds, values into host variants, and refused or hostile host answers.
#include <cstring>
#include <string>
#include <vector>
#include "catalogue/LiveCheck.h"
#include "convert/ConversionTest.h"

namespace {

using test::Conversion;
using test::runtime;
using gxrt::Types;

bool same(const gxhost::Object& a, const gxhost::Object& b) {
    return runtime().callStatic("Conversion", "Fixtures.Conversion", "Same", {a, b}).asBool();
}

/// Frees the identifier that comes with every released cookie, as a host does, and records the
/// released cookies in order.
class References : public Conversion {
protected:
    void SetUp() override {
        Conversion::SetUp();
        gxrt::Cookies::SetReleaseHook([this](gorix::MagicCookie_t cookie, const gxrt::CookieInfo& info) {
            released.push_back(cookie);
            runtime().dispose(info.objectId);
        });
    }
    void TearDown() override {
        gxrt::Cookies::SetReleaseHook({});
        Conversion::TearDown();
    }

    /// Writes a value into a reference number and gives the cookie stored there.
    static gorix::MagicCookie_t cookieFor(gxhost::Id value, gxrt::TypeArg td) {
        gorix::MagicCookie_t cookie = 0x5A5A5A5A;
        write(value, &cookie, td);
        return cookie;
    }
    static void setHostFrees(bool value) {
        fixture("SetHostFreesCookies", {agent().object(), value});
    }

    std::vector<gorix::MagicCookie_t> released;
};

TEST_F(References, ObjectsCrossAsCookiesTheHostReleases) {
    gxrt::TypeRef td = Types::Refnum();
    gxhost::Object text = runtime().string("held");
    const gorix::MagicCookie_t first = cookieFor(id(text), td);
    const gorix::MagicCookie_t second = cookieFor(id(text), td);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, first);
    auto a = gxrt::Cookies::Find(first), b = gxrt::Cookies::Find(second);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->hostFrees);
    EXPECT_EQ(a->domainId, agent().domainId());
    EXPECT_NE(a->objectId, b->objectId) << "each cookie has its own identifier";
    EXPECT_TRUE(same(runtime().target(a->objectId), text));
    // Read back, the cookie gives the same object.
    gorix::MagicCookie_t datum = first;
    gxhost::Id back = agent().convertToDNType(&datum, td.get());
    EXPECT_TRUE(same(runtime().target(back), text));
    agent().freeInstance(back);
    EXPECT_EQ(fixture("KeptCookies", {agent().object()}).asInt32(), 0);
    EXPECT_TRUE(gxrt::Cookies::Release(first));
    EXPECT_TRUE(gxrt::Cookies::Release(second));
}

TEST_F(References, WhatReadsAsNullAndWhatWritesZero) {
    gxrt::TypeRef td = Types::Refnum();
    gorix::MagicCookie_t none = 0, unknown = 0x7777;
    EXPECT_EQ(read(&none, td), "null");
    EXPECT_EQ(read(&unknown, td), "null");
    gorix::MagicCookie_t datum = 0x5A5A5A5A;
    gxhost::Id null = 0;
    agent().convertToGXType(null, &datum, td.get(), true);
    EXPECT_EQ(datum, 0x5A5A5A5Au) << "a null identifier writes nothing";
}

TEST_F(References, OtherRefnumKindsReadRawAndWriteZero) {
    gxrt::TypeRef td = Types::Refnum(7);
    struct Case {
        uint32_t datum;
        std::string expected;
    } cases[] = {{0, "System.IntPtr:0"}, {0x1234, "System.IntPtr:4660"}, {0xFFFFFFFF, "System.IntPtr:-1"}};
    for (const Case& c : cases) {
        uint32_t datum = c.datum;
        EXPECT_EQ(read(&datum, td), c.expected);
    }
    EXPECT_EQ(cookieFor(value("System.Int32", "5"), td), 0u);
    EXPECT_EQ(gxrt::live().cookies, 0);
}

TEST_F(References, TheConverterReleasesTheCookiesItKeeps) {
    gxrt::TypeRef td = Types::Refnum();
    int32_t probe = 1;
    agent().freeInstance(agent().convertToDNType(&probe, Types::I32().get()));  // the converter exists
    setHostFrees(false);
    std::vector<gorix::MagicCookie_t> made;
    for (const char* text : {"1", "2", "3"})
        made.push_back(cookieFor(value("System.Int32", text), td));
    setHostFrees(true);
    for (gorix::MagicCookie_t c : made) {
        ASSERT_TRUE(gxrt::Cookies::Find(c));
        EXPECT_FALSE(gxrt::Cookies::Find(c)->hostFrees);
    }
    EXPECT_EQ(fixture("KeptCookies", {agent().object()}).asInt32(), 3);
    fixture("ReleaseCookies", {agent().object()});
    EXPECT_EQ(released, made) << "first made first";
    EXPECT_EQ(fixture("KeptCookies", {agent().object()}).asInt32(), 0);
    fixture("ReleaseCookies", {agent().object()});
    EXPECT_EQ(released.size(), 3u);
}

TEST_F(References, ARefusedCookieLeavesZeroAndKeepsNoIdentifier) {
    gxrt::TypeRef td = Types::Refnum();
    gxhost::Object text = runtime().string("refused");
    gxhost::Id slot = id(text);
    // Mono hands a freed handle value out again at once: the next identifier shows whether the
    // converter's identifier was given up.
    const gxhost::Id probe = id(text);
    runtime().dispose(probe);
    gorix::MagicCookie_t datum = 0x5A5A5A5A;
    {
        gxrt::ScopedFault fault(gxrt::FaultPoint::DNAllocCookieForObject, 1, gxrt::status::kOutOfMemory);
        EXPECT_EQ(failure([&] { write(slot, &datum, td); }), "DNError 1002");
    }
    EXPECT_EQ(datum, 0u);
    const gxhost::Id next = id(text);
    EXPECT_EQ(next, probe);
    runtime().dispose(next);
}

TEST_F(References, HostileReferenceNumbers) {
    gxrt::TypeRef td = Types::Refnum();
    // A cookie the host made for an identifier that names no live handle.
    gorix::MagicCookie_t stale = 0;
    ASSERT_EQ(gxrt::DNAllocCookieForObject(agent().domainId(), 0x7FFF0001, 1, &stale), 0);
    gxrt::Cookies::SetReleaseHook({});
    EXPECT_EQ(failure([&] { read(&stale, td); }), "System.Exception") << "TARGET handle";
    EXPECT_TRUE(gxrt::Cookies::Release(stale));
    // A refnum descriptor that fails its own calls: each failure is the platform's, nothing is held.
    gorix::MagicCookie_t datum = 0;
    for (gxrt::FaultPoint point : {gxrt::FaultPoint::QueryInterface, gxrt::FaultPoint::GetRefnumKind}) {
        {
            gxrt::ScopedFault fault(point);
            EXPECT_EQ(failure([&] { read(&datum, td); }), "System.Runtime.InteropServices.COMException");
        }
        gxrt::ScopedFault fault(point);
        EXPECT_EQ(failure([&] { write(value("System.Int32", "1"), &datum, td); }),
                  "System.Runtime.InteropServices.COMException");
        EXPECT_EQ(datum, 0u);
    }
}

TEST_F(References, ValuesIntoVariantsOfTheirRunTimeType) {
    test::LiveCheck blocks;  // the type information records are emptied again
    gxrt::TypeRef td = Types::Variant();
    struct Case {
        std::string type, text, typeName, contents;
    } cases[] = {
        {"System.Int32", "5", "System.Int32", "System.Int32:5"},
        {"System.String", "abc", "System.String", "System.String:abc"},
        {"System.Double", "0.5", "System.Double", "System.Double:0.5"},
        {"Fixtures.Colour, Conversion", "Blue", "Fixtures.Colour", "System.Int32:3"},
    };
    for (const Case& c : cases) {
        gorix::GxVariant* v = nullptr;
        write(value(c.type, c.text), &v, td);
        ASSERT_NE(v, nullptr) << c.type;
        EXPECT_EQ(gxrt::Variants::TypeName(v), c.typeName);
        gxrt::TypeRef contentsType = gxrt::Variants::Descriptor(v);
        EXPECT_EQ(read(gxrt::Variants::Contents(v), contentsType), c.contents);
        gxrt::Variants::Dispose(&v);
    }
    // An object without a host type goes in as a cookie, which the host releases.
    gorix::GxVariant* v = nullptr;
    gxhost::Object plain = fixture("Plain");
    write(id(plain), &v, td);
    EXPECT_EQ(gxrt::Variants::TypeName(v), "System.Object");
    gorix::MagicCookie_t cookie = 0;
    std::memcpy(&cookie, gxrt::Variants::Contents(v), sizeof cookie);
    ASSERT_TRUE(gxrt::Cookies::Find(cookie));
    EXPECT_TRUE(same(runtime().target(gxrt::Cookies::Find(cookie)->objectId), plain));
    EXPECT_TRUE(gxrt::Cookies::Release(cookie));
    gxrt::Variants::Dispose(&v);
}

TEST_F(References, RefusedOrHostileVariants) {
    test::LiveCheck blocks;
    gxrt::TypeRef td = Types::Variant();
    gorix::GxVariant* v = nullptr;
    {
        gxrt::ScopedFault fault(gxrt::FaultPoint::InitGxVarToDNTypeAndGetContents, 1, gxrt::status::kBadArgument);
        EXPECT_EQ(failure([&] { write(value("System.Int32", "5"), &v, td); }), "DNError 1001");
    }
    EXPECT_EQ(v, nullptr);
    // A location that holds no variant of the host's: its ResetData refuses, nothing is made.
    auto* foreign = reinterpret_cast<gorix::GxVariant*>(uintptr_t{0x10});
    EXPECT_EQ(failure([&] { write(value("System.Int32", "5"), &foreign, td); }),
              "System.ArgumentException");
}

}  // namespace
