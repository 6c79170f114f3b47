// DomainAgent in the default domain: initialisation, lookup, creation, outputs, failures, casts, COM.
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>
#include "broker/BrokerTest.h"
#include "support/Runtime.h"

namespace {

using test::runtime;

using test::agent;
using test::boxed;

TEST(DomainAgent, DefaultDomainAgentIsTheInstance) {
    gxhost::Id domId = agent().domainId();
    EXPECT_NE(domId, 0);
    EXPECT_TRUE(runtime().isDefaultDomain());
    gxhost::Agent instance = runtime().instance();
    ASSERT_FALSE(instance.isNull());
    EXPECT_TRUE(runtime().callStatic("Broker", "Fixtures.Values", "Same", {instance.object(), agent().object()}).asBool());
    EXPECT_EQ(agent().appDomainName(), "gorix");
}

TEST(DomainAgent, ThreadsTheRuntimeDoesNotKnowMayAllReachItAtOnce) {
    // Fresh threads contend for the SDK's start-up lock before they are attached: the wait must not
    // change a thread state the runtime has not given them.
    for (int round = 0; round < 20; ++round) {
        // Each round starts 8 new threads, because a thread can meet the runtime for the first
        // time only once.
        std::vector<std::thread> threads;
        std::atomic<int> created{0};
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                gxhost::Id id = boxed(t);
                // The comparison adds 1 or 0, so the total reaches 8 only if each thread read back
                // its own number.
                created += runtime().target(id).asInt32() == t;
                agent().freeInstance(id);
            });
        // Joining comes before the count is read and before the vector goes: destroying a joinable
        // std::thread ends the process.
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(created.load(), 8) << "round " << round;
    }
}

TEST(DomainAgent, LaterAgentsShareOrAreRefused) {
    gxhost::Agent second = runtime().newAgent();
    second.init(agent().domainId(), false);
    EXPECT_EQ(second.domainId(), agent().domainId());

    gxhost::Agent third = runtime().newAgent();
    // This identifier is live but names an agent and not the domain, so init has to refuse it for
    // what it names, not for failing to resolve.
    gxhost::Id otherId = runtime().newObjectId(third.object());
    gxhost::Error e = test::errorOf([&] { third.init(otherId, false); });
    EXPECT_EQ(e.code(), 1172);
    auto chain = runtime().carriers(e.error());
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(chain[0].type, "System.ArgumentException");
    EXPECT_EQ(chain[0].message, "Invalid domId for this AppDomain");
    // The refusal leaves this agent uninitialised, and the domain's instance stays the first
    // agent.
    EXPECT_EQ(third.domainId(), 0);
    EXPECT_TRUE(runtime().callStatic("Broker", "Fixtures.Values", "Same", {runtime().instance().object(), agent().object()}).asBool());
    runtime().dispose(otherId);
}

TEST(DomainAgent, LeaseNeverExpires) {
    gxhost::Object lease = runtime().call(agent().object(), "InitializeLifetimeService");
    EXPECT_EQ(runtime().call(lease, "get_InitialLeaseTime").toString(), "00:00:00");
    // A zero initial time is the platform's infinite lease, which it reports as state Null.
    EXPECT_EQ(runtime().call(lease, "get_CurrentState").toString(), "Null");
}

TEST(DomainAgent, GetAgentForDomain) {
    gxhost::Agent found = runtime().getAgentForDomain(agent().domainId());
    EXPECT_TRUE(runtime().callStatic("Broker", "Fixtures.Values", "Same", {found.object(), agent().object()}).asBool());
    // A value without a readable target gives this domain's agent.
    found = runtime().getAgentForDomain(0x15);
    EXPECT_TRUE(runtime().callStatic("Broker", "Fixtures.Values", "Same", {found.object(), agent().object()}).asBool());

    // Zero is an error, unlike the unreadable value above, which falls back to this domain's
    // agent.
    gxhost::Error zero = test::errorOf([&] { runtime().getAgentForDomain(0); });
    auto chain = runtime().carriers(zero.error());
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(chain[0].type, "System.ArgumentNullException");
    EXPECT_NE(chain[0].message.value_or("").find("appDomain"), std::string::npos);

    // A readable identifier of the wrong type gets no fallback either: the boxed 4 ends in a
    // failed cast.
    gxhost::Id notAnAgent = boxed(4);
    gxhost::Error cast = test::errorOf([&] { runtime().getAgentForDomain(notAnAgent); });
    EXPECT_EQ(runtime().carriers(cast.error()).at(0).type, "System.InvalidCastException");
    runtime().dispose(notAnAgent);
}

