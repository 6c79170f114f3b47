// Method selection through InvokeMethod: type arguments in the name, inference (from exact types and from
// what an argument implements), the non-generic twin, optional and params parameters, exact matches first,
// and ambiguities refused with the candidates.
#include <gtest/gtest.h>
#include "broker/BrokerTest.h"
#include "support/Runtime.h"

namespace {

using gxhost::Id;
using gxhost::Text;
using test::agent;
using test::boxed;
using test::kStatic;
using test::runtime;

// A call repeated: a look-up, a look-up that stores, then answers from the store.
constexpr int kRepeats = 3;

Id text(const std::string& s) {
    return runtime().newObjectId(runtime().string(s));
}

Id character(char c) {
    return runtime().newObjectId(runtime().callStatic("Selection", "Selection.Chars", "Of", {int(c)}));
}

/// A new identifier for what a static method of Selection.Sequences returns for n.
Id sequence(const char* method, int n = 3) {
    return runtime().newObjectId(runtime().callStatic("Selection", "Selection.Sequences", method, {n}));
}

/// The outcome of a static call on Selection.Methods (or another type): the result's text, or the
/// failure's code and carrier message. The argument identifiers are freed.
std::string outcome(const std::string& method, std::vector<Text> typeNames, std::vector<Id> args,
                    const std::string& assembly = "Selection", const std::string& type = "Selection.Methods") {
    std::vector<Id> ids = {0};
    ids.insert(ids.end(), args.begin(), args.end());
    typeNames.insert(typeNames.begin(), std::nullopt);
    std::string s;
    try {
        agent().invokeMethod(kStatic, assembly, std::nullopt, type, 0, method, typeNames, {}, ids);
        s = ids[0] ? agent().getInstance(ids[0]).toString() : "null";
    } catch (const gxhost::Error& e) {
        s = "error " + std::to_string(e.code());
        auto chain = runtime().carriers(e.error());
        if (!chain.empty())
            s += ": " + chain.back().message.value_or("");
    }
    for (Id id : ids)
        if (id)
            agent().freeInstance(id);
    return s;
}

struct Case {
    const char* label;
    std::string method;
    std::vector<Text> typeNames;
    std::function<std::vector<Id>()> args;
    std::string expected;  // the result, or the start of the failure's text
    std::string assembly = "Selection";
    std::string type = "Selection.Methods";
};

void check(const std::vector<Case>& cases) {
    agent();  // made once per process, with an identifier of its own
    const int64_t live = runtime().liveObjectIds();
    for (int round = 0; round < kRepeats; ++round)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + ", round " + std::to_string(round + 1));
            std::string got = outcome(c.method, c.typeNames, c.args(), c.assembly, c.type);
            EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << "got: " << got;
        }
    EXPECT_EQ(runtime().liveObjectIds(), live);
}

const char* const kInt = "System.Int32";
const char* const kString = "System.String";
const char* const kChar = "System.Char";

TEST(MethodSelection, GenericMethodsWithTypeArgumentsOrInferred) {
    check({
        {"explicit", "Echo[[System.Int32]]", {kInt}, [] { return std::vector<Id>{boxed(5)}; }, "echo Int32 5"},
        {"explicit without inner brackets", "Echo[System.Int32]", {kInt}, [] { return std::vector<Id>{boxed(5)}; },
         "echo Int32 5"},
        {"two type arguments", "Pair[[System.Int32],[System.String]]", {kInt},
         [] { return std::vector<Id>{boxed(1)}; }, "Int32,String 1"},
        {"explicit, a parameter that accepts the type", "Describe[[System.Int32]]", {kString},
         [] { return std::vector<Id>{text("x")}; }, "Int32 of x"},
        {"inferred", "Echo", {kString}, [] { return std::vector<Id>{text("hi")}; }, "echo String hi"},
        {"inferred from two parameters", "Swap", {kInt, kString}, [] { return std::vector<Id>{boxed(1), text("b")}; },
         "b/1"},
        {"not inferable", "Pair", {kInt}, [] { return std::vector<Id>{boxed(1)}; }, "error 1316"},
        {"constraint broken", "Bounded[[System.String]]", {kString}, [] { return std::vector<Id>{text("s")}; },
         "error 1316"},
        {"type argument that does not resolve", "Echo[[No.Such.Type]]", {kInt},
         [] { return std::vector<Id>{boxed(1)}; }, "error 1172: Type argument 1 of Echo[[No.Such.Type]]: the type name 'No.Such.Type' does not resolve."},
    });
}

TEST(MethodSelection, AFrameworkGenericMethodOverAList) {
    std::vector<Id> none;
    Id list = agent().createInstance("mscorlib", std::nullopt, "System.Collections.Generic.List`1[[System.Int32]]",
                                     {}, none);
    for (int i = 0; i < 3; ++i) {
        std::vector<Id> ids = {0, boxed(i)};
        agent().invokeMethod(test::kInstance, std::nullopt, std::nullopt, std::nullopt, list, "Add",
                             {std::nullopt, kInt}, {}, ids);
        agent().freeInstance(ids[1]);
    }
    const std::string enumerable = "System.Collections.Generic.IEnumerable`1[[System.Int32]]";
    auto copy = [&] { return std::vector<Id>{runtime().newObjectId(agent().getInstance(list))}; };
    check({
        {"explicit", "Count[[System.Int32]]", {enumerable}, copy, "3", "System.Core", "System.Linq.Enumerable"},
        {"inferred", "Count", {enumerable}, copy, "3", "System.Core", "System.Linq.Enumerable"},
        {"fixture, inferred", "CountOf", {enumerable}, copy, "3"},
    });
    agent().freeInstance(list);
}

