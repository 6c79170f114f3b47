// gxhost's prepared member calls: the results of the unprepared calls, from several threads at once.
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include "broker/BrokerTest.h"
#include "support/Runtime.h"

namespace {

using gxhost::Id;
using test::runtime;

using test::kInstance;
using test::kStatic;

using test::agent;
using test::boxed;

// The caller owns the returned identifier and has to free it.
Id made(const char* assembly, const char* type) {
    std::vector<Id> none;
    return agent().createInstance(assembly, std::nullopt, type, {}, none);
}

/// The text of an identifier's target, which is freed ("null" for the null identifier).
std::string taken(Id id) {
    // Zero names no object, so it is answered before the lookup. This is how the empty result slot
    // of Swap reads as "null".
    if (!id)
        return "null";
    std::string s = agent().getInstance(id).toString();
    agent().freeInstance(id);
    return s;
}

TEST(PreparedMethod, GivesTheResultsAndOutputsOfInvokeMethod) {
    Id calc = made("Members", "Members.Calc");
    // Slot 0 of the type names, like slot 0 of the identifiers, belongs to the result; the
    // parameters start at slot 1.
    gxhost::PreparedMethod twice = agent().prepareMethod(kStatic, "Members", std::nullopt, "Members.Calc", "Twice",
                                                         {std::nullopt, "System.Int32"}, {});
    // No type name is given, so the method has to be found through the instance passed to invoke.
    // The flag 2 sits on the two slots whose type names end in &, the ones the call writes back.
    gxhost::PreparedMethod swap = agent().prepareMethod(
        kInstance, "Members", std::nullopt, std::nullopt, "Swap",
        {std::nullopt, "System.Int32", "System.Int32&", "System.String&"}, {0, 0, 2, 2});
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("call " + std::to_string(round + 1));
        // The slots are rebuilt in every round because taken() frees what the last call returned.
        // A zero in the result slot means there is no earlier result to dispose.
        std::vector<Id> ids = {0, boxed(21)};
        twice.invoke(0, ids);
        EXPECT_EQ(taken(ids[0]), "42");
        // The call does not free its input, so the boxed argument is still the caller's.
        agent().freeInstance(ids[1]);

        // Traced with 3 and 4: slot 1 keeps 3, slot 2 comes back as 7, and slot 3 goes in as null
        // and comes back as "out 3".
        ids = {0, boxed(3), boxed(4), 0};
        swap.invoke(calc, ids);
        EXPECT_EQ(taken(ids[0]), "null");
        EXPECT_EQ(taken(ids[1]), "3");
        EXPECT_EQ(taken(ids[2]), "7");
        EXPECT_EQ(taken(ids[3]), "out 3");
    }
    // The result slot is disposed before it is filled: passing the last result back frees it.
    std::vector<Id> ids = {boxed(1), boxed(5)};
    // Kept as a number for the comparison only; once the call has run it must not be used as an
    // identifier.
    Id first = ids[0];
    twice.invoke(0, ids);
    EXPECT_NE(ids[0], first);
    EXPECT_EQ(taken(ids[0]), "10");
    agent().freeInstance(ids[1]);
    agent().freeInstance(calc);
}

