// Member invocation through the default domain's agent: methods, overloads, outputs, properties, fields, failures.
#include <gtest/gtest.h>
#include <functional>
#include "broker/BrokerTest.h"
#include "support/Runtime.h"

namespace {

using gxhost::Id;
using test::runtime;

using test::kInstance;
using test::kStatic;

using test::agent;
using test::boxed;

// The new identifier belongs to the caller, who frees it with freeInstance or through freeAll.
Id text(const std::string& s) {
    return runtime().newObjectId(runtime().string(s));
}

// Makes a Members.Calc from one boxed constructor argument and frees that argument again, so the
// returned identifier is the only one the caller has to free. The value is what the object starts
// from: newCalc(8) reads back 8 from the field Value.
Id newCalc(int value) {
    std::vector<Id> args = {boxed(value)};
    Id id = agent().createInstance("Members", std::nullopt, "Members.Calc", {}, args);
    agent().freeInstance(args[0]);
    return id;
}

/// Whether the handle `old` was freed by a call that left `now` in its slot: a freed value is either
/// handed out again at once (to the only allocation that followed) or names nothing any more.
bool freed(Id old, Id now) {
    // This has to come before the look-up: once the number has been handed out again, target(old)
    // would find the new value and the old one would wrongly count as still alive.
    if (old == now)
        return true;
    // Looking up an identifier that names nothing throws gxhost::Error. Only that type is caught,
    // so a different exception still fails the test instead of passing for a freed handle.
    try {
        runtime().target(old);
        return false;
    } catch (const gxhost::Error&) {
        return true;
    }
}

/// Calls a method and returns the slots afterwards.
std::vector<Id> call(int32_t invokeType, Id target, const gxhost::Text& typeName, const std::string& method,
                     std::vector<gxhost::Text> typeNames, std::vector<Id> ids, std::vector<int32_t> flags = {}) {
    // The slots are a by-value parameter, so the agent writes to a copy and callers must use the
    // returned vector. When the call throws, that copy is lost and the caller's own identifiers
    // are what it still has to free.
    agent().invokeMethod(invokeType, "Members", std::nullopt, typeName, target, method, typeNames, flags, ids);
    return ids;
}

// The list may hold the null identifier, for instance the empty out slot of a Swap call, so this
// relies on freeInstance accepting 0.
void freeAll(const std::vector<Id>& ids) {
    for (Id id : ids)
        agent().freeInstance(id);
}

// Slot 0 takes the result and the arguments follow from slot 1. The type names run parallel to the
// slots, so their first entry belongs to the result and names no parameter.
TEST(InvokeMethod, StaticAndInstanceCallsFillTheResultSlotAndFreeItsOldValue) {
    // The result slot starts out occupied, so that the call has an old value to free.
    Id old = boxed(99);
    auto ids = call(kStatic, 0, "Members.Calc", "Twice", {std::nullopt, "System.Int32"}, {old, boxed(21)});
    EXPECT_EQ(runtime().target(ids[0]).asInt32(), 42);
    EXPECT_TRUE(freed(old, ids[0]));
    freeAll(ids);

    Id calc = newCalc(10);
    // Without a type name the type comes from the target object. The object starts at 10, so
    // adding 1 and 2 gives 13.
    ids = call(kInstance, calc, std::nullopt, "Add", {std::nullopt, "System.Int32", "System.Int32"},
               {0, boxed(1), boxed(2)});
    EXPECT_EQ(runtime().target(ids[0]).asInt32(), 13);
    freeAll(ids);

    // No result and a null result both leave the null identifier.
    for (const char* method : {"Nothing", "Null"}) {
        // Each pass needs its own occupied slot, because the call frees the value it finds there.
        Id before = boxed(1);
        ids = call(kInstance, calc, "Members.Calc", method, {std::nullopt}, {before});
        EXPECT_EQ(ids[0], 0) << method;
        // The slot now holds 0, which differs from the old identifier, so freed() decides by
        // looking the old one up and not by its shortcut for equal numbers.
        EXPECT_TRUE(freed(before, ids[0])) << method;
    }
    agent().freeInstance(calc);
}

// The count of live identifiers is taken before any is made here. The argument and the stale value
// are both freed by the test, so an equal count at the end shows that the result's identifier did
// not stay behind.
TEST(InvokeMethod, ASlotWhoseOldIdentifierIsStaleKeepsItAndNothingIsLeft) {
    // The new identifier is made before the old one is disposed; when the old one cannot be, the
    // new one goes again and the slots keep what they held.
    const int64_t live = runtime().liveObjectIds();
    // Made last, so the call's own identifier is the first that may take the freed value again.
    std::vector<Id> ids = {0, boxed(21)};
    const Id stale = boxed(5);
    // Freed before the call, the identifier names nothing, and so disposing it as the old result
    // fails.
    agent().freeInstance(stale);
    ids[0] = stale;
    // The agent is called directly and not through call(), which works on a copy: the slots must
    // still be readable after the failure.
    EXPECT_EQ(test::errorOf([&] {
                  agent().invokeMethod(kStatic, "Members", std::nullopt, "Members.Calc", 0, "Twice",
                                       {std::nullopt, "System.Int32"}, {}, ids);
              }).code(),
              1172);
    // The slot keeps the stale number itself; it is neither cleared to 0 nor replaced by the new
    // result.
    EXPECT_EQ(ids[0], stale);
    agent().freeInstance(ids[1]);
    EXPECT_EQ(runtime().liveObjectIds(), live);
}

TEST(InvokeMethod, OverloadsAreChosenByTheNamedParameterTypes) {
    struct Case {
        const char* typeName;
        bool textArgument;
        // The text the chosen overload returns, or null when the call is expected to fail.
        const char* reached;
    };
    // The same boxed 5 reaches "int" or "object" depending only on the type name, and a string
    // passed as System.Object reaches "object". The last name is malformed and resolves to no
    // type.
    const Case cases[] = {{"System.Int32", false, "int"},
                          {"System.Object", false, "object"},
                          {"System.String", true, "string"},
                          {"System.Object", true, "object"},
                          {"mscorlib]System.Int32", false, nullptr}};
    Id calc = newCalc(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typeName);
        Id arg = c.textArgument ? text("x") : boxed(5);
        if (!c.reached) {
            // An unresolvable parameter type name is a failure of the call, not a missing method.
            gxhost::Error e = test::errorOf([&] { call(kInstance, calc, std::nullopt, "Which", {"", c.typeName}, {0, arg}); });
            EXPECT_EQ(e.code(), 1172);
            // The throwing call returned no slots, so the argument is freed through the identifier
            // kept here.
            agent().freeInstance(arg);
            continue;
        }
        auto ids = call(kInstance, calc, std::nullopt, "Which", {"", c.typeName}, {0, arg});
        EXPECT_EQ(runtime().target(ids[0]).asString(), c.reached);
        // Frees the result and the argument together; the next row makes its own argument.
        freeAll(ids);
    }
    agent().freeInstance(calc);
}