// One request that names no usable type. The three texts are optional, so an absent one (nullopt)
// and an empty one are separate cases with separate reasons.
struct Unresolvable {
    const char* label;
    gxhost::Text assemblyName, assemblyPath, typeName;
    std::string reason;  ///< the carrier's message: what was refused and why
};

// Code-only, as the host expects (its own text for 1055), with the reason as the carrier.
TEST(DomainAgent, CreateInstanceWithoutATypeFailsWith1055AndCreatesNothing) {
    // The reason quotes the loaded assembly's full display name, so a version or key given to the
    // fixture would change the expected text.
    const std::string broker = "the assembly Broker, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";
    // A name of blanks counts as empty even with a path given, whereas a malformed name is tried
    // and its reason also quotes the path.
    const Unresolvable cases[] = {
        {"unknown type", "Broker", std::nullopt, "Fixtures.NoSuchType",
         "Type 'Fixtures.NoSuchType' not found: " + broker + " has none of that name."},
        {"unloadable assembly", "NoSuchAssembly", std::nullopt, "Fixtures.Counted",
         "Type 'Fixtures.Counted' not found: the assembly 'NoSuchAssembly' did not load."},
        {"empty assembly name", "", std::nullopt, "Fixtures.Counted",
         "Type 'Fixtures.Counted' not found: the assembly name is empty."},
        {"blank assembly name, path given", "  \t", "Broker.dll", "Fixtures.Counted",
         "Type 'Fixtures.Counted' not found: the assembly name is empty."},
        {"no assembly at all", std::nullopt, std::nullopt, "Fixtures.Counted",
         "Type 'Fixtures.Counted' not found: no assembly was given."},
        {"null type name", "Broker", std::nullopt, std::nullopt, "No type name was given."},
        {"malformed display name", "Broker, Version=x", "NoSuch.dll", "Fixtures.Counted",
         "Type 'Fixtures.Counted' not found: the assembly 'Broker, Version=x' did not load (nor from the path "
         "'NoSuch.dll')."},
    };
    // The count is taken before the rows and compared after them, so an object constructed by a
    // failing request would show.
    int before = runtime().callStatic("Broker", "Fixtures.Values", "Created").asInt32();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<gxhost::Id> none;
        gxhost::Error e = test::errorOf([&] { agent().createInstance(c.assemblyName, c.assemblyPath, c.typeName, {}, none); });
        EXPECT_EQ(e.code(), 1055);
        EXPECT_FALSE(e.hasText());
        EXPECT_FALSE(runtime().errorMessage(e.error()));
        auto chain = runtime().carriers(e.error());
        ASSERT_EQ(chain.size(), 1u);
        EXPECT_EQ(chain[0].type, "System.TypeLoadException");
        EXPECT_EQ(chain[0].message, c.reason);
    }
    EXPECT_EQ(runtime().callStatic("Broker", "Fixtures.Values", "Created").asInt32(), before);
}

// A name of a million characters reaches a text cut to its start and its length.
TEST(DomainAgent, LongNamesAreCutInTexts) {
    const std::string name(1000000, 'N');
    std::vector<gxhost::Id> none;
    gxhost::Error e = test::errorOf([&] { agent().createInstance("Broker", std::nullopt, name, {}, none); });
    std::string reason = runtime().carriers(e.error()).at(0).message.value_or("");
    EXPECT_LT(reason.size(), 1000u);
    // The first 256 characters stay, followed by the full count: 1,000,000 letters shrink to 256
    // and a suffix of 24 characters.
    EXPECT_NE(reason.find(std::string(256, 'N') + "... (1000000 characters)"), std::string::npos) << reason;
}

TEST(DomainAgent, CreateInstanceWithoutArgumentsUsesTheParameterlessConstructor) {
    std::vector<gxhost::Id> none;
    // The name is trimmed before the load, and the empty argument list selects the parameterless
    // constructor, which shows as 0.
    gxhost::Id id = agent().createInstance(" Broker ", std::nullopt, "Fixtures.WithOutputs", {}, none);
    EXPECT_EQ(agent().getInstance(id).toString(), "WithOutputs(0)");
    agent().freeInstance(id);
}