// The unprepared call supplies the expected error for each case, so the two paths are held to the
// same code and text without spelling out any message here.
TEST(PreparedMethod, FailsAsInvokeMethodFails) {
    Id calc = made("Members", "Members.Calc");
    auto errorText = [](const std::function<void()>& call) {
        gxhost::Error e = test::errorOf(call);
        return std::to_string(e.code()) + " " + e.text();
    };
    struct Case {
        int32_t invokeType;
        const char* type;
        const char* method;
        std::vector<gxhost::Text> typeNames;
        Id target;
    };
    // The cases are a method that throws, a missing method, a missing type and an instance call
    // without a target.
    const Case cases[] = {{kInstance, "Members.Calc", "Fail", {""}, calc},
                          {kStatic, "Members.Calc", "NoSuchMethod", {""}, 0},
                          {kStatic, "Members.NoSuchType", "Twice", {""}, 0},
                          {kInstance, "Members.Calc", "Nothing", {""}, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        // Preparing happens outside errorText, so it must succeed even for a type or method that
        // does not exist; the failure is due only when the call is made.
        gxhost::PreparedMethod prepared =
            agent().prepareMethod(c.invokeType, "Members", std::nullopt, c.type, c.method, c.typeNames, {});
        std::vector<Id> ids = {0};
        const std::string expected = errorText([&] {
            agent().invokeMethod(c.invokeType, "Members", std::nullopt, c.type, c.target, c.method, c.typeNames, {}, ids);
        });
        // The second round checks that a failed first call does not change what the prepared
        // method reports afterwards.
        for (int round = 0; round < 2; ++round)
            EXPECT_EQ(errorText([&] { prepared.invoke(c.target, ids); }), expected);
    }
    agent().freeInstance(calc);
}

// The last argument of prepareProperty and prepareField picks the direction, true for reading and
// false for writing, so each member needs one prepared access per direction.
TEST(PreparedAccess, ReadsAndWritesAsInvokePropertyAndGetSetField) {
    Id calc = made("Members", "Members.Calc");
    auto label = agent().prepareProperty(kInstance, "Members", std::nullopt, "Members.Calc", "Label", "System.String", true);
    auto setLabel = agent().prepareProperty(kInstance, "Members", std::nullopt, "Members.Calc", "Label", "System.String", false);
    auto value = agent().prepareField(kInstance, "Members", std::nullopt, "Members.Calc", "Value", true);
    auto setValue = agent().prepareField(kInstance, "Members", std::nullopt, "Members.Calc", "Value", false);
    auto staticCount = agent().prepareField(kStatic, "Members", std::nullopt, "Members.Calc", "StaticCount", true);
    EXPECT_EQ(taken(label.access(calc)), "label");
    Id text = runtime().newObjectId(runtime().string("renamed"));
    EXPECT_EQ(setLabel.access(calc, text), text);  // a write leaves the slot as it was
    EXPECT_EQ(taken(label.access(calc)), "renamed");
    Id nine = boxed(9);
    setValue.access(calc, nine);
    EXPECT_EQ(taken(value.access(calc)), "9");
    // Compared with the unprepared read rather than a fixed number, so the test does not depend on
    // the current count.
    EXPECT_EQ(taken(staticCount.access(0)), taken(agent().getSetField(kStatic, "Members", std::nullopt, "Members.Calc", 0,
                                                                      "StaticCount", true)));
    // An instance field read without a target has to fail at the access, although the same
    // prepared read worked above.
    gxhost::Error e = test::errorOf([&] { value.access(0); });
    EXPECT_EQ(e.code(), 1172);
    for (Id id : {calc, text, nine})
        agent().freeInstance(id);
}

// One prepared method is shared by six threads, while each thread keeps its own slots. The
// expected results 0, 2, 4, 6, 8 and 10 all differ, so a value that leaks from one thread to
// another is counted.
TEST(PreparedMethod, ServesSeveralThreadsAtOnce) {
    gxhost::PreparedMethod twice = agent().prepareMethod(kStatic, "Members", std::nullopt, "Members.Calc", "Twice",
                                                         {std::nullopt, "System.Int32"}, {});
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        // The thread number is captured by value because the loop goes on changing it; the rest is
        // shared by reference and outlives the threads through the joins.
        threads.emplace_back([&, t] {
            std::vector<Id> ids = {0, boxed(t)};
            for (int i = 0; i < 500; ++i) {
                twice.invoke(0, ids);  // each call frees the previous result through the result slot
                if (agent().getInstance(ids[0]).asInt32() != 2 * t)
                    ++wrong;
            }
            // Each call frees only the result before it, so the last one is left for the thread to
            // free.
            agent().freeInstance(ids[0]);
            agent().freeInstance(ids[1]);
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// A prepared call keeps its names and arrays in managed memory that collections do not move: calls made
// after a collection, with new objects in the room that young objects left, still call the member.
TEST(PreparedMethod, CallsAsPreparedAfterCollections) {
    gxhost::PreparedMethod twice = agent().prepareMethod(kStatic, "Members", std::nullopt, "Members.Calc", "Twice",
                                                         {std::nullopt, "System.Int32"}, {});
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("after collection " + std::to_string(round + 1));
        runtime().callStatic("mscorlib", "System.GC", "Collect");
        for (int i = 0; i < 2000; ++i)
            runtime().string("filler " + std::to_string(i));
        std::vector<Id> ids = {0, boxed(round + 1)};
        twice.invoke(0, ids);
        EXPECT_EQ(taken(ids[0]), std::to_string(2 * (round + 1)));
        agent().freeInstance(ids[1]);
    }
}

}  // namespace

namespace {

// A prepared call keeps the plan its last call used: a call on a target of another class, or with
// another number of arguments, must find its own member, never the kept one.
TEST(PreparedMethod, TargetsOfOtherClassesAndOtherArityFindTheirOwnMember) {
    Id calc = made("Members", "Members.Calc");
    Id number = boxed(21);
    gxhost::PreparedMethod toString =
        agent().prepareMethod(kInstance, "Members", std::nullopt, std::nullopt, "ToString", {std::nullopt}, {});
    gxhost::PreparedMethod which = agent().prepareMethod(kInstance, "Members", std::nullopt, std::nullopt, "Which",
                                                         {std::nullopt, "System.Int32"}, {});
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        for (auto [target, expected] : {std::pair{calc, "Calc(0)"}, std::pair{number, "21"}}) {
            std::vector<Id> ids = {0};
            toString.invoke(target, ids);
            EXPECT_EQ(taken(ids[0]), expected);
        }
        std::vector<Id> ids = {0, boxed(1)};
        which.invoke(calc, ids);
        EXPECT_EQ(taken(ids[0]), "int");
        agent().freeInstance(ids[1]);
        // Without its argument the call is another look-up, which finds no such method.
        std::vector<Id> none = {0};
        EXPECT_THROW(which.invoke(calc, none), gxhost::Error);
    }
    agent().freeInstance(calc);
    agent().freeInstance(number);
}

}  // namespace
