// The member cache never changes a result: a call repeated once its look-up is stored gives what the
// first call gave, failures are never stored, and answers go with their domain.
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include "broker/BrokerTest.h"
#include "support/Runtime.h"

namespace {

using gxhost::Id;
using gxhost::Text;
using test::runtime;

using test::kInstance;
using test::kStatic;
// The first call of a key looks up, the second looks up and stores, the later ones are answered from the store.
constexpr int kRepeats = 4;

using test::agent;
Id fixture(const char* method, const std::vector<gxhost::Arg>& args = {}) {
    return runtime().newObjectId(runtime().callStatic("Cached", "Cached.Values", method, args));
}

using test::boxed;

Id text(const std::string& s) {
    return runtime().newObjectId(runtime().string(s));
}

Id made(const gxhost::Agent& a, const char* assembly, const char* type) {
    std::vector<Id> none;
    return a.createInstance(assembly, std::nullopt, type, {}, none);
}

/// The text of an identifier's target ("null" for the null identifier); the identifier is freed.
std::string taken(const gxhost::Agent& a, Id id) {
    if (!id)
        return "null";
    std::string s = a.getInstance(id).toString();
    a.freeInstance(id);
    return s;
}

/// A call's outcome as text: what it returned, or the code, message and carrier chain of its failure
/// (each carrier's type and message, then the name of the member that raised the innermost one).
template <typename Call>
std::string outcome(const Call& call) {
    try {
        return call();
    } catch (const gxhost::Error& e) {
        std::string s = "error " + std::to_string(e.code()) + ": " + runtime().errorMessage(e.error()).value_or("");
        auto chain = runtime().carriers(e.error());
        for (const auto& c : chain)
            s += " | " + c.type.value_or("") + ": " + c.message.value_or("");
        if (!chain.empty())
            s += " @ " + chain.back().memberName.value_or("");
        return s;
    }
}

/// Calls a method with the given argument slots (freed afterwards) and returns the result's text.
std::string method(const gxhost::Agent& a, int32_t invokeType, const Text& assembly, const Text& type, Id target,
                   const char* name, std::vector<Text> typeNames, std::vector<Id> ids) {
    a.invokeMethod(invokeType, assembly, std::nullopt, type, target, name, typeNames, {}, ids);
    for (size_t i = 1; i < ids.size(); ++i)
        a.freeInstance(ids[i]);
    return taken(a, ids[0]);
}

std::string method(int32_t invokeType, const Text& assembly, const Text& type, Id target, const char* name,
                   std::vector<Text> typeNames, std::vector<Id> ids) {
    return method(agent(), invokeType, assembly, type, target, name, std::move(typeNames), std::move(ids));
}

TEST(MemberCache, RepeatedCallsGiveWhatTheFirstGave) {
    Id calc = made(agent(), "Members", "Members.Calc");
    Id square = made(agent(), "Cached", "Cached.Square");
    Id circle = made(agent(), "Cached", "Cached.Circle");
    Id failing = made(agent(), "Cached", "Cached.Failing");
    const std::string ofCalc = " of " + runtime().objectIdText(calc);
    const std::string ofFailing = " of " + runtime().objectIdText(failing);
    const std::string invocation = " | System.Reflection.TargetInvocationException: Exception has been thrown by the "
                                   "target of an invocation.";
    struct Case {
        const char* label;
        std::function<std::string()> call;
        std::string expected;
    };
    const Case cases[] = {
        // Overloads follow the named parameter types, never the argument's own type.
        {"overload by Int32", [&] { return method(kInstance, "Members", std::nullopt, calc, "Which", {"", "System.Int32"}, {0, boxed(5)}); }, "int"},
        {"overload by Object", [&] { return method(kInstance, "Members", std::nullopt, calc, "Which", {"", "System.Object"}, {0, boxed(5)}); }, "object"},
        {"overload by String", [&] { return method(kInstance, "Members", std::nullopt, calc, "Which", {"", "System.String"}, {0, text("x")}); }, "string"},
        // The default binder's conversions and defaults.
        {"Int16 for Int32", [&] { return method(kStatic, "Cached", "Cached.Values", 0, "Twice", {"", "System.Int32"}, {0, fixture("Short", {21})}); }, "42"},
        {"Int32 for Int32", [&] { return method(kStatic, "Cached", "Cached.Values", 0, "Twice", {"", "System.Int32"}, {0, boxed(21)}); }, "42"},
        {"null for Int32", [&] { return method(kStatic, "Cached", "Cached.Values", 0, "Twice", {"", "System.Int32"}, {0, 0}); }, "0"},
        {"Type.Missing for an optional parameter", [&] { return method(kStatic, "Cached", "Cached.Values", 0, "WithDefault", {"", "System.Int32"}, {0, fixture("Missing")}); }, "5"},
        {"Int16 for Object", [&] { return method(kStatic, "Cached", "Cached.Values", 0, "Kind", {"", "System.Object"}, {0, fixture("Short", {3})}); }, "Int16"},
        {"String for Int32", [&] { return method(kStatic, "Cached", "Cached.Values", 0, "Twice", {"", "System.Int32"}, {0, text("x")}); },
         "error 1172: Error calling method Cached.Values.Twice | System.ArgumentException: Object of type "
         "'System.String' cannot be converted to type 'System.Int32'. @ CheckValue"},
        // Failures inside the member, wrapped as reflection wraps them.
        {"a method that throws", [&] { return method(kStatic, "Cached", "Cached.Values", 0, "Fail", {""}, {0}); },
         "error 1172: Error calling method Cached.Values.Fail" + invocation + " | System.InvalidOperationException: failed @ Fail"},
        {"a method that overflows", [&] { return method(kStatic, "Cached", "Cached.Values", 0, "Overflow", {""}, {0}); },
         "error 1172: Error calling method Cached.Values.Overflow | System.OverflowException: overflowed @ Overflow"},
        {"an instance method that throws", [&] { return method(kInstance, "Members", "Members.Calc", calc, "Fail", {""}, {0}); },
         "error 1172: Error calling method Members.Calc.Fail" + ofCalc + invocation + " | System.InvalidOperationException: method failed @ Fail"},
        {"a getter that throws", [&] { return taken(agent(), agent().invokeProperty(kInstance, "Cached", std::nullopt, "Cached.Failing", failing, "Broken", "System.Int32", true)); },
         "error 1172: Error accessing property Cached.Failing.Broken" + ofFailing + invocation + " | System.InvalidOperationException: getter failed @ get_Broken"},
        {"a getter that overflows", [&] { return taken(agent(), agent().invokeProperty(kInstance, "Cached", std::nullopt, "Cached.Failing", failing, "TooBig", "System.Int32", true)); },
         "error 1172: Error accessing property Cached.Failing.TooBig" + ofFailing + invocation + " | System.OverflowException: getter overflowed @ get_TooBig"},
        // Overrides of the target's own class, through the base type's name: the key holds the class.
        {"override of a square", [&] { return method(kInstance, "Cached", "Cached.Shape", square, "Describe", {"", "System.Int32"}, {0, boxed(3)}); }, "square 3"},
        {"override of a circle", [&] { return method(kInstance, "Cached", "Cached.Shape", circle, "Describe", {"", "System.Int32"}, {0, boxed(3)}); }, "round 3"},
        {"overridden getter of a square", [&] { return taken(agent(), agent().invokeProperty(kInstance, "Cached", std::nullopt, "Cached.Shape", square, "Name", "System.String", true)); }, "square"},
        {"overridden getter of a circle", [&] { return taken(agent(), agent().invokeProperty(kInstance, "Cached", std::nullopt, "Cached.Shape", circle, "Name", "System.String", true)); }, "circle"},
        {"inherited field", [&] { return taken(agent(), agent().getSetField(kInstance, "Cached", std::nullopt, "Cached.Shape", square, "Sides", true)); }, "4"},
        {"static property", [&] { return taken(agent(), agent().invokeProperty(kStatic, "Cached", std::nullopt, "Cached.Values", 0, "Where", "System.String", true)); }, "here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        for (int round = 0; round < kRepeats; ++round)
            EXPECT_EQ(outcome(c.call), c.expected) << "call " << round + 1;
    }
    for (Id id : {calc, square, circle, failing})
        agent().freeInstance(id);
}

TEST(MemberCache, OutputsAndValueTypeReceiversAreWrittenAsByReflection) {
    Id calc = made(agent(), "Members", "Members.Calc");
    for (int round = 0; round < kRepeats; ++round) {
        SCOPED_TRACE("call " + std::to_string(round + 1));
        for (bool flagged : {true, false}) {
            Id b = boxed(4);
            Id sameBox = runtime().newObjectId(runtime().target(b));  // the agent may dispose b itself
            std::vector<Id> ids = {0, boxed(3), b, 0};
            agent().invokeMethod(kInstance, "Members", std::nullopt, std::nullopt, calc, "Swap",
                                 {std::nullopt, "System.Int32", "System.Int32&", "System.String&"},
                                 flagged ? std::vector<int32_t>{0, 0, 2, 2} : std::vector<int32_t>{}, ids);
            // The argument's own box never changes: a by-reference value comes back in a new one.
            EXPECT_EQ(runtime().target(sameBox).asInt32(), 4);
            EXPECT_EQ(runtime().target(ids[2]).asInt32(), flagged ? 7 : 4);
            EXPECT_EQ(ids[2] == b, !flagged);
            EXPECT_EQ(flagged ? taken(agent(), ids[3]) : std::to_string(ids[3]), flagged ? "out 3" : "0");
            for (Id id : {ids[1], ids[2], sameBox})
                agent().freeInstance(id);
        }
    }
    // A method of a value type changes the box it is called on, on every call.
    Id counter = made(agent(), "Cached", "Cached.Counter");
    for (int expected = 1; expected <= kRepeats; ++expected)
        EXPECT_EQ(method(kInstance, std::nullopt, std::nullopt, counter, "Next", {std::nullopt}, {0}), std::to_string(expected));
    EXPECT_EQ(taken(agent(), agent().getSetField(kInstance, std::nullopt, std::nullopt, std::nullopt, counter, "Count", true)),
              std::to_string(kRepeats));
    for (Id id : {calc, counter})
        agent().freeInstance(id);
}

TEST(MemberCache, FieldsOfEveryKindReadAsReflectionReadsThem) {
    // A field read plans its direct read from the first call on: each kind is read, boxed or left to
    // reflection as FieldInfo.GetValue reads it, on the first call and once stored.
    Id fields = made(agent(), "Cached", "Cached.Fields");
    auto described = [](Id value) {
        return method(kStatic, "Cached", "Cached.Fields", 0, "Describe", {std::nullopt, "System.Object"}, {0, value});
    };
    for (const char* name : {"Text", "Nothing", "Day", "When", "Pair", "Maybe", "None", "Money", "Ratio", "Letter",
                             "Flag", "Big", "Boxed", "Shared"}) {
        SCOPED_TRACE(name);
        const std::string expected = method(kInstance, "Cached", "Cached.Fields", fields, "Reflected",
                                            {std::nullopt, "System.String"}, {0, text(name)});
        ASSERT_FALSE(test::startsWith(expected, "error")) << expected;
        for (int round = 0; round < kRepeats; ++round)
            EXPECT_EQ(described(agent().getSetField(kInstance, "Cached", std::nullopt, "Cached.Fields", fields, name, true)),
                      expected)
                << "read " << round + 1;
    }
    agent().freeInstance(fields);
}

const std::string relocatedPath = std::string(GORIX_BIN_DIR) + "/aside/Relocated.dll";

std::unique_ptr<gxhost::Domain> freshDomain() {
    static std::atomic<int> count{0};
    return runtime().createDomain("member-cache-" + std::to_string(++count));
}

// A caller that passes the same string objects again is served by their text, not their addresses.
TEST(MemberCache, ASameStringWithNewTextFindsTheNewMember) {
    EXPECT_EQ(taken(agent(), fixture("SameStringNewText")), "6,6,6,6,27,27,27,27");
}

TEST(MemberCache, AFailedLookUpIsNotStored) {
    struct Case {
        const char* label;
        std::function<std::string(const gxhost::Agent&)> call;
        const char* failure;  // how the outcome starts before the path is registered
        const char* success;
    };
    const Case cases[] = {
        {"the type's assembly",
         [](const gxhost::Agent& a) {
             return taken(a, a.invokeProperty(kStatic, "Relocated", std::nullopt, "Relocated.Thing", 0, "Where",
                                              "System.String", true));
         },
         "error 1055", "aside"},
        {"a parameter type's assembly",
         [](const gxhost::Agent& a) {
             Id calc = made(a, "Members", "Members.Calc");
             std::vector<Id> ids = {0, 0};
             a.invokeMethod(kInstance, "Members", std::nullopt, std::nullopt, calc, "Which",
                            {std::nullopt, "Relocated.Thing, Relocated"}, {}, ids);
             a.freeInstance(calc);
             return taken(a, ids[0]);
         },
         "error 1172: Error calling method ?.Which", "object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto domain = freshDomain();
        const gxhost::Agent& a = domain->agent();
        for (int round = 0; round < kRepeats; ++round)
            EXPECT_TRUE(test::startsWith(outcome([&] { return c.call(a); }), c.failure)) << round;
        // The assembly loads only once its path is registered: then the same call succeeds.
        std::vector<Id> none;
        a.freeInstance(a.createInstance("Relocated", relocatedPath, "Relocated.Thing", {}, none));
        for (int round = 0; round < kRepeats; ++round)
            EXPECT_EQ(outcome([&] { return c.call(a); }), c.success) << round;
    }
}

TEST(MemberCache, ACachedCallRegistersItsPathAgainAsAFreshOneWould) {
    auto domain = freshDomain();
    const gxhost::Agent& a = domain->agent();
    Id registry = made(a, "Cached", "Cached.Registry");
    auto registered = [&] { return method(a, kInstance, std::nullopt, std::nullopt, registry, "Registered", {std::nullopt}, {0}); };
    // Called on an object, Registered resolves its type from the object and registers nothing itself.
    auto where = [&] {
        return taken(a, a.invokeProperty(kStatic, "Cached", "path one", "Cached.Values", 0, "Where", "System.String", true));
    };
    EXPECT_EQ(registered(), "");  // what creating the registry object registered
    for (int round = 0; round < kRepeats; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        EXPECT_EQ(where(), "here");
        EXPECT_EQ(registered(), "path one");
        method(a, kInstance, std::nullopt, std::nullopt, registry, "RegisterElsewhere", {std::nullopt}, {0});
        EXPECT_EQ(registered(), "elsewhere");
    }
    a.freeInstance(registry);
}

TEST(MemberCache, ACachedCallInAnotherCultureRegistersUnderThatCulturesKey) {
    // The registry's keys are the names lower-cased in the calling thread's culture: a Turkish culture
    // lower-cases 'I' to a dotless i, so a cached call made there registers under a key of its own, as
    // a fresh look-up would. The name is not the assembly's own, so every load by it, first or not,
    // falls back to the registry.
    auto domain = freshDomain();
    const gxhost::Agent& a = domain->agent();
    Id registry = made(a, "Cached", "Cached.Registry");
    const std::string path = std::string(GORIX_BIN_DIR) + "/aside/Indigo.dll";
    auto culture = [&](const char* name) { method(a, kStatic, "Cached", "Cached.Registry", 0, name, {std::nullopt}, {0}); };
    auto colour = [&] {
        return taken(a, a.invokeProperty(kStatic, "IndigoByPath", path, "Indigo.Colour", 0, "Name", "System.String", true));
    };
    auto keys = [&] { return method(a, kInstance, std::nullopt, std::nullopt, registry, "Keys", {std::nullopt}, {0}); };
    culture("UseEnglish");
    for (int round = 0; round < kRepeats; ++round)
        EXPECT_EQ(colour(), "indigo");
    EXPECT_EQ(keys(), "cached|indigobypath");
    culture("UseTurkish");
    for (int round = 0; round < kRepeats; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        EXPECT_EQ(colour(), "indigo");
        EXPECT_EQ(keys(), "cached|indigobypath|\xc4\xb1ndigobypath");  // U+0131, dotless
    }
    culture("RestoreCulture");
    a.freeInstance(registry);
}

TEST(MemberCache, AnswersGoWithTheirDomain) {
    Id square = made(agent(), "Cached", "Cached.Square");
    auto name = [&](const gxhost::Agent& a, Id target) {
        return taken(a, a.invokeProperty(kInstance, "Cached", std::nullopt, "Cached.Shape", target, "Name", "System.String", true));
    };
    EXPECT_EQ(name(agent(), square), "square");
    for (int round = 0; round < kRepeats; ++round) {
        SCOPED_TRACE("domain " + std::to_string(round + 1));
        // A new domain of the same name each round: the runtime may give it the unloaded one's address.
        auto domain = runtime().createDomain("member-cache-again");
        const gxhost::Agent& a = domain->agent();
        Id circle = made(a, "Cached", "Cached.Circle");
        for (int call = 0; call < kRepeats; ++call) {
            EXPECT_EQ(name(a, circle), "circle");
            EXPECT_EQ(taken(a, a.getSetField(kInstance, "Cached", std::nullopt, "Cached.Shape", circle, "Sides", true)), "0");
            std::vector<Id> ids = {0, 0};
            a.invokeMethod(kStatic, "Cached", std::nullopt, "Cached.Values", 0, "Twice", {std::nullopt, "System.Int32"}, {}, ids);
            EXPECT_EQ(taken(a, ids[0]), "0");
        }
        a.freeInstance(circle);
    }
    EXPECT_EQ(name(agent(), square), "square");
    agent().freeInstance(square);
}

TEST(MemberCache, ManyDistinctCallsInOneDomainStayCorrect) {
    const gxhost::Agent& a = agent();
    Id square = made(a, "Cached", "Cached.Square");
    auto sides = [&](const std::string& path) {
        return taken(a, a.getSetField(kInstance, "Cached", path, "Cached.Shape", square, "Sides", true));
    };
    // More distinct calls (each made twice, so it is stored) than the store keeps for a domain: it
    // drops its answers and starts again.
    for (int i = 0; i < 5000; ++i)
        for (int twice = 0; twice < 2; ++twice)
            ASSERT_EQ(sides("path " + std::to_string(i)), "4") << i;
    for (int round = 0; round < kRepeats; ++round)
        EXPECT_EQ(sides("path 0"), "4");
    a.freeInstance(square);
}

TEST(MemberCache, CallsFromSeveralThreadsAtOnce) {
    Id square = made(agent(), "Cached", "Cached.Square");
    Id circle = made(agent(), "Cached", "Cached.Circle");
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            Id target = t % 2 ? square : circle;
            const std::string expected = t % 2 ? "square " : "round ";
            for (int i = 0; i < 300; ++i) {
                std::vector<Id> ids = {0, boxed(i)};
                agent().invokeMethod(kInstance, "Cached", std::nullopt, "Cached.Shape", target, "Describe",
                                     {std::nullopt, "System.Int32"}, {}, ids);
                if (taken(agent(), ids[0]) != expected + std::to_string(i))
                    ++wrong;
                agent().freeInstance(ids[1]);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    for (Id id : {square, circle})
        agent().freeInstance(id);
}

}  // namespace