TEST(InvokeMethod, OnlyFlaggedOutputsAreWrittenBack) {
    struct Case {
        // One flag per slot, counted from the result slot, so index 2 governs the by-reference
        // Int32 and index 3 the out string.
        std::vector<int32_t> flags;
        bool refWritten, outWritten;
    };
    // A list may be shorter or longer than the four slots. With {2, 2, 2} slot 3 has no flag and
    // stays unwritten, while the flag on slot 1 changes nothing because that parameter is passed
    // by value. In the last row the two surplus flags have no effect.
    const Case cases[] = {{{0, 0, 2, 2}, true, true},
                          {{0, 0, 0, 2}, false, true},
                          {{2, 2, 2}, true, false},
                          {{}, false, false},
                          {{0, 0, 2, 2, 2, 2}, true, true}};
    Id calc = newCalc(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.flags));
        // Kept apart from the slots, so that an unwritten slot can be compared with the identifier
        // that went in.
        Id b = boxed(4);
        auto ids = call(kInstance, calc, std::nullopt, "Swap",
                        {std::nullopt, "System.Int32", "System.Int32&", "System.String&"}, {0, boxed(3), b, 0}, c.flags);
        EXPECT_EQ(runtime().target(ids[1]).asInt32(), 3);
        EXPECT_EQ(runtime().target(ids[2]).asInt32(), c.refWritten ? 7 : 4);
        // An equal value is not enough here: an unflagged slot must still hold the very same
        // identifier, not a new one for another 4.
        if (!c.refWritten) {
            EXPECT_EQ(ids[2], b);
        }
        if (c.outWritten)
            EXPECT_EQ(runtime().target(ids[3]).asString(), "out 3");
        else
            EXPECT_EQ(ids[3], 0);
        freeAll(ids);
    }
    agent().freeInstance(calc);
}

