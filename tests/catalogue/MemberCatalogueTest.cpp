// The member catalogue: methods, constructors, properties and fields, events, with every flag rule.
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <vector>
#include "catalogue/LiveCheck.h"
#include "support/Runtime.h"

namespace {

using gxhost::Catalogue;
using test::runtime;
using test::text;
using Names = std::vector<std::string>;

// The suffix makes the name assembly-qualified: "Fixtures.Point" is looked up as "Fixtures.Point,
// Catalogue", in the fixture assembly.
gxhost::Object fixtureType(const std::string& name) {
    return Catalogue::type(name + ", Catalogue");
}

/// "name:type/flags" of a parameter record; the type's own flags follow a '#' when set.
std::string param(const gorix::GXParamInfo& p) {
    // Both flag words are printed in decimal, so byRef:System.Int32/3#16 reads as parameter flags
    // 3 and type flags 16. A null name shows as <null>, because std::string can't be built from a
    // null pointer.
    std::string s = text(p.name) + ":" + text(p.typeInfo.typeName) + "/" + std::to_string(p.flags);
    if (p.typeInfo.flags)
        s += "#" + std::to_string(p.typeInfo.flags);
    return s;
}

/// "flags name(return; param, param)" of a method or event record.
std::string method(const gorix::GXMethodInfo& m) {
    // Entry 0 of ppParams is the return value and is read without a check, so a record passed here
    // needs at least that one. numParams counts it too: with numParams 3 the loop adds entries 1
    // and 2, the first after a semicolon, the next after a comma.
    std::string s = std::to_string(m.flags) + " " + text(m.name) + "(" + param(*m.ppParams[0]);
    for (int32_t i = 1; i < m.numParams; ++i)
        s += (i == 1 ? "; " : ", ") + param(*m.ppParams[i]);
    return s + ")";
}

/// The described methods (or constructors) of a type, in list order.
Names methods(const gxhost::Object& type, bool loadMethods) {
    gorix::GXMethList* list = nullptr;
    // True asks for the methods, false for the constructors; both come back in the same list type
    // and are released by the same free operation.
    Catalogue::listMethodsInClass(type, &list, loadMethods);
    Names out;
    for (int32_t i = 0; i < list->numMethods; ++i) {
        // method() copies the texts into a std::string, so the result outlives the list that is
        // freed below.
        out.push_back(method(*list->ppMethods[i]));
        EXPECT_EQ(list->ppMethods[i]->reserved, nullptr);
    }
    Catalogue::freeMethodList(list);
    return out;
}

bool has(const Names& names, const std::string& entry) {
    return std::find(names.begin(), names.end(), entry) != names.end();
}

// Looks only at the record's own name. The blank before and the parenthesis after it pin it down:
// "Open" doesn't match a method OpenAll, and a parameter name doesn't match because a colon
// follows it.
bool hasNamed(const Names& names, const std::string& name) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& n) { return n.find(" " + name + "(") != std::string::npos; });
}

// The parameter flags are a sum: 1 in, 2 out, 16 optional, 32 the copy mark. So byRef and both are
// 3, an optional input is 17, and the input array in Copies is 33 while the same type as an output
// is just 2. After the '#', 1 marks an enumeration type and 16 a by-reference one, whose name is
// listed without the '&'. The method flag 8 marks a static method.
TEST(MethodList, ParameterDirectionsCopiesOptionalsAndStatics) {
    // Declared first so that its destructor runs last, when the objects made later in the test are
    // already gone.
    test::LiveCheck live;
    Names all = methods(fixtureType("Fixtures.Members"), true);
    // These are searched for, not compared as a complete list, so a new member in the fixture
    // doesn't break this loop; a changed signature does.
    for (const char* expected : {
             "0 Nothing(Nothing:System.Void/2)",
             "8 Static(Static:System.Int32/2; a:System.Int32/1)",
             "0 Directions(Directions:System.Void/2; byValue:System.Int32/1, byRef:System.Int32/3#16, "
             "output:System.Int32/2#16, input:System.Int32/1#16, both:System.Int32/3#16)",
             "0 Copies(Copies:System.Void/2; array:System.Int32[]/33, text:System.String/1, color:Fixtures.Color/1#1, "
             "money:System.Decimal/1, outArray:System.Int32[]/2#16, any:System.Object/1)",
             "0 Optional(Optional:System.Void/2; a:System.Int32/1, b:System.Int32/17, c:System.Int32/17)",
             "0 get_Item(get_Item:System.Int32/2; i:System.Int32/1)",
             "0 set_Item(set_Item:System.Void/2; i:System.Int32/1, value:System.Int32/1)",
             "0 ToString(ToString:System.String/2)",  // inherited instance methods are listed
         })
        EXPECT_TRUE(has(all, expected)) << expected;
    // Accessors, operators, generic definitions and inherited statics are not methods here.
    for (const char* absent : {"get_Both", "set_Both", "add_Changed", "remove_Changed", "op_Addition", "Open",
                               "ReferenceEquals", ".ctor", ".cctor"})
        EXPECT_FALSE(hasNamed(all, absent)) << absent;
}

