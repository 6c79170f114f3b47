// Type information records: flags, names, the by-reference rule, assembly paths, enumeration members.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "catalogue/LiveCheck.h"
#include "support/Runtime.h"

namespace {

using gxhost::Catalogue;
using test::runtime;
using test::text;

constexpr const char* kFixture = "Catalogue";

// A null result reads "<null>", the same as text() gives for a null catalogue string, so the two
// sides can be compared directly even when the platform has no value.
std::string managedText(const gxhost::Object& obj, const char* getter) {
    gxhost::Object value = runtime().call(obj, getter);
    return value.isNull() ? "<null>" : value.asString();
}

gxhost::Object fixtureType(const std::string& name) {
    return Catalogue::type(name + ", Catalogue");
}

// Covers the seven pointers and leaves out flags and arrayRank, because freeing keeps those two. A
// new pointer in the record has to be added here to be checked.
bool allPointersNull(const gorix::GXTypeInfo& r) {
    return !r.typeName && !r.assemblyName && !r.assemblyPath && !r.assemblyQualifiedName && !r.elementTypeName &&
           !r.elementAssemblyName && !r.pEnumInfo;
}

struct Shape {
    const char* type;          // Type.GetType name
    int32_t flags;
    int32_t rank;
    const char* typeName;
    const char* elementName;   // null: none
    const char* enumOf;        // full name of the enumeration pEnumInfo describes, or null
};

class TypeShapes : public ::testing::TestWithParam<Shape> {};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of Shape;
// without it a failing case would print as raw bytes.
void PrintTo(const Shape& s, std::ostream* os) {
    *os << s.type;
}

TEST_P(TypeShapes, FlagsRankAndElementFollowTheType) {
    test::LiveCheck live;
    const Shape& s = GetParam();
    gxhost::Object type = Catalogue::type(s.type);
    gorix::GXTypeInfo r;
    std::memset(&r, 0xCD, sizeof r);  // the fill must not rely on a cleared record
    Catalogue::fillTypeInfo(type, &r);
    EXPECT_EQ(r.flags, s.flags);
    EXPECT_EQ(r.arrayRank, s.rank);
    EXPECT_EQ(text(r.typeName), s.typeName);
    EXPECT_EQ(text(r.elementTypeName), s.elementName ? s.elementName : "<null>");
    EXPECT_EQ(r.elementAssemblyName != nullptr, s.elementName != nullptr);
    ASSERT_NE(r.assemblyPath, nullptr);
    // enumOf only decides which branch runs. The values checked here are those of Fixtures.Color,
    // so a row with a different enumeration would need checks of its own.
    if (s.enumOf) {
        ASSERT_NE(r.pEnumInfo, nullptr);
        EXPECT_EQ(text(r.pEnumInfo->underlyingTypeName), "System.Int32");
        EXPECT_EQ(r.pEnumInfo->numValues, 3);
        EXPECT_EQ(text(r.pEnumInfo->names[0]), "Red");
    } else {
        EXPECT_EQ(r.pEnumInfo, nullptr);
    }
    Catalogue::freeTypeInfo(&r);
    EXPECT_TRUE(allPointersNull(r));
    EXPECT_EQ(r.flags, s.flags);  // flags and rank are left as they are
}

// Flags add up: 1 enumeration, 2 array of an enumeration, 4 interface, 8 array of an interface, 16
// by reference. Color& is therefore 16 + 1 = 17 and is named without the '&'. Color[][] is an
// array of Color[], which is no enumeration itself, so it has rank 1, flags 0 and no member list.
// A pointer has an element type but rank 0. The cases are named by index, so a row put in the
// middle renames those after it.
INSTANTIATE_TEST_SUITE_P(
    TypeInfo, TypeShapes,
    ::testing::Values(Shape{"Fixtures.Plain, Catalogue", 0, 0, "Fixtures.Plain", nullptr, nullptr},
                      Shape{"Fixtures.Color, Catalogue", 1, 0, "Fixtures.Color", nullptr, "Fixtures.Color"},
                      Shape{"Fixtures.Color&, Catalogue", 17, 0, "Fixtures.Color", nullptr, "Fixtures.Color"},
                      Shape{"Fixtures.Color[,], Catalogue", 2, 2, "Fixtures.Color[,]", "Fixtures.Color", "Fixtures.Color"},
                      Shape{"Fixtures.Color[][], Catalogue", 0, 1, "Fixtures.Color[][]", "Fixtures.Color[]", nullptr},
                      Shape{"Fixtures.IShape, Catalogue", 4, 0, "Fixtures.IShape", nullptr, nullptr},
                      Shape{"Fixtures.IShape[], Catalogue", 8, 1, "Fixtures.IShape[]", "Fixtures.IShape", nullptr},
                      Shape{"System.Int32*", 0, 0, "System.Int32*", "System.Int32", nullptr},
                      Shape{"System.String&", 16, 0, "System.String", nullptr, nullptr}),
    [](const ::testing::TestParamInfo<Shape>& info) { return "case" + std::to_string(info.index); });

TEST(TypeInfo, AssemblyTextsAgreeWithReflection) {
    test::LiveCheck live;
    struct Case {
        gxhost::Object type;
        std::string path;  // expected assemblyPath; "*" for "the assembly's own location"
    };
    // The fixture assembly is expected in the build's binary folder, so its path is spelled out
    // here rather than taken from reflection.
    const std::string local = std::string(GORIX_BIN_DIR) + "/Catalogue.dll";
    std::vector<Case> cases = {{fixtureType("Fixtures.Plain"), local},
                               {Catalogue::type("System.Uri, System, Version=4.0.0.0, Culture=neutral, "
                                                "PublicKeyToken=b77a5c561934e089"), "*"},
                               {Catalogue::type("System.String"), "*"},
                               {runtime().callStatic(kFixture, "Fixtures.Types", "InMemory"), ""}};
    for (const Case& c : cases) {
        gxhost::Object assembly = runtime().call(c.type, "get_Assembly");
        bool fromCache = runtime().call(assembly, "get_GlobalAssemblyCache").asBool();
        gorix::GXTypeInfo r{};
        Catalogue::fillTypeInfo(c.type, &r);
        SCOPED_TRACE(text(r.typeName));
        EXPECT_EQ(text(r.assemblyName), managedText(assembly, "get_FullName"));
        EXPECT_EQ(text(r.assemblyQualifiedName), managedText(c.type, "get_AssemblyQualifiedName"));
        // 32 is the flag for an assembly from the global assembly cache and has to agree with what
        // reflection says about it.
        EXPECT_EQ((r.flags & 32) != 0, fromCache);
        std::string expected = c.path;
        // The star is resolved only now, since the answer depends on fromCache: empty text for a
        // cached assembly, its location otherwise.
        if (expected == "*")
            expected = fromCache ? "" : managedText(assembly, "get_Location");
        EXPECT_EQ(text(r.assemblyPath), expected);  // empty text, never null, for the cache and in-memory
        Catalogue::freeTypeInfo(&r);
    }
    // The framework's own assemblies come from the cache on this installation.
    gorix::GXTypeInfo uri{};
    // Index 1 is System.Uri, so the rows of cases can't be reordered without changing this. The
    // expected 32 is the whole flag word: from the cache and nothing else.
    Catalogue::fillTypeInfo(cases[1].type, &uri);
    EXPECT_EQ(uri.flags, 32);
    EXPECT_EQ(text(uri.assemblyPath), "");
    // A second operation that empties a record; it has to leave the same null pointers as
    // freeTypeInfo.
    Catalogue::reflectFreeTypeInfo(&uri);
    EXPECT_TRUE(allPointersNull(uri));
}

// Values are widened to 64 bits by their own type: All, 0xFFFFFFFF as UInt32, becomes 4294967295
// and not -1, while Minus, 0xFF as SByte, stays -1. The order compares the bits as unsigned, which
// puts 0xFF behind 1.
TEST(TypeInfo, EnumerationMembersInThePlatformsOrderWithUnsignedValuesZeroExtended) {
    test::LiveCheck live;
    struct Case {
        gxhost::Object type;
        std::string underlying;
        std::vector<std::string> names;
        std::vector<int64_t> values;
    };
    std::vector<Case> cases = {
        {Catalogue::type("System.IO.FileAccess"), "System.Int32", {"Read", "Write", "ReadWrite"}, {1, 2, 3}},
        {fixtureType("Fixtures.Wide"), "System.UInt32", {"Zero", "All"}, {0, 4294967295LL}},
        {fixtureType("Fixtures.Small"), "System.SByte", {"Plus", "Minus"}, {1, -1}},  // unsigned order: 0xFF last
        {fixtureType("Fixtures.Same"), "System.Int32", {"A", "B", "C"}, {1, 1, 2}},
        {fixtureType("Fixtures.Nothing"), "System.Int32", {}, {}},
    };
    for (const Case& c : cases) {
        gorix::GXTypeInfo r{};
        Catalogue::fillTypeInfo(c.type, &r);
        SCOPED_TRACE(text(r.typeName));
        ASSERT_NE(r.pEnumInfo, nullptr);
        // Refers into r, so it must not be used after the free call at the end of the loop.
        const gorix::GXEnumInfo& e = *r.pEnumInfo;
        EXPECT_EQ(text(e.underlyingTypeName), c.underlying);
        ASSERT_EQ(e.numValues, static_cast<int32_t>(c.values.size()));
        ASSERT_NE(e.names, nullptr);  // valid blocks also for no members
        ASSERT_NE(e.values, nullptr);
        std::vector<std::string> names;
        for (int32_t i = 0; i < e.numValues; ++i)
            names.push_back(text(e.names[i]));
        // Picks out Fixtures.Same, where A and B are both 1: only C at 2 has a certain place. The
        // values are still compared in full below, since 1, 1, 2 is the same either way.
        if (c.names.size() == 3 && c.names[0] == "A") {
            // Members sharing a value each have their own entry; their order among themselves is the platform's.
            EXPECT_EQ(names.size(), 3u);
            EXPECT_EQ(names[2], "C");
        } else {
            EXPECT_EQ(names, c.names);
        }
        EXPECT_EQ(std::vector<int64_t>(e.values, e.values + e.numValues), c.values);
        Catalogue::freeTypeInfo(&r);
    }
}

// The test doesn't free r after a failure, so the leak check at its end also shows whether
// fillTypeInfo released what it had allocated before it failed.
TEST(TypeInfo, AFailureEmptiesTheRecordAndLeavesNothingBehind) {
    test::LiveCheck live;
    gorix::GXTypeInfo r{};
    // 2^63 does not fit a signed 64-bit value: the platform's overflow, after the record was emptied.
    gxhost::Error e = test::errorOf([&] { Catalogue::fillTypeInfo(fixtureType("Fixtures.Huge"), &r); });
    EXPECT_NE(test::failure(e).find("System.OverflowException"), std::string::npos) << test::failure(e);
    EXPECT_TRUE(allPointersNull(r));
    // A null type is the platform's null-reference failure; the record is emptied all the same.
    e = test::errorOf([&] { Catalogue::fillTypeInfo(gxhost::Object(), &r); });
    EXPECT_NE(test::failure(e).find("System.NullReferenceException"), std::string::npos) << test::failure(e);
    EXPECT_TRUE(allPointersNull(r));
    // No record at all is refused instead of written through.
    e = test::errorOf([&] { Catalogue::fillTypeInfo(Catalogue::type("System.String"), nullptr); });
    EXPECT_NE(test::failure(e).find("System.ArgumentNullException"), std::string::npos) << test::failure(e);
}

// Freeing nulls the pointers, so a repeated call finds nothing to do. That lets a caller free a
// record without tracking whether it was filled, provided it was cleared at the start as r is
// here.
TEST(TypeInfo, EmptyingTwiceOrANeverFilledRecordDoesNothing) {
    test::LiveCheck live;
    gorix::GXTypeInfo r{};
    Catalogue::freeTypeInfo(&r);
    Catalogue::freeTypeInfo(nullptr);
    Catalogue::fillTypeInfo(fixtureType("Fixtures.Color"), &r);
    Catalogue::freeTypeInfo(&r);
    Catalogue::freeTypeInfo(&r);
    Catalogue::reflectFreeTypeInfo(&r);
    EXPECT_TRUE(allPointersNull(r));
}

TEST(TypeInfo, TheAgentDescribesTheRunTimeTypeOfAnObject) {
    test::LiveCheck live;
    const gxhost::Agent& agent = runtime().defaultAgent();
    std::vector<gxhost::Id> none;
    gxhost::Id id = agent.createInstance("Catalogue", std::nullopt, "Fixtures.Plain", {}, none);
    gorix::GXTypeInfo viaAgent{}, direct{};
    // The agent takes an object's identifier where fillTypeInfo takes a type; for a Plain object
    // both have to give the same texts and flags.
    agent.getTypeInfoForObject(id, &viaAgent);
    Catalogue::fillTypeInfo(fixtureType("Fixtures.Plain"), &direct);
    EXPECT_EQ(text(viaAgent.typeName), text(direct.typeName));
    EXPECT_EQ(text(viaAgent.assemblyName), text(direct.assemblyName));
    EXPECT_EQ(text(viaAgent.assemblyPath), text(direct.assemblyPath));
    EXPECT_EQ(text(viaAgent.assemblyQualifiedName), text(direct.assemblyQualifiedName));
    EXPECT_EQ(viaAgent.flags, direct.flags);
    agent.freeTypeInfo(&viaAgent);
    EXPECT_TRUE(allPointersNull(viaAgent));
    Catalogue::freeTypeInfo(&direct);
    agent.freeInstance(id);

    // Identifier 0 gives the agent no object to describe and ends in the platform's null-reference
    // failure.
    gxhost::Error e = test::errorOf([&] { agent.getTypeInfoForObject(0, &viaAgent); });
    EXPECT_NE(test::failure(e).find("System.NullReferenceException"), std::string::npos) << test::failure(e);

    // This identifier is made from an existing object and given back with dispose at the end. The
    // proxy's reported type is abstract, so the agent refuses to describe it.
    gxhost::Id proxy = runtime().newObjectId(runtime().callStatic(kFixture, "Fixtures.Types", "AbstractProxy"));
    e = test::errorOf([&] { agent.getTypeInfoForObject(proxy, &viaAgent); });
    EXPECT_NE(test::failure(e).find("System.Exception: Type of object was returned as Fixtures.RemoteShape, which is an abstract type."),
              std::string::npos) << test::failure(e);
    EXPECT_TRUE(allPointersNull(viaAgent));
    runtime().dispose(proxy);
}

}  // namespace

namespace {

// The engine's calls into managed code are compiled per application domain: an agent in a second
// domain (made after the default one has described the same types) describes its objects too.
TEST(TypeInfo, AnAgentInAnotherDomainDescribesItsObjects) {
    test::LiveCheck live;
    // The domain lives for one pass of the loop, so the second round describes the same types in a
    // new domain after the first one has gone.
    for (int round = 0; round < 2; ++round) {
        auto domain = runtime().createDomain("described" + std::to_string(round));
        std::vector<gxhost::Id> none;
        for (const char* type : {"Fixtures.Plain", "Fixtures.Color"}) {
            gxhost::Id id = domain->agent().createInstance("Catalogue", std::nullopt, type, {}, none);
            gorix::GXTypeInfo info{};
            domain->agent().getTypeInfoForObject(id, &info);
            EXPECT_EQ(text(info.typeName), type);
            domain->agent().freeTypeInfo(&info);
            domain->agent().freeInstance(id);
        }
    }
}

}  // namespace
