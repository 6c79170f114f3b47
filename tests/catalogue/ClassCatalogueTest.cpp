// The namespace and class catalogue: flag words and the flags filter, nesting, culture order, ancestry.
#include <gtest/gtest.h>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>
#include "catalogue/LiveCheck.h"
#include "support/Runtime.h"

namespace {

using gxhost::Catalogue;
using test::runtime;
using test::text;

/// One listing: namespace text → (display name, flag word) in the order given.
using Listing = std::vector<std::pair<std::string, std::vector<std::pair<std::string, int32_t>>>>;

// Lists, copies everything into C++ strings and frees the native block before returning, so
// callers have nothing to release. A flags value of 0 filters nothing out.
Listing listed(const gxhost::Object& assembly, int32_t flags) {
    gorix::GXAssemblyInfo info;
    std::memset(&info, 0, sizeof info);
    // A mark in the caller's area: if the call cleared or overwrote the whole structure, the check
    // after it would fail.
    info.callerData[0] = 0x5A;  // the caller's bytes are left alone
    Catalogue::listNameSpaces(assembly, flags, &info);
    EXPECT_EQ(info.callerData[0], 0x5A);
    Listing out;
    for (int32_t i = 0; i < info.numNamespaces; ++i) {
        const gorix::GXNamespaceInfo& ns = *info.ppNamespaces[i];
        out.emplace_back(text(ns.name), std::vector<std::pair<std::string, int32_t>>{});
        // classNames and classFlags run side by side, so one index j gives a class and its flag
        // word.
        for (int32_t j = 0; j < ns.numClasses; ++j)
            out.back().second.emplace_back(text(ns.classNames[j]), ns.classFlags[j]);
    }
    // The array does not carry its own length, so the count has to go with it. By now out holds
    // copies of all the texts.
    Catalogue::freeNamespaceArray(info.ppNamespaces, info.numNamespaces);
    return out;
}

gxhost::Object classes() {
    return Catalogue::assembly("Classes");
}

using Names = std::vector<std::string>;

// Turns each class into one line such as "Alpha/IThing=2", which makes a whole listing comparable
// in a single step. A namespace without classes leaves no line, so namespaces are checked
// separately where they matter.
Names flatten(const Listing& listing) {
    Names out;
    for (const auto& [ns, cls] : listing)
        for (const auto& [name, flags] : cls)
            out.push_back(ns + "/" + name + "=" + std::to_string(flags));
    return out;
}

TEST(NamespaceListing, EveryNamespaceAndClassInCultureOrderWithItsFlagWord) {
    test::LiveCheck live;
    Listing all = listed(classes(), 0);
    Names namespaces;
    for (const auto& entry : all)
        namespaces.push_back(entry.first);
    // Culture order, not ordinal: "beta" before "Fixtures", "aardvark" first among Alpha's classes.
    EXPECT_EQ(namespaces, (Names{"Alpha", "beta", "Fixtures", "NULL", "Zeta"}));
    // The words are sums of bits: 13 is 8 + 4 + 1 and 9 is 8 + 1. A word of 0, as for
    // Alpha/Hidden, is still listed when no filter is given. Nested types stand under the
    // namespace of the outermost type, with '+' between the levels.
    EXPECT_EQ(flatten({all[0]}),
              (Names{"Alpha/aardvark=9", "Alpha/Abstract=0", "Alpha/AbstractControl=4", "Alpha/ArgsControl=5",
                     "Alpha/Closed=9", "Alpha/Hidden=0", "Alpha/IThing=2", "Alpha/Kind=9", "Alpha/MyControl=13",
                     "Alpha/OnlyArgs=1", "Alpha/Outer=9", "Alpha/Outer+Middle=9", "Alpha/Outer+Middle+Inner=9",
                     "Alpha/Plain=9", "Alpha/Value=9"}));
    // NULL is sorted like any other name, between Fixtures and Zeta, which puts it at index 3.
    EXPECT_EQ(flatten({all[3]}), (Names{"NULL/GlobalThing=9"}));
}

TEST(NamespaceListing, TheFlagsKeepOnlyTypesHoldingEveryBit) {
    test::LiveCheck live;
    struct Case {
        int32_t flags;
        Names expected;
    };
    // A type passes when its word holds all the bits asked for. With 5 (4 + 1), ArgsControl=5 and
    // MyControl=13 pass, while AbstractControl=4 lacks 1 and OnlyArgs=1 lacks 4. The words come
    // back whole, not cut down to the filter: MyControl still shows 13 when asked for 4. No type
    // holds 16, so that listing is empty.
    const Case cases[] = {
        {2, {"Alpha/IThing=2"}},
        {4, {"Alpha/AbstractControl=4", "Alpha/ArgsControl=5", "Alpha/MyControl=13"}},
        {5, {"Alpha/ArgsControl=5", "Alpha/MyControl=13"}},
        {13, {"Alpha/MyControl=13"}},
        {1, {"Alpha/aardvark=9", "Alpha/ArgsControl=5", "Alpha/Closed=9", "Alpha/Kind=9", "Alpha/MyControl=13",
             "Alpha/OnlyArgs=1", "Alpha/Outer=9", "Alpha/Outer+Middle=9", "Alpha/Outer+Middle+Inner=9",
             "Alpha/Plain=9", "Alpha/Value=9", "beta/B=9", "NULL/GlobalThing=9", "Zeta/Last=9"}},
        {16, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(flatten(listed(classes(), c.flags)), c.expected) << "flags " << c.flags;
}

TEST(NamespaceListing, AnAssemblyWithoutExportedTypesGivesAnEmptyBlock) {
    test::LiveCheck live;
    gorix::GXAssemblyInfo info{};
    Catalogue::listNameSpaces(Catalogue::assembly("Empty"), 0, &info);
    EXPECT_EQ(info.numNamespaces, 0);
    // Even with no namespaces there is an array, so the caller frees it in the usual way.
    EXPECT_NE(info.ppNamespaces, nullptr);
    Catalogue::freeNamespaceArray(info.ppNamespaces, info.numNamespaces);
    // With a null array the count of 3 must not be followed.
    Catalogue::freeNamespaceArray(nullptr, 3);
}

TEST(NamespaceListing, RealAssembliesListEveryNonGenericExportedTypeAndFreeCompletely) {
    for (const char* name : {"mscorlib", "System, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089",
                             "System.Xml, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089",
                             "System.Windows.Forms, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089"}) {
        SCOPED_TRACE(name);
        // Made anew for each assembly and after the trace, so it is destroyed while the trace
        // still names the assembly.
        test::LiveCheck live;
        gxhost::Object assembly = Catalogue::assembly(name);
        Listing all = listed(assembly, 0);
        size_t classesListed = 0;
        for (const auto& entry : all)
            classesListed += entry.second.size();
        // The expected numbers are worked out by managed code from the same assembly in the same
        // run, so they hold whatever set of types the installed libraries export.
        EXPECT_EQ(classesListed, static_cast<size_t>(
                                     runtime().callStatic("Classes", "Fixtures.ClassFacts", "Listable", {assembly}).asInt32()));
        EXPECT_EQ(all.size(), static_cast<size_t>(
                                  runtime().callStatic("Classes", "Fixtures.ClassFacts", "Namespaces", {assembly}).asInt32()));
    }
}

/// The full names of a record's base chain, nearest first.
Names bases(const gorix::GXClassInfo& record) {
    Names out;
    // The walk begins at the base, not at the record itself, and ends at the null pointer after
    // the root. A class derived straight from System.Object gives one name, and System.Object
    // gives none.
    for (const gorix::GXClassInfo* b = record.pBaseClass; b; b = b->pBaseClass)
        out.push_back(text(b->typeName));
    return out;
}

TEST(ClassRecord, BaseChainAndAllInterfacesEachWithTheirOwn) {
    test::LiveCheck live;
    gxhost::Object form = Catalogue::type("System.Windows.Forms.Form, System.Windows.Forms, Version=4.0.0.0, "
                                          "Culture=neutral, PublicKeyToken=b77a5c561934e089");
    gorix::GXClassInfo record;
    // The record starts as garbage, so the fields checked below are right only if the call wrote
    // them.
    std::memset(&record, 0xCD, sizeof record);
    Catalogue::getClassInfoForType(form, &record);
    EXPECT_EQ(record.flags, 0);
    EXPECT_EQ(text(record.typeName), "System.Windows.Forms.Form");
    EXPECT_EQ(record.assembly.codeBase, nullptr);  // from the cache
    Names chain = bases(record);
    EXPECT_EQ(chain.size(), static_cast<size_t>(runtime().callStatic("Classes", "Fixtures.ClassFacts", "Bases", {form}).asInt32()));
    // The chain runs from the nearest base outwards: its front is the direct base class and its
    // back is the root.
    EXPECT_EQ(chain.front(), "System.Windows.Forms.ContainerControl");
    EXPECT_EQ(chain.back(), "System.Object");
    EXPECT_EQ(record.numInterfaces, runtime().callStatic("Classes", "Fixtures.ClassFacts", "Interfaces", {form}).asInt32());
    // The base class repeats its own interfaces; an interface record lists those it inherits.
    EXPECT_EQ(record.pBaseClass->numInterfaces,
              runtime().callStatic("Classes", "Fixtures.ClassFacts", "Interfaces",
                                   {runtime().call(form, "get_BaseType")}).asInt32());
    for (int32_t i = 0; i < record.numInterfaces; ++i) {
        const gorix::GXClassInfo& itf = *record.ppInterfaces[i];
        // The value 2 is the same flag word that the namespace listing gives to the interface
        // IThing. An interface has no base class, so its chain is empty from the start.
        EXPECT_EQ(itf.flags, 2) << text(itf.typeName);
        EXPECT_EQ(itf.pBaseClass, nullptr) << text(itf.typeName);
    }
    // The record itself is a local variable, so only what it points to is released. Setting the
    // pointers to null and the count to 0 is what lets the second call below do nothing.
    Catalogue::freeClassInfo(&record);
    EXPECT_EQ(record.typeName, nullptr);
    EXPECT_EQ(record.pBaseClass, nullptr);
    EXPECT_EQ(record.ppInterfaces, nullptr);
    EXPECT_EQ(record.numInterfaces, 0);
    Catalogue::freeClassInfo(&record);  // harmless again

    gorix::GXClassInfo object{};
    Catalogue::getClassInfoForType(Catalogue::type("System.Object"), &object);
    EXPECT_EQ(object.pBaseClass, nullptr);
    // No interfaces means a null array here, unlike the namespace listing, where an empty result
    // still has a block.
    EXPECT_EQ(object.ppInterfaces, nullptr);
    Catalogue::freeClassInfo(&object);

    gorix::GXClassInfo plain{};
    Catalogue::getClassInfoForType(Catalogue::type("Alpha.Plain, Classes"), &plain);
    EXPECT_EQ(bases(plain), (Names{"System.Object"}));
    // An assembly loaded from a plain directory has a file URL as its code base, where the one
    // from the cache above had null.
    EXPECT_EQ(text(plain.assembly.codeBase), "file://" + std::string(GORIX_BIN_DIR) + "/Classes.dll");
    Catalogue::freeClassInfo(&plain);
}

TEST(ClassRecord, GenericDefinitionsStayAllZeroAndANullTypeIsCodeOne) {
    test::LiveCheck live;
    gorix::GXClassInfo record;
    std::memset(&record, 0xCD, sizeof record);
    Catalogue::getClassInfoForType(Catalogue::type("Alpha.Generic`1, Classes"), &record);
    gorix::GXClassInfo zero{};
    // The record was filled with 0xCD, so it can only equal zero if the call cleared it. Nothing
    // was allocated for the generic definition, which is why the record is used again without
    // being freed.
    EXPECT_EQ(std::memcmp(&record, &zero, sizeof record), 0);
    // A constructed base class is described; its generic definition never is.
    Catalogue::getClassInfoForType(Catalogue::type("Alpha.Closed, Classes"), &record);
    ASSERT_NE(record.pBaseClass, nullptr);
    // The full name of a constructed type goes on with the assembly of its type argument, so only
    // the beginning is compared.
    EXPECT_EQ(text(record.pBaseClass->typeName).rfind("Alpha.Generic`1[[System.Int32", 0), 0u);
    Catalogue::freeClassInfo(&record);

    // A default-constructed Object stands for the null type. The resulting error carries just its
    // code, 1, and no message.
    gxhost::Error e = test::errorOf([&] { Catalogue::getClassInfoForType(gxhost::Object(), &record); });
    EXPECT_EQ(e.code(), 1);
    EXPECT_FALSE(e.hasText());
}

TEST(ClassRecord, AFailureBelowTheRecordEmptiesIt) {
    test::LiveCheck live;
    // A type built in memory: its assembly has no code base, so the record cannot be completed.
    gorix::GXClassInfo record{};
    gxhost::Error e = test::errorOf([&] {
        Catalogue::getClassInfoForType(runtime().callStatic("Catalogue", "Fixtures.Types", "InMemory"), &record);
    });
    EXPECT_NE(test::failure(e).find("NotSupportedException"), std::string::npos) << test::failure(e);
    // No freeClassInfo follows: after the failure the call has already released whatever it had
    // filled in, and the null pointers show that nothing is left for the caller.
    EXPECT_EQ(record.typeName, nullptr);
    EXPECT_EQ(record.assembly.fullName, nullptr);
    EXPECT_EQ(record.pBaseClass, nullptr);
}

}  // namespace