TEST(MethodList, OptionalParametersAreCounted) {
    test::LiveCheck live;
    gorix::GXMethList* list = nullptr;
    Catalogue::listMethodsInClass(fixtureType("Fixtures.Members"), &list, true);
    // Without this flag the test would pass unnoticed if Optional were not listed at all.
    bool seen = false;
    for (int32_t i = 0; i < list->numMethods; ++i) {
        const gorix::GXMethodInfo& m = *list->ppMethods[i];
        if (text(m.name) == "Optional") {
            seen = true;
            // The return value counts as a parameter: 1 + a, b and c = 4. The two optional ones
            // are b and c.
            EXPECT_EQ(m.numParams, 4);
            EXPECT_EQ(m.numOptionalParams, 2);
        }
    }
    EXPECT_TRUE(seen);
    Catalogue::freeMethodList(list);
}

TEST(MethodList, UnnamedParametersArePAndTheirPositionAndLcidsAreFlagged) {
    test::LiveCheck live;
    Names all = methods(runtime().callStatic("Catalogue", "Fixtures.Types", "Emitted"), true);
    // The third parameter has no name and gets p plus its zero-based position: a is 0, b is 1, so
    // it is p2. The return value isn't counted here.
    EXPECT_TRUE(has(all, "8 M(M:System.Void/2; a:System.Int32/1, b:System.Int32/1, p2:System.Int32/1)"));
    // 5 is 1 for input plus 4 for the lcid mark.
    EXPECT_TRUE(has(all, "8 L(L:System.Void/2; lcid:System.Int32/5)"));
}

TEST(MethodList, AnInterfaceListsItsOwnMembersThenThoseItInherits) {
    test::LiveCheck live;
    gxhost::Object solid = fixtureType("Fixtures.ISolid");
    // Equality of the two vectors fixes order and completeness: Volume before the inherited
    // Describe, and no entry for property or event accessors.
    EXPECT_EQ(methods(solid, true), (Names{"0 Volume(Volume:System.Double/2)", "0 Describe(Describe:System.String/2)"}));
    gorix::GXPropList* props = nullptr;
    Catalogue::listPropsInClass(solid, &props);
    ASSERT_EQ(props->numProps, 1);
    EXPECT_EQ(text(props->ppProps[0]->name), "Corners");
    Catalogue::freePropertyList(props);
    gorix::GXEventList* events = nullptr;
    Catalogue::listEventsInClass(solid, &events);
    ASSERT_EQ(events->numEvents, 1);
    EXPECT_EQ(text(events->ppEvents[0]->name), "Melted");
    Catalogue::freeEventList(events);
}

TEST(ConstructorList, ValueTypesStartWithTheImplicitOneAndStaticOnesNeverShow) {
    test::LiveCheck live;
    // For the value type the list opens with the parameterless constructor, followed by the one
    // that takes x. In both, the return value carries the type's short name and has flag 2.
    EXPECT_EQ(methods(fixtureType("Fixtures.Point"), false),
              (Names{"0 Point(Point:Fixtures.Point/2)", "0 Point(Point:Fixtures.Point/2; x:System.Int32/1)"}));
    EXPECT_EQ(methods(fixtureType("Fixtures.Members"), false),
              (Names{"0 Members(Members:Fixtures.Members/2)", "0 Members(Members:Fixtures.Members/2; a:System.Int32/1)"}));
    EXPECT_EQ(methods(fixtureType("Fixtures.NoPublicConstructor"), false), Names{});
}

