// UI-thread marshalling with real Windows Forms controls on message loops of their own (needs an X display).
#include <gtest/gtest.h>
#include "support/Runtime.h"

namespace {

using gxhost::Id;
using test::runtime;

const gxhost::Agent& agent() {
    return runtime().defaultAgent();
}

/// A message loop on its own thread, and the managed identifier of that thread.
struct Loop {
    gxhost::Object loop;
    int threadId;
    static Loop start() {
        gxhost::Object loop = runtime().callStatic("Ui", "Ui.UiThread", "Start");
        return {loop, runtime().call(loop, "get_ThreadId").asInt32()};
    }
    Id newProbe() const { return runtime().newObjectId(runtime().call(loop, "NewProbe")); }
};

/// Calls a method with the given argument slots on an instance; the slots afterwards.
std::vector<Id> invoke(Id target, const char* method, std::vector<gxhost::Text> typeNames = {std::nullopt},
                       std::vector<Id> ids = {0}, std::vector<int32_t> flags = {}) {
    agent().invokeMethod(0, std::nullopt, std::nullopt, std::nullopt, target, method, typeNames, flags, ids);
    return ids;
}

/// The managed thread on which a call on the target runs.
int threadOf(Id target) {
    Id result = invoke(target, "CallerThread")[0];
    int thread = runtime().target(result).asInt32();
    agent().freeInstance(result);
    return thread;
}

Id child(const std::string& name) {
    return runtime().newObjectId(runtime().callStatic("Ui", "Ui.Child", "Make", {name}));
}

class UiMarshalling : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_loop = new Loop(Loop::start());
        Id probe = child("probe");
        s_testThread = threadOf(probe);
        agent().freeInstance(probe);
    }
    static void TearDownTestSuite() {
        delete s_loop;
        s_loop = nullptr;
    }
    static Loop* s_loop;
    static int s_testThread;
};
Loop* UiMarshalling::s_loop = nullptr;
int UiMarshalling::s_testThread = 0;

TEST_F(UiMarshalling, CallsOnAControlRunOnItsThreadAndValuesHandedOutFollowIt) {
    ASSERT_NE(s_loop->threadId, s_testThread);
    Id probe = s_loop->newProbe();
    EXPECT_EQ(threadOf(probe), s_loop->threadId);

    Id made = invoke(probe, "MakeChild")[0];
    EXPECT_EQ(threadOf(made), s_loop->threadId);
    auto filled = invoke(probe, "FillChild", {std::nullopt, "Ui.Child&, Ui"}, {0, 0}, {0, 2});
    EXPECT_EQ(threadOf(filled[1]), s_loop->threadId);

    // Keys match by equality: an equal value made elsewhere is sent to the same control's thread.
    Id equal = child("a");
    Id unrelated = child("z");
    EXPECT_EQ(threadOf(equal), s_loop->threadId);
    EXPECT_EQ(threadOf(unrelated), s_testThread);

    // Freeing with the removal flag forgets the entry; without it the table is untouched.
    agent().freeInstance(filled[1], 0);
    agent().freeInstance(made, 1);
    EXPECT_EQ(threadOf(equal), s_testThread);
    for (Id id : {equal, unrelated, probe})
        agent().freeInstance(id, 1);
}

TEST_F(UiMarshalling, EveryAgentOfTheDomainSharesOneTable) {
    gxhost::Agent second = runtime().newAgent();
    second.init(agent().domainId(), false);
    Id probe = s_loop->newProbe();
    std::vector<Id> ids = {0};
    second.invokeMethod(0, std::nullopt, std::nullopt, std::nullopt, probe, "MakeOwn", {std::nullopt}, {}, ids);
    EXPECT_EQ(threadOf(ids[0]), s_loop->threadId);  // recorded through the second agent, seen by the first
    agent().freeInstance(ids[0], 1);
    agent().freeInstance(probe, 1);
}

TEST_F(UiMarshalling, AFailureOnTheControlsThreadComesBackWrapped) {
    Id probe = s_loop->newProbe();
    gxhost::Error e = test::errorOf([&] { invoke(probe, "Fail"); });
    EXPECT_EQ(e.code(), 1172);
    EXPECT_EQ(runtime().errorMessage(e.error()), "Error calling method ?.Fail of " + runtime().objectIdText(probe));
    bool sawCause = false;
    for (const auto& carrier : runtime().carriers(e.error()))
        sawCause = sawCause || carrier.message == "failed on the control's thread";
    EXPECT_TRUE(sawCause);
    agent().freeInstance(probe, 1);
}

TEST_F(UiMarshalling, PropertyReadsAndWritesRunOnTheControlsThread) {
    Id probe = s_loop->newProbe();
    Id read = agent().invokeProperty(0, std::nullopt, std::nullopt, std::nullopt, probe, "PropertyThread", "System.Int32", true);
    EXPECT_EQ(runtime().target(read).asInt32(), s_loop->threadId);

    Id seven = runtime().newObjectId(runtime().callStatic("Broker", "Fixtures.Values", "Box", {7}));
    agent().invokeProperty(0, std::nullopt, std::nullopt, std::nullopt, probe, "Stored", "System.Int32", false, seven);
    Id setter = agent().getSetField(0, std::nullopt, std::nullopt, std::nullopt, probe, "SetterThread", true);
    EXPECT_EQ(runtime().target(setter).asInt32(), s_loop->threadId);
    for (Id id : {read, seven, setter, probe})
        agent().freeInstance(id);
}