// Reflection on an interface type does not return the members of the interfaces it extends, so a
// plain look-up on the derived interface would miss them. Both the method and the property path
// have to search the base interfaces too.
TEST(InvokeMethod, MembersOfBaseInterfacesAreFoundThroughADerivedInterface) {
    std::vector<Id> none;
    Id fancy = agent().createInstance("Members", std::nullopt, "Members.Fancy", {}, none);
    auto ids = call(kInstance, fancy, "Members.IFancy", "Greet", {std::nullopt, "System.String"}, {0, text("you")});
    EXPECT_EQ(runtime().target(ids[0]).asString(), "hello you");
    freeAll(ids);

    Id name = agent().invokeProperty(kInstance, "Members", std::nullopt, "Members.IFancy", fancy, "Name", "System.String", true);
    EXPECT_EQ(runtime().target(name).asString(), "fancy");
    Id level = agent().invokeProperty(kInstance, "Members", std::nullopt, "Members.IFancy", fancy, "Level", "System.Int32", true);
    EXPECT_EQ(runtime().target(level).asInt32(), 5);
    freeAll({name, level, fancy});
}

TEST(InvokeMethod, MissingMethodsFailWith1316) {
    struct Case {
        const char* label;
        int32_t invokeType;
        const char* method;
        std::vector<gxhost::Text> typeNames;
        // Counts the result slot as well, so the two-argument Add has 3 slots.
        int slots;
        const char* reason;  ///< the carrier's message: the signature looked for
    };
    // The reason points to the other invokeType only when a method of exactly that signature
    // exists on the other side, as in the first two rows. A wrong arity or a different letter case
    // gets the plain sentence.
    const Case cases[] = {
        {"instance method called as static", kStatic, "Add", {"", "System.Int32", "System.Int32"}, 3,
         "Members.Calc has no public static method Add(System.Int32, System.Int32); it has an instance method of "
         "that signature (invokeType other than 1)."},
        {"static method called on an instance", kInstance, "Twice", {"", "System.Int32"}, 2,
         "Members.Calc has no public instance method Twice(System.Int32); it has a static method of that signature "
         "(invokeType 1)."},
        {"unknown name", kInstance, "NoSuchMethod", {""}, 1, "Members.Calc has no public instance method NoSuchMethod()."},
        {"wrong arity", kInstance, "Add", {"", "System.Int32"}, 2, "Members.Calc has no public instance method Add(System.Int32)."},
        {"name in another letter case", kInstance, "add", {"", "System.Int32", "System.Int32"}, 3,
         "Members.Calc has no public instance method add(System.Int32, System.Int32)."},
    };
    Id calc = newCalc(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Slot 0 stays null for the result, and each argument slot gets its own index as a boxed
        // number.
        std::vector<Id> ids(c.slots, 0);
        for (int i = 1; i < c.slots; ++i)
            ids[i] = boxed(i);
        // The vector is copied into call(), so after the failure it still holds the arguments that
        // are freed at the end of the row.
        gxhost::Error e = test::errorOf([&] { call(c.invokeType, calc, "Members.Calc", c.method, c.typeNames, ids); });
        EXPECT_EQ(e.code(), 1316);
        // The error carries no text of its own; the explanation is found only in the carrier
        // chain.
        EXPECT_FALSE(e.hasText());
        auto chain = runtime().carriers(e.error());
        // An assertion, because the lines below index the chain and must not run on an empty one.
        ASSERT_EQ(chain.size(), 1u);
        EXPECT_EQ(chain[0].type, "System.MissingMethodException");
        EXPECT_EQ(chain[0].message, c.reason);
        freeAll(ids);
    }
    agent().freeInstance(calc);
}