// A freed value is handed out again at once, so a written-back slot may hold its old value: what
// shows the write-back is the value after construction (b doubled, c set).
TEST(DomainAgent, OnlyFlaggedArgumentsAreWrittenBack) {
    struct Case {
        std::vector<int32_t> flags;
        bool first, second, third;
    };
    // A slot is written back when its flag contains the bit of value 2: the flags 2 and 3 do,
    // while 0, 1 and 4 do not. So {1, 4, 3} returns only the third. Missing flags count as not
    // set, and flags beyond the three arguments are ignored.
    const Case cases[] = {{{0, 2, 2}, false, true, true}, {{0, 2, 0}, false, true, false},
                          {{0, 2}, false, true, false},   {{1, 4, 3}, false, false, true},
                          {{}, false, false, false},      {{2, 2, 2, 2, 2}, true, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.flags));
        std::vector<gxhost::Id> ids = {boxed(5), boxed(7), 0};
        gxhost::Id id = agent().createInstance("Broker", std::nullopt, "Fixtures.WithOutputs", c.flags, ids);
        EXPECT_EQ(agent().getInstance(id).toString(), "WithOutputs(5)");
        EXPECT_EQ(agent().getInstance(ids[0]).asInt32(), 5);
        // The constructor doubles 7 to 14; without the flag the slot still names the old 7.
        EXPECT_EQ(agent().getInstance(ids[1]).asInt32(), c.second ? 14 : 7);
        if (c.third)
            EXPECT_EQ(agent().getInstance(ids[2]).asString(), "set by ctor");
        else
            EXPECT_EQ(ids[2], 0);
        // The unset third slot may be included, since freeing identifier 0 does nothing.
        for (gxhost::Id i : ids)
            agent().freeInstance(i);
        agent().freeInstance(id);
    }
}

TEST(DomainAgent, TheResultSlotIsDisposedBeforeItIsOverwritten) {
    std::vector<gxhost::Id> none;
    gxhost::Id previous = boxed(1);
    // A second identifier for the same object outlives the first one's disposal, which later shows
    // that the identifier was freed and not the object.
    gxhost::Id keep = runtime().newObjectId(agent().getInstance(previous));
    // The last argument is the result slot's old content, which the call frees before it stores
    // the new identifier.
    gxhost::Id id = agent().createInstance("Broker", std::nullopt, "Fixtures.Shape", {}, none, previous);
    EXPECT_EQ(agent().getInstance(id).typeName(), "Fixtures.Shape");
    // The old value no longer names the boxed 1: it was freed (and possibly handed out again).
    bool stillOld = false;
    // Two outcomes are right: the look-up throws because the value is free, or it finds another
    // object because the value was reused, perhaps for the new Shape. Only a System.Int32 means
    // that the old identifier was kept.
    try {
        stillOld = agent().getInstance(previous).typeName() == "System.Int32";
    } catch (const gxhost::Error&) {
    }
    EXPECT_FALSE(stillOld);
    EXPECT_EQ(agent().getInstance(keep).asInt32(), 1);
    agent().freeInstance(id);
    agent().freeInstance(keep);
}