TEST_F(UiMarshalling, AValueFromACallOnTheControlsOwnThreadIsRecordedToo) {
    Id probe = s_loop->newProbe();
    Id own = runtime().call(s_loop->loop, "InvokeOnOwnThread", {agent().object(), probe, std::string("MakeOwn")}).asInt32();
    EXPECT_EQ(threadOf(own), s_loop->threadId);
    agent().freeInstance(own, 1);
    agent().freeInstance(probe, 1);
}

// The second control is a plain synchronisation object: a second Windows Forms message loop in one
// process crashes Mono's X11 driver now and then.
TEST_F(UiMarshalling, RecordingUnderASecondControlReplacesTheFirst) {
    auto handOvers = [] { return runtime().callStatic("Ui", "Ui.CountingSync", "HandOvers").asInt32(); };
    std::vector<Id> none;
    Id first = s_loop->newProbe();
    Id other = agent().createInstance("Ui", std::nullopt, "Ui.CountingSync", {}, none);
    Id value = invoke(first, "MakeChild")[0];
    ASSERT_EQ(threadOf(value), s_loop->threadId);
    Id echoed = invoke(other, "Echo", {std::nullopt, "System.Object"}, {0, value})[0];
    const int before = handOvers();
    EXPECT_EQ(threadOf(value), s_testThread);  // handed to the second, which runs it on the caller
    EXPECT_EQ(handOvers(), before + 1);
    for (Id id : {value, echoed, first, other})
        agent().freeInstance(id, 1);
}

// A plain synchronisation object stands in for the control: a disposed Windows Forms control stays
// reachable from the toolkit's own tables, so it cannot be collected on demand.
TEST(SyncInvokeTable, AnEntryWhoseControlWasCollectedIsRemovedOnLookup) {
    auto handOvers = [] { return runtime().callStatic("Ui", "Ui.CountingSync", "HandOvers").asInt32(); };
    std::vector<Id> none;
    Id sync = agent().createInstance("Ui", std::nullopt, "Ui.CountingSync", {}, none);
    Id value = invoke(sync, "MakeOrphan")[0];
    int before = handOvers();
    agent().freeInstance(invoke(value, "CallerThread")[0]);
    ASSERT_EQ(handOvers(), before + 1);  // recorded under the synchronisation object
    agent().freeInstance(sync);
    runtime().callStatic("Ui", "Ui.UiThread", "Collect");
    agent().freeInstance(invoke(value, "CallerThread")[0]);
    EXPECT_EQ(handOvers(), before + 1);
    agent().freeInstance(value, 1);
}

TEST_F(UiMarshalling, FreeInstanceWithTheRemovalFlag) {
    Id notInTable = child("never recorded");
    agent().freeInstance(notInTable, 1);
    EXPECT_THROW(runtime().target(notInTable), gxhost::Error);  // freed (and named nothing else since)

    agent().freeInstance(0, 0);
    gxhost::Error e = test::errorOf([] { agent().freeInstance(0, 1); });
    EXPECT_EQ(e.code(), 1172);
    EXPECT_EQ(runtime().carriers(e.error()).at(0).type, "System.ArgumentNullException");
}

TEST(ControlHandleCreated, AsksTheOleClientSiteOfAControlTheAgentCreatedToShowIt) {
    std::vector<Id> none;
    auto windowOf = [&](const gxhost::Object& control) {
        runtime().callStatic("Ui", "Ui.OleControl", "CreateWindow", {control});
    };
    Id ole = agent().createInstance("Ui", std::nullopt, "Ui.OleControl", {}, none);
    gxhost::Object control = agent().getInstance(ole);
    EXPECT_EQ(runtime().call(control, "get_ShowCount").asInt32(), 0);
    windowOf(control);
    EXPECT_EQ(runtime().call(control, "get_ShowCount").asInt32(), 1);

    // Without a client site, and for a control with no IOleObject at all, the handler does nothing.
    Id siteless = agent().createInstance("Ui", std::nullopt, "Ui.SitelessControl", {}, none);
    windowOf(agent().getInstance(siteless));
    EXPECT_EQ(runtime().call(agent().getInstance(siteless), "get_ShowCount").asInt32(), -1);
    Id plain = agent().createInstance("System.Windows.Forms, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089",
                                      std::nullopt, "System.Windows.Forms.Control", {}, none);
    windowOf(agent().getInstance(plain));

    // A control the agent did not create has no handler attached.
    gxhost::Object direct = runtime().callStatic("Ui", "Ui.OleControl", "NewDirectly");
    windowOf(direct);
    EXPECT_EQ(runtime().call(direct, "get_ShowCount").asInt32(), 0);
    for (Id id : {ole, siteless, plain})
        agent().freeInstance(id);
}

}  // namespace