TEST(MethodSelection, InferenceFromWhatAnArgumentImplements) {
    const char* const doubles = "System.Double[]";
    const char* const ints = "System.Int32[]";
    const char* const list = "System.Collections.Generic.List`1[[System.Int32]]";
    auto three = [] { return std::vector<Id>{sequence("Doubles")}; };
    auto listOfThree = [] { return std::vector<Id>{sequence("Ints")}; };
    const std::string core = "System.Core", linq = "System.Linq.Enumerable";
    check({
        {"Count of an array", "Count", {doubles}, three, "3", core, linq},
        {"Reverse of an array", "Reverse", {doubles}, three, "System.Linq.Enumerable+ReverseIterator`1[System.Double]", core, linq},
        {"ToList of an array", "ToList", {doubles}, three, "System.Collections.Generic.List`1[System.Double]", core,
         linq},
        {"Count of a list", "Count", {list}, listOfThree, "3", core, linq},
        {"ToList of a list", "ToList", {list}, listOfThree, "System.Collections.Generic.List`1[System.Int32]", core,
         linq},
        // Max(IEnumerable<Double>) and Max<TSource>(IEnumerable<TSource>) take the same type: the plain one.
        {"Max of an array, the non-generic twin", "Max", {doubles}, three, "3", core, linq},
        {"generic over object for an array", "Shape", {ints}, [] { return std::vector<Id>{sequence("IntArray")}; },
         "sequence of Int32"},
        {"generic over object for a string", "Shape", {kString}, [] { return std::vector<Id>{text("ab")}; },
         "sequence of Char"},
        {"object where nothing is inferred", "Shape", {kInt}, [] { return std::vector<Id>{boxed(1)}; }, "object"},
        {"the plain twin of the same parameter type", "Named", {list}, listOfThree, "plain"},
        {"bound alike twice", "Twice", {list, kInt}, [] { return std::vector<Id>{sequence("Ints"), boxed(1)}; },
         "twice Int32"},
        {"bound to two types", "Twice", {list, kString}, [] { return std::vector<Id>{sequence("Ints"), text("x")}; },
         "error 1316"},
        {"two constructions implemented", "CountOf", {"Selection.TwoSequences, Selection"},
         [] {
             std::vector<Id> none;
             return std::vector<Id>{agent().createInstance("Selection", std::nullopt, "Selection.TwoSequences", {}, none)};
         },
         "error 1316"},
        {"neither more specific", "Amb", {kString}, [] { return std::vector<Id>{text("ab")}; },
         "error 1172: More than one method fits Amb(System.String) on Selection.Methods: System.String "
         "Amb[Char](System.Collections.Generic.IEnumerable`1[System.Char]); System.String "
         "Amb[String](System.IComparable`1[System.String])."},
    });
}

TEST(MethodSelection, TheNonGenericTwinIsPreferred) {
    check({
        {"plain", "Parse", {kString}, [] { return std::vector<Id>{text("x")}; }, "plain x"},
        {"generic by its type argument", "Parse[[System.Int32]]", {kString},
         [] { return std::vector<Id>{text("x")}; }, "generic Int32 x"},
    });
}

TEST(MethodSelection, OptionalAndParamsParametersWhereNoExactMatch) {
    check({
        {"defaults filled", "Split", {kString, kChar}, [] { return std::vector<Id>{text("a"), character(',')}; },
         "a,2!"},
        {"one default filled", "Split", {kString, kChar, kInt},
         [] { return std::vector<Id>{text("a"), character(','), boxed(5)}; }, "a,5!"},
        {"params packed", "Join", {kString, kString, kString},
         [] { return std::vector<Id>{text("-"), text("x"), text("y")}; }, "params x-y"},
        {"params empty", "Join", {kString}, [] { return std::vector<Id>{text("-")}; }, "params "},
        {"exact before params", "Join", {kString, kString}, [] { return std::vector<Id>{text("-"), text("x")}; },
         "exact x"},
        {"value elements packed", "Sum", {kInt, kInt, kInt}, [] { return std::vector<Id>{boxed(1), boxed(2), boxed(3)}; },
         "6"},
        {"defaults before params", "Pick", {kChar}, [] { return std::vector<Id>{character('a')}; }, "defaults anone"},
        {"exact before defaults and params", "Pick", {kChar, kChar},
         [] { return std::vector<Id>{character('a'), character('b')}; }, "exact ab"},
        {"params of three", "Pick", {kChar, kChar, kChar},
         [] { return std::vector<Id>{character('a'), character('b'), character('c')}; }, "params 3"},
        {"two with defaults are ambiguous", "Either", {kInt}, [] { return std::vector<Id>{boxed(1)}; },
         "error 1172: More than one method fits Either(System.Int32) on Selection.Methods: System.String "
         "Either(Int32, System.String); System.String Either(Int32, Int64)."},
    });
}

TEST(MethodSelection, FrameworkParamsAndOptionalParameters) {
    check({
        {"Path.Combine of five", "Combine", {kString, kString, kString, kString, kString},
         [] { return std::vector<Id>{text("a"), text("b"), text("c"), text("d"), text("e")}; }, "a/b/c/d/e",
         "mscorlib", "System.IO.Path"},
    });
}

}  // namespace