TEST(InvokeMethod, FailuresAreWrappedWithTheMemberAndTheTarget) {
    Id calc = newCalc(0);
    gxhost::Error thrown = test::errorOf([&] { call(kInstance, calc, "Members.Calc", "Fail", {""}, {0}); });
    EXPECT_EQ(thrown.code(), 1172);
    // The message names the type as the caller gave it, then the member, then the target's
    // identifier.
    EXPECT_EQ(runtime().errorMessage(thrown.error()),
              "Error calling method Members.Calc.Fail of " + runtime().objectIdText(calc));
    auto chain = runtime().carriers(thrown.error());
    // The chain runs from the outside in: first reflection's wrapper, then the exception the
    // method itself threw.
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0].type, "System.Reflection.TargetInvocationException");
    EXPECT_EQ(chain[1].type, "System.InvalidOperationException");
    EXPECT_EQ(chain[1].message, "method failed");

    // The type is found from the object, yet the message shows "?" because it repeats only the
    // type name that was passed.
    gxhost::Error noType = test::errorOf([&] { call(kInstance, calc, std::nullopt, "Fail", {""}, {0}); });
    EXPECT_EQ(runtime().errorMessage(noType.error()), "Error calling method ?.Fail of " + runtime().objectIdText(calc));

    // A static call has no target, so the message ends after the member's name.
    gxhost::Error statics = test::errorOf([&] { call(kStatic, 0, "Members.Calc", "StaticFail", {""}, {0}); });
    EXPECT_EQ(runtime().errorMessage(statics.error()), "Error calling method Members.Calc.StaticFail");

    // Several methods fitting equally well is a failure of the call with 1172, unlike a method
    // that is not there, which gives 1316.
    gxhost::Error ambiguous = test::errorOf(
        [&] { call(kInstance, calc, "Members.Calc", "Ambiguous", {"", "System.Int32", "System.Int32"}, {0, boxed(1), boxed(2)}); });
    EXPECT_EQ(ambiguous.code(), 1172);
    EXPECT_EQ(runtime().carriers(ambiguous.error()).at(0).type, "System.Reflection.AmbiguousMatchException");

    // The UI-control table refuses a null target.
    gxhost::Error nullTarget = test::errorOf([&] { call(kInstance, 0, "Members.Calc", "Nothing", {""}, {0}); });
    EXPECT_EQ(nullTarget.code(), 1172);
    EXPECT_EQ(runtime().errorMessage(nullTarget.error()), "Error calling method Members.Calc.Nothing of NULL ObjectId");
    EXPECT_EQ(runtime().carriers(nullTarget.error()).at(0).type, "System.ArgumentNullException");

    // With no slots at all there is no place for the result, and the call fails even though the
    // method exists and returns nothing.
    gxhost::Error noSlot = test::errorOf([&] { call(kInstance, calc, "Members.Calc", "Nothing", {}, {}); });
    EXPECT_EQ(noSlot.code(), 1172);

    // The type is resolved before the target is looked at: the target is null here too, but the
    // code is 1055 and not the 1172 of a null target.
    gxhost::Error unresolved = test::errorOf([&] { call(kInstance, 0, "Members.NoSuchType", "Nothing", {""}, {0}); });
    EXPECT_EQ(unresolved.code(), 1055);
    agent().freeInstance(calc);
}

TEST(InvokeMethod, AFailureOnALongTextKeepsItsMessageShort) {
    const int64_t live = runtime().liveObjectIds();
    Id big = text(std::string(100000, 'a'));
    Id minusOne = boxed(-1);
    gxhost::Error thrown = test::errorOf(
        [&] { call(kInstance, big, "System.String", "Substring", {std::nullopt, "System.Int32"}, {0, minusOne}); });
    EXPECT_EQ(thrown.code(), 1172);
    const std::string message = runtime().errorMessage(thrown.error()).value_or("");
    EXPECT_LT(message.size(), 1024u);
    EXPECT_NE(message.find("[" + std::string(256, 'a') + "... (100000 characters)]"), std::string::npos) << message;
    for (const auto& carrier : runtime().carriers(thrown.error()))
        EXPECT_LT(carrier.message.value_or("").size(), 4096u);
    EXPECT_LT(thrown.message().size(), 4096u);
    agent().freeInstance(big);
    agent().freeInstance(minusOne);
    EXPECT_EQ(runtime().liveObjectIds(), live);
}