// The flags are a sum of 1 readable, 2 writable, 4 field and 8 static: StaticProp is 8 + 2 + 1 =
// 11, ReadOnly 4 + 1 = 5, Constant 8 + 4 + 1 = 13. Four properties precede four fields, and the
// comparison fixes that order.
TEST(PropertyList, PropertiesThenFieldsWithTheirMemberFlags) {
    test::LiveCheck live;
    gorix::GXPropList* list = nullptr;
    Catalogue::listPropsInClass(fixtureType("Fixtures.Members"), &list);
    Names all;
    for (int32_t i = 0; i < list->numProps; ++i)
        all.push_back(text(list->ppProps[i]->name) + ":" + text(list->ppProps[i]->typeInfo.typeName) + "/" +
                      std::to_string(list->ppProps[i]->flags));
    Catalogue::freePropertyList(list);
    EXPECT_EQ(all, (Names{"Both:System.Int32/3", "ReadOnlyProp:System.String/1", "WriteOnly:System.Int32/2",
                          "StaticProp:System.Int32/11", "Constant:System.Int32/13", "ReadOnly:System.Int32/5",
                          "Writable:System.Int32/7", "StaticWritable:System.Int32/15"}));
}

TEST(EventList, TheHandlersReturnValueAndParameters) {
    test::LiveCheck live;
    gorix::GXEventList* list = nullptr;
    Catalogue::listEventsInClass(fixtureType("Fixtures.Members"), &list);
    Names all;
    // An event uses the same record type as a method, so method() can format it: the name is the
    // event's, the parameters are its handler's. Entry 0 is named "return value" here, whereas a
    // method's carries the method's name.
    for (int32_t i = 0; i < list->numEvents; ++i)
        all.push_back(method(*list->ppEvents[i]));
    Catalogue::freeEventList(list);
    EXPECT_EQ(all, (Names{"0 Changed(return value:System.Void/2; sender:System.Object/1, e:System.EventArgs/1)",
                          "0 Asked(return value:System.Boolean/2; arg1:System.Int32/1, arg2:System.String/1)"}));
}

TEST(MemberLists, ANullTypeIsRefusedBeforeTheVariableIsWritten) {
    test::LiveCheck live;
    // An address that is only compared, never read: if the variable still holds it after the
    // failure, nothing was written to it. Starting from null would not tell an untouched variable
    // from a cleared one.
    auto* sentinel = reinterpret_cast<gorix::GXMethList*>(0x1234);
    gorix::GXMethList* methodsList = sentinel;
    gxhost::Error e = test::errorOf([&] { Catalogue::listMethodsInClass(gxhost::Object(), &methodsList, true); });
    EXPECT_EQ(test::failure(e).rfind("System.ArgumentNullException", 0), 0u) << test::failure(e);
    EXPECT_NE(test::failure(e).find("Parameter name: type"), std::string::npos) << test::failure(e);
    EXPECT_EQ(methodsList, sentinel);
    auto* propsList = reinterpret_cast<gorix::GXPropList*>(0x1234);
    test::errorOf([&] { Catalogue::listPropsInClass(gxhost::Object(), &propsList); });
    EXPECT_EQ(propsList, reinterpret_cast<gorix::GXPropList*>(0x1234));
    auto* eventsList = reinterpret_cast<gorix::GXEventList*>(0x1234);
    test::errorOf([&] { Catalogue::listEventsInClass(gxhost::Object(), &eventsList); });
    EXPECT_EQ(eventsList, reinterpret_cast<gorix::GXEventList*>(0x1234));
    // Null has to be accepted by the three free operations, so a caller can free without testing
    // first.
    Catalogue::freeMethodList(nullptr);
    Catalogue::freePropertyList(nullptr);
    Catalogue::freeEventList(nullptr);
}

// Unlike with a null type, the variable is written here: the list holds the records finished
// before the overflow, and numMethods counts just those. The caller owns it and has to free it
// after catching the error, or the leak check fails.
TEST(MemberLists, AFailureLeavesTheCallerAFreeableListOfTheCompleteRecords) {
    test::LiveCheck live;
    gorix::GXMethList* list = nullptr;
    gxhost::Error e = test::errorOf([&] { Catalogue::listMethodsInClass(fixtureType("Fixtures.Overflowing"), &list, true); });
    EXPECT_NE(test::failure(e).find("System.OverflowException"), std::string::npos) << test::failure(e);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->numMethods, 1);
    EXPECT_EQ(text(list->ppMethods[0]->name), "Fine");
    Catalogue::freeMethodList(list);
}