TEST(DomainAgent, OtherFailuresBecome1172WithMessageAndCarrier) {
    std::vector<gxhost::Id> none;
    gxhost::Error thrown = test::errorOf([&] { agent().createInstance("Broker", std::nullopt, "Fixtures.Thrower", {}, none); });
    EXPECT_EQ(thrown.code(), 1172);
    auto chain = runtime().carriers(thrown.error());
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0].type, "System.Reflection.TargetInvocationException");
    EXPECT_EQ(chain[1].type, "System.InvalidOperationException");
    EXPECT_EQ(chain[1].message, "constructor failed");
    // The error's text is the message followed by the detailed message in brackets.
    EXPECT_EQ(thrown.text(), "Error creating instance of Fixtures.Thrower in assembly Broker, (" +
                                 runtime().detailedMessage(thrown.error()) + ")");

    // The type is found, so a missing parameterless constructor is a failed creation, 1172, and
    // not an unresolved type, 1055.
    gxhost::Error noCtor = test::errorOf([&] { agent().createInstance("mscorlib", std::nullopt, "System.IO.FileStream", {}, none); });
    EXPECT_EQ(noCtor.code(), 1172);
    EXPECT_EQ(runtime().carriers(noCtor.error()).at(0).type, "System.MissingMethodException");

    gxhost::Error noArray = test::errorOf([&] { agent().createInstanceWithoutArguments("Broker", "Fixtures.Shape"); });
    EXPECT_EQ(noArray.code(), 1172);
    EXPECT_EQ(runtime().carriers(noArray.error()).at(0).type, "System.NullReferenceException");

    // 0x15 names no object, so preparing the arguments fails; this too is reported as 1172 under
    // the creation message.
    std::vector<gxhost::Id> stale = {0x15};
    gxhost::Error badArg = test::errorOf([&] { agent().createInstance("Broker", std::nullopt, "Fixtures.Named", {}, stale); });
    EXPECT_EQ(badArg.code(), 1172);
    EXPECT_TRUE(test::startsWith(runtime().carriers(badArg.error()).at(0).message.value_or(""), "TARGET handle: 0x15"));
    EXPECT_TRUE(test::startsWith(badArg.text(), "Error creating instance of Fixtures.Named in assembly Broker, ("));
}

TEST(DomainAgent, IsDownCastOK) {
    std::vector<gxhost::Id> none;
    gxhost::Id square = agent().createInstance("Broker", std::nullopt, "Fixtures.Square", {}, none);
    struct Case {
        gxhost::Text assembly, type;
        bool expected;
    };
    // The square passes for its own class, its base class, its interface and System.Object; a type
    // or an assembly that cannot be found gives false and no error.
    const Case cases[] = {{"Broker", "Fixtures.Square", true},  {"Broker", "Fixtures.Shape", true},
                          {"Broker", "Fixtures.IShape", true},  {"mscorlib", "System.Object", true},
                          {"Broker", "Fixtures.Named", false},  {"mscorlib", "System.String", false},
                          {"Broker", "Fixtures.NoSuchType", false}, {"NoSuchAssembly", "Fixtures.Square", false}};
    for (const auto& c : cases)
        EXPECT_EQ(agent().isDownCastOK(square, c.assembly, c.type), c.expected) << *c.type;
    // Identifier 0 gives a plain false, whereas the freed identifier tried last throws.
    EXPECT_FALSE(agent().isDownCastOK(0, "Broker", "Fixtures.Square"));
    agent().freeInstance(square);
    EXPECT_THROW(agent().isDownCastOK(square, "Broker", "Fixtures.Square"), gxhost::Error);
}

TEST(DomainAgent, ComInterfacePointersRoundTrip) {
    std::vector<gxhost::Id> none;
    gxhost::Id id = agent().createInstance("Broker", std::nullopt, "Fixtures.Shape", {}, none);
    void* unknown = agent().getIUnknownForObject(id);
    // The test has to stop on null here, because the release below reads the function table
    // through this pointer and calls its third entry, Release, which follows QueryInterface and
    // AddRef.
    ASSERT_NE(unknown, nullptr);
    gxhost::Id back = agent().getObjectForIUnknown(unknown);
    // The way back makes a new identifier for the same object, so the values differ while the
    // targets are equal, and both have to be freed.
    EXPECT_NE(back, id);
    EXPECT_TRUE(runtime().objectIdEquals(back, agent().getInstance(id)));
    // The caller owns the reference it received.
    using Release = uint32_t (*)(void*);
    (*reinterpret_cast<Release**>(unknown))[2](unknown);
    agent().freeInstance(back);
    agent().freeInstance(id);
}

TEST(DomainAgent, FreeInstanceDisposesTheIdentifier) {
    gxhost::Id id = boxed(3);
    agent().freeInstance(id, 1);
    gxhost::Error e = test::errorOf([&] { agent().getInstance(id); });
    EXPECT_TRUE(test::startsWith(runtime().carriers(e.error()).at(0).message.value_or(""), "TARGET handle"));
    // Freeing twice is an error, but freeing 0 is allowed, so callers need not test for an empty
    // slot.
    EXPECT_THROW(agent().freeInstance(id), gxhost::Error);
    EXPECT_NO_THROW(agent().freeInstance(0));
}

}  // namespace