// A value the platform would refuse without naming it, or take for something else, is named.
TEST(InvokeMethod, UnresolvedParameterTypesAndEmptyNamesSayWhichValue) {
    struct Case {
        const char* label;
        std::function<void()> call;
        std::string message, causeType, cause;
    };
    // Parameters are numbered as the slots are, with 0 for the result, so the first real parameter
    // is "Parameter 1". For the empty property name the message ends in the dot that follows the
    // type.
    const Case cases[] = {
        {"parameter type name that does not resolve",
         [] { call(kStatic, 0, "Members.Calc", "Twice", {"", "System.NoSuchType"}, {0, 0}); },
         "Error calling method Members.Calc.Twice", "System.TypeLoadException",
         "Parameter 1: the type name 'System.NoSuchType' does not resolve."},
        {"parameter without a type name", [] { call(kStatic, 0, "Members.Calc", "Twice", {"", std::nullopt}, {0, 0}); },
         "Error calling method Members.Calc.Twice", "System.TypeLoadException", "Parameter 1 has no type name."},
        {"empty static property name",
         [] { agent().invokeProperty(kStatic, "Members", std::nullopt, "Members.Calc", 0, "", "System.String", true); },
         "Error accessing property Members.Calc.", "System.MissingMemberException", "The property name is empty."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        gxhost::Error e = test::errorOf(c.call);
        EXPECT_EQ(e.code(), 1172);
        EXPECT_EQ(runtime().errorMessage(e.error()), c.message);
        auto chain = runtime().carriers(e.error());
        // Exactly one carrier: the cause is reported directly, without an invocation wrapper
        // around it.
        ASSERT_EQ(chain.size(), 1u);
        EXPECT_EQ(chain[0].type, c.causeType);
        EXPECT_EQ(chain[0].message, c.cause);
    }
}

// The slot passed in is treated differently by kind: an instance read leaves its old value alive,
// a static read frees it, and a write hands the same identifier back.
TEST(InvokeProperty, InstanceAndStaticReadsAndWrites) {
    Id calc = newCalc(0);
    Id held = text("held");
    // An instance read stores a new identifier without freeing what the slot held.
    Id read = agent().invokeProperty(kInstance, "Members", std::nullopt, "Members.Calc", calc, "Label", "System.String", true, held);
    EXPECT_EQ(runtime().target(read).asString(), "label");
    EXPECT_EQ(runtime().target(held).asString(), "held");
    // A write returns the identifier it was given. No type name is passed, so the property is
    // found through the object.
    EXPECT_EQ(agent().invokeProperty(kInstance, "Members", std::nullopt, std::nullopt, calc, "Label", "System.String", false, held), held);
    // Reading once more shows that the write reached the object: the label has gone from "label"
    // to "held".
    Id again = agent().invokeProperty(kInstance, "Members", std::nullopt, "Members.Calc", calc, "Label", "System.String", true);
    EXPECT_EQ(runtime().target(again).asString(), "held");

    Id value = text("changed");
    // Static state outlives this test and any object in it, so the value is written first and the
    // read does not depend on what was there before.
    agent().invokeProperty(kStatic, "Members", std::nullopt, "Members.Calc", 0, "StaticText", "System.String", false, value);
    // A static read frees what the slot held.
    Id old = boxed(1);
    Id statics = agent().invokeProperty(kStatic, "Members", std::nullopt, "Members.Calc", 0, "StaticText", "System.String", true, old);
    EXPECT_EQ(runtime().target(statics).asString(), "changed");
    EXPECT_TRUE(freed(old, statics));
    // The identifier that filled the static read's slot is left out, because that read has already
    // freed it.
    freeAll({calc, held, read, again, value, statics});
}

TEST(InvokeProperty, UnresolvableOrMissingPropertiesFail) {
    struct Case {
        const char* label;
        int32_t invokeType;
        const char* property;
        gxhost::Text propertyType;
        bool get;
        int32_t code;
        const char* reason;  ///< the carrier's message for a 1058
    };
    // The property's type name is resolved before the property is looked for, so an unknown type
    // gives 1058 for static and instance alike. With a type that resolves, a missing instance
    // property still gives 1058 with a reason, but a missing static one fails in the access itself
    // with 1172.
    const Case cases[] = {
        {"property type does not resolve", kInstance, "Label", "System.NoSuchType", true, 1058,
         "Property 'Label': its type name 'System.NoSuchType' does not resolve."},
        {"property type does not resolve, static", kStatic, "StaticText", "System.NoSuchType", true, 1058,
         "Property 'StaticText': its type name 'System.NoSuchType' does not resolve."},
        {"property of another type", kInstance, "Label", "System.Int32", true, 1058,
         "Members.Calc has no public instance property Label of type System.Int32 without index parameters."},
        {"property with index parameters only", kInstance, "Item", "System.Int32", true, 1058,
         "Members.Calc has no public instance property Item of type System.Int32 without index parameters."},
        {"no such instance property", kInstance, "NoSuch", "System.String", false, 1058,
         "Members.Calc has no public instance property NoSuch of type System.String without index parameters."},
        {"no such static property", kStatic, "NoSuch", "System.String", true, 1172, nullptr},
        {"instance property read as static", kStatic, "Label", "System.String", true, 1172, nullptr},
    };
    Id calc = newCalc(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The object is passed in the static rows as well, so they also show that a static access
        // takes no notice of a target.
        gxhost::Error e = test::errorOf([&] {
            agent().invokeProperty(c.invokeType, "Members", std::nullopt, "Members.Calc", calc, c.property, c.propertyType, c.get);
        });
        EXPECT_EQ(e.code(), c.code);
        if (c.reason) {
            EXPECT_EQ(runtime().carriers(e.error()).at(0).message, c.reason);
        }
        // The static message has no " of ..." part, although an object was passed.
        if (c.code == 1172 && c.invokeType == kStatic) {
            EXPECT_EQ(runtime().errorMessage(e.error()), std::string("Error accessing property Members.Calc.") + c.property);
        }
    }
    gxhost::Error nullTarget = test::errorOf([&] {
        agent().invokeProperty(kInstance, "Members", std::nullopt, "Members.Calc", 0, "Label", "System.String", true);
    });
    EXPECT_EQ(runtime().errorMessage(nullTarget.error()), "Error accessing property Members.Calc.Label of NULL ObjectId");
    agent().freeInstance(calc);
}

TEST(InvokeProperty, FoundByNameWithoutATypeName) {
    std::vector<Id> none;
    Id thing = agent().createInstance("Selection", std::nullopt, "Selection.Thing", {}, none);
    Id hiding = agent().createInstance("Selection", std::nullopt, "Selection.Hiding", {}, none);
    const int64_t live = runtime().liveObjectIds();
    auto read = [&](int32_t invokeType, Id target, const char* type, const char* name, const gxhost::Text& typeName) {
        try {
            Id value = agent().invokeProperty(invokeType, "Selection", std::nullopt, type, target, name, typeName, true);
            std::string s = runtime().target(value).toString();
            agent().freeInstance(value);
            return s;
        } catch (const gxhost::Error& e) {
            auto chain = runtime().carriers(e.error());
            return "error " + std::to_string(e.code()) + ": " + (chain.empty() ? "" : chain.back().message.value_or(""));
        }
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        EXPECT_EQ(read(kInstance, thing, "Selection.Thing", "Name", std::nullopt), "thing");
        EXPECT_EQ(read(kInstance, thing, "Selection.Thing", "Size", std::nullopt), "3");
        EXPECT_EQ(read(kStatic, 0, "Selection.Thing", "Label", std::nullopt), "label");
        EXPECT_EQ(read(kInstance, hiding, "Selection.Hiding", "Size", "System.String"), "hidden");
        EXPECT_EQ(read(kInstance, hiding, "Selection.Hiding", "Size", std::nullopt),
                  "error 1172: Selection.Hiding has more than one public property Size without index parameters (of "
                  "types System.String, System.Int32): give the property type name.");
        EXPECT_EQ(read(kInstance, thing, "Selection.Thing", "Missing", std::nullopt).substr(0, 10), "error 1058");
    }
    Id value = boxed(8);
    agent().invokeProperty(kInstance, "Selection", std::nullopt, "Selection.Thing", thing, "Size", std::nullopt, false,
                           value);
    agent().freeInstance(value);
    EXPECT_EQ(read(kInstance, thing, "Selection.Thing", "Size", std::nullopt), "8");
    EXPECT_EQ(runtime().liveObjectIds(), live);
    agent().freeInstance(thing);
    agent().freeInstance(hiding);
}

// Reads return new identifiers and leave the slot's old value alive, for static fields too; a
// static property read, in contrast, frees it.
TEST(GetSetField, InstanceAndStaticFields) {
    Id calc = newCalc(8);
    Id held = boxed(1);
    Id value = agent().getSetField(kInstance, "Members", std::nullopt, "Members.Calc", calc, "Value", true, held);
    EXPECT_EQ(runtime().target(value).asInt32(), 8);
    EXPECT_EQ(runtime().target(held).asInt32(), 1);  // field reads never free the slot
    // Writes the boxed 1 over the 8 the object was made with. The slot's value is still valid
    // because the read before did not free it.
    agent().getSetField(kInstance, "Members", std::nullopt, "Members.Calc", calc, "Value", false, held);
    Id changed = agent().getSetField(kInstance, "Members", std::nullopt, std::nullopt, calc, "Value", true);
    EXPECT_EQ(runtime().target(changed).asInt32(), 1);

    Id three = boxed(3);
    agent().getSetField(kStatic, "Members", std::nullopt, "Members.Calc", 0, "StaticCount", false, three);
    Id count = agent().getSetField(kStatic, "Members", std::nullopt, "Members.Calc", 0, "StaticCount", true, held);
    EXPECT_EQ(runtime().target(count).asInt32(), 3);
    EXPECT_EQ(runtime().target(held).asInt32(), 1);

    std::vector<Id> none;
    // A public instance field of a base class is found through the derived object, with no type
    // named. Inherited static fields behave differently, as the next test shows.
    Id derived = agent().createInstance("Members", std::nullopt, "Members.Derived", {}, none);
    Id inherited = agent().getSetField(kInstance, "Members", std::nullopt, std::nullopt, derived, "BaseField", true);
    EXPECT_EQ(runtime().target(inherited).asInt32(), 3);
    freeAll({calc, held, value, changed, three, count, derived, inherited});
}

TEST(GetSetField, MissingFieldsAndFailures) {
    struct Case {
        const char* label;
        int32_t invokeType;
        const char* typeName;
        const char* field;
        int32_t code;
        std::string reason;  ///< the carrier's message for a 1058 or 1055 (empty: not checked)
    };
    const char* const missingNote = " (a static field is found only on the type that declares it).";
    const std::string members = "the assembly Members, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";
    const std::string noType = "Type 'Members.NoSuch' not found: " + members + " has none of that name.";
    // Each row is read with a null target. The field is looked up first, so a missing one gives
    // 1058; only a field that exists gets as far as the absent object and fails with 1172. An
    // unknown type stops the call before both, with 1055.
    const Case cases[] = {
        {"inherited public static field", kStatic, "Members.Derived", "BaseStatic", 1058,
         std::string("Members.Derived has no public field BaseStatic") + missingNote},
        {"no such field", kInstance, "Members.Calc", "NoSuch", 1058, ""},
        {"field names are case-sensitive", kInstance, "Members.Calc", "value", 1058,
         std::string("Members.Calc has no public field value") + missingNote},
        {"property is not a field", kInstance, "Members.Calc", "Label", 1058, ""},
        {"instance field with no object", kInstance, "Members.Calc", "Value", 1172, ""},
        {"instance field read as static", kStatic, "Members.Calc", "Value", 1172, ""},
        {"no type", kInstance, "Members.NoSuch", "Value", 1055, noType},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        gxhost::Error e = test::errorOf(
            [&] { agent().getSetField(c.invokeType, "Members", std::nullopt, c.typeName, 0, c.field, true); });
        EXPECT_EQ(e.code(), c.code);
        if (!c.reason.empty()) {
            EXPECT_EQ(runtime().carriers(e.error()).at(0).message, c.reason);
        }
    }
    gxhost::Error noObject = test::errorOf(
        [&] { agent().getSetField(kInstance, "Members", std::nullopt, "Members.Calc", 0, "Value", true); });
    EXPECT_EQ(runtime().errorMessage(noObject.error()), "Error accessing field Members.Calc.Value of NULL ObjectId");
    // Named through the type that declares it, the same static field reads as 7, so the first row
    // fails because of the type named and not because the field is absent.
    Id base = agent().getSetField(kStatic, "Members", std::nullopt, "Members.Base", 0, "BaseStatic", true);
    EXPECT_EQ(runtime().target(base).asInt32(), 7);
    agent().freeInstance(base);
}

}  // namespace