TEST(MemberLists, TheWorkersFillAListBlockOfTheCallersOwn) {
    test::LiveCheck live;
    // The free operations release the list block too, so it must be a block of the bridge's C-runtime family.
    auto* list = static_cast<gorix::GXMethList*>(runtime().malloc(sizeof(gorix::GXMethList)));
    // The worker gets the list block instead of making one. Point gives 2 entries, the implicit
    // constructor and the one with x.
    Catalogue::getMethodsOrConstrsInClass(fixtureType("Fixtures.Point"), list, false);
    EXPECT_EQ(list->numMethods, 2);
    Catalogue::freeMethodList(list);
    auto* props = static_cast<gorix::GXPropList*>(runtime().malloc(sizeof(gorix::GXPropList)));
    Catalogue::getPropertiesInClass(fixtureType("Fixtures.Point"), props);
    EXPECT_EQ(props->numProps, 1);
    Catalogue::freePropertyList(props);
    auto* events = static_cast<gorix::GXEventList*>(runtime().malloc(sizeof(gorix::GXEventList)));
    Catalogue::getEventsInClass(fixtureType("Fixtures.Point"), events);
    // No events, yet the free call is still needed, since it also releases the block allocated
    // above.
    EXPECT_EQ(events->numEvents, 0);
    Catalogue::freeEventList(events);
}

/// Lists every member kind of the type, checks the counts against plain reflection, frees everything.
void holdAgainstReflection(const gxhost::Object& type, bool checkCounts) {
    // Each count is copied out before its list is freed, and only then does the variable take the
    // next list.
    gorix::GXMethList* list = nullptr;
    Catalogue::listMethodsInClass(type, &list, true);
    int32_t methodCount = list->numMethods;
    Catalogue::freeMethodList(list);
    Catalogue::listMethodsInClass(type, &list, false);
    int32_t ctorCount = list->numMethods;
    Catalogue::freeMethodList(list);
    gorix::GXPropList* props = nullptr;
    Catalogue::listPropsInClass(type, &props);
    int32_t propCount = props->numProps;
    Catalogue::freePropertyList(props);
    gorix::GXEventList* events = nullptr;
    Catalogue::listEventsInClass(type, &events);
    int32_t eventCount = events->numEvents;
    Catalogue::freeEventList(events);
    // In the sweep over whole assemblies, listing and freeing are the point, so it stops here
    // without the four further calls per type.
    if (!checkCounts)
        return;
    auto fact = [&](const char* what) { return runtime().callStatic("Catalogue", "Fixtures.MemberFacts", what, {type}).asInt32(); };
    EXPECT_EQ(methodCount, fact("Methods"));
    EXPECT_EQ(ctorCount, fact("Constructors"));
    EXPECT_EQ(propCount, fact("Properties"));
    EXPECT_EQ(eventCount, fact("Events"));
}

TEST(MemberLists, RealTypesAgreeWithReflection) {
    test::LiveCheck live;
    for (const char* name : {"System.String", "System.IO.FileStream", "System.Collections.Hashtable",
                             "System.Uri, System, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089",
                             "System.Xml.XmlDocument, System.Xml, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089",
                             "System.Windows.Forms.Form, System.Windows.Forms, Version=4.0.0.0, Culture=neutral, "
                             "PublicKeyToken=b77a5c561934e089"}) {
        // The expectations sit in a shared helper, so the trace is what tells which type failed.
        SCOPED_TRACE(name);
        holdAgainstReflection(Catalogue::type(name), true);
    }
}

TEST(MemberLists, EveryExportedTypeOfTheFrameworkListsAndFreesWithoutLeaks) {
    // One check spans all the assemblies: it shows that blocks were left over and of which family,
    // not which type left them.
    test::LiveCheck live;
    for (const char* name : {"mscorlib", "System, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089",
                             "System.Xml, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089",
                             "System.Windows.Forms, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089"}) {
        SCOPED_TRACE(name);
        gxhost::Object types = runtime().call(Catalogue::assembly(name), "GetExportedTypes");
        int32_t n = runtime().call(types, "get_Length").asInt32();
        // An empty array would skip the loop and let the test pass without listing anything.
        ASSERT_GT(n, 0);
        for (int32_t i = 0; i < n; ++i) {
            gxhost::Object type = runtime().callStatic("Catalogue", "Fixtures.MemberFacts", "At", {types, i});
            holdAgainstReflection(type, false);
            gorix::GXClassInfo record{};
            Catalogue::getClassInfoForType(type, &record);
            Catalogue::freeClassInfo(&record);
        }
    }
}

// Every method record of every class of a framework assembly, parameter by parameter, against plain
// reflection under the same rules; twice, since a second listing finds its types among those met before.
TEST(MemberLists, MethodRecordsOfRealClassesAgreeWithReflectionRecordByRecord) {
    test::LiveCheck live;
    gxhost::Object types = runtime().call(
        Catalogue::assembly("System.Xml, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089"),
        "GetExportedTypes");
    const int32_t n = runtime().call(types, "get_Length").asInt32();
    for (int round = 0; round < 2; ++round) {
        for (int32_t i = 0; i < n; ++i) {
            gxhost::Object type = runtime().callStatic("Catalogue", "Fixtures.MemberFacts", "At", {types, i});
            if (runtime().call(type, "get_IsInterface").asBool())
                continue;  // an interface's candidates merge what it inherits: tested on fixtures
            gxhost::Object expected = runtime().callStatic("Catalogue", "Fixtures.MemberFacts", "MethodTexts", {type});
            Names want;
            for (int32_t k = 0, m = runtime().call(expected, "get_Length").asInt32(); k < m; ++k)
                want.push_back(runtime().callStatic("Catalogue", "Fixtures.MemberFacts", "TextAt", {expected, k}).asString());
            ASSERT_EQ(methods(type, true), want) << runtime().call(type, "get_FullName").asString() << " round " << round;
        }
    }
}

TEST(MemberLists, TypeFactsFollowTheDomainAfterAnotherOfTheSameNameUnloads) {
    test::LiveCheck live;
    // The same names in one domain after another: the second must not see the first one's members.
    const std::vector<Names> rounds = {{"Red", "Green"}, {"Up", "Down", "Strange"}, {"Red", "Green"}};
    auto joined = [](const Names& names) {
        std::string s;
        for (const std::string& n : names)
            s += (s.empty() ? "" : ",") + n;
        return s;
    };
    // The domain is local to the loop body, so it is gone before the next round makes its own. The
    // third round repeats the first one's names to catch facts kept from the second.
    for (size_t round = 0; round < rounds.size(); ++round) {
        auto domain = runtime().createDomain("twin" + std::to_string(round));
        std::vector<gxhost::Id> none;
        gxhost::Id probe = domain->agent().createInstance("Catalogue", std::nullopt, "Fixtures.TwinProbe", {}, none);
        gxhost::Object proxy = domain->agent().getInstance(probe);
        // The probe runs in the other domain and returns the list's address as decimal text; both
        // domains share one process, so the address can be used here.
        auto* list = reinterpret_cast<gorix::GXPropList*>(
            std::stoull(runtime().call(proxy, "ListTwin", {joined(rounds[round])}).asString()));
        ASSERT_EQ(list->numProps, 1);
        const gorix::GXTypeInfo& kind = list->ppProps[0]->typeInfo;
        EXPECT_EQ(text(kind.typeName), "Twin.Kind");
        ASSERT_NE(kind.pEnumInfo, nullptr);
        Names members;
        for (int32_t i = 0; i < kind.pEnumInfo->numValues; ++i)
            members.push_back(text(kind.pEnumInfo->names[i]));
        EXPECT_EQ(members, rounds[round]) << "round " << round;
        Catalogue::freePropertyList(list);
        domain->agent().freeInstance(probe);
    }
}

}  // namespace

namespace {

// The copy rule the member catalogue marks input parameters with (flag 32), kept with the converter.
TEST(MemberLists, CopyRuleOfTheConverter) {
    // Being a value type doesn't decide it: Decimal and DateTime copy, TimeSpan doesn't. Object[,]
    // copies though Object doesn't, and Int32& is false though Int32 is true.
    const std::pair<const char*, bool> cases[] = {
        {"System.Int32", true},         {"System.Boolean", true},      {"System.Decimal", true},
        {"System.DateTime", true},      {"System.String", true},       {"System.Int32[]", true},
        {"System.Object[,]", true},     {"System.IO.FileAccess", true}, {"System.Object", false},
        {"System.Version", false},      {"System.TimeSpan", false},    {"System.Int32&", false},
    };
    for (const auto& [name, copies] : cases) {
        gxhost::Object type = runtime().callStatic("mscorlib", "System.Type", "GetType", {std::string(name)});
        // Type.GetType returns null for a name it can't resolve, and that null would then fail
        // below for another reason.
        ASSERT_FALSE(type.isNull()) << name;
        EXPECT_EQ(runtime().callStatic("Korrand.Gorix", "Korrand.Gorix.GXConvert", "CreatesCopy", {type}).asBool(), copies)
            << name;
    }
    gxhost::Error e = test::errorOf([] {
        runtime().callStatic("Korrand.Gorix", "Korrand.Gorix.GXConvert", "CreatesCopy", {nullptr});
    });
    EXPECT_EQ(runtime().carriers(e.error()).at(0).type, "System.ArgumentNullException");
}

}  // namespace
