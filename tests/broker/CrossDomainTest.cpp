// An agent in a second application domain, called through its proxy from the default domain.
#include <gtest/gtest.h>
#include "support/Runtime.h"

namespace {

using test::runtime;

// One domain serves the whole suite, so each test has to free the identifiers it makes there.
class CrossDomain : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_domain = runtime().createDomain("second"); }
    // Dropping the domain here keeps it out of static destruction at process exit.
    static void TearDownTestSuite() { s_domain.reset(); }
    const gxhost::Agent& remote() { return s_domain->agent(); }
    static std::unique_ptr<gxhost::Domain> s_domain;
};
std::unique_ptr<gxhost::Domain> CrossDomain::s_domain;

TEST_F(CrossDomain, CallsRunInTheAgentsDomain) {
    // Had the call run on the caller's side, the name would be gorix, the default domain's.
    EXPECT_EQ(remote().appDomainName(), "second");
    EXPECT_EQ(remote().domainId(), s_domain->domainId());
}

TEST_F(CrossDomain, IdentifiersStringsAndArraysCrossByValueObjectsStay) {
    gxhost::Id five = runtime().newObjectId(runtime().callStatic("Broker", "Fixtures.Values", "Box", {5}));
    // An identifier made here names nothing over there, and the other way round.
    EXPECT_THROW(remote().getInstance(five), gxhost::Error);
    runtime().dispose(five);

    std::vector<gxhost::Id> none;
    gxhost::Id square = remote().createInstance("Broker", std::nullopt, "Fixtures.Square", {}, none);
    EXPECT_TRUE(remote().isDownCastOK(square, "Broker", "Fixtures.IShape"));
    // The reverse direction: the default domain refuses an identifier issued by the second one.
    EXPECT_THROW(runtime().target(square), gxhost::Error);

    gxhost::Id probe = remote().createInstance("Broker", std::nullopt, "Fixtures.DomainProbe", {}, none);
    gxhost::Object proxy = remote().getInstance(probe);  // a MarshalByRefObject comes back as a proxy
    EXPECT_TRUE(runtime().callStatic("mscorlib", "System.Runtime.Remoting.RemotingServices", "IsTransparentProxy", {proxy}).asBool());
    // Both calls go through the proxy and run in the second domain, which has an agent yet is not
    // the default domain.
    EXPECT_TRUE(runtime().call(proxy, "HasAgent").asBool());
    EXPECT_FALSE(runtime().call(proxy, "IsDefault").asBool());
    remote().freeInstance(probe);
    remote().freeInstance(square);
}

TEST_F(CrossDomain, OutputsComeBackThroughTheProxy) {
    std::vector<gxhost::Id> none;
    // Two boxed zeros and an empty third slot; creating a System.Int32 without arguments gives 0.
    std::vector<gxhost::Id> ids = {remote().createInstance("mscorlib", std::nullopt, "System.Int32", {}, none),
                                   remote().createInstance("mscorlib", std::nullopt, "System.Int32", {}, none), 0};
    gxhost::Id holder = remote().createInstance("Broker", std::nullopt, "Fixtures.WithOutputs", {0, 2, 2}, ids);
    // Serialisable values come back by value; the holder, neither serialisable nor remotable, stays.
    EXPECT_EQ(remote().getInstance(ids[1]).asInt32(), 0);
    // The third slot shows the write-back: it was 0 and now names a string. The second cannot show
    // it, since 0 doubled is still 0.
    EXPECT_EQ(remote().getInstance(ids[2]).asString(), "set by ctor");
    gxhost::Error stays = test::errorOf([&] { remote().getInstance(holder); });
    EXPECT_EQ(runtime().carriers(stays.error()).at(0).type, "System.Runtime.Serialization.SerializationException");
    // The failed crossing leaves the holder's identifier valid in its own domain.
    EXPECT_TRUE(remote().isDownCastOK(holder, "Broker", "Fixtures.WithOutputs"));
    for (gxhost::Id id : ids)
        remote().freeInstance(id);
    remote().freeInstance(holder);
}

TEST_F(CrossDomain, ErrorsArriveIntact) {
    std::vector<gxhost::Id> none;
    gxhost::Error missing = test::errorOf([&] { remote().createInstance("Broker", std::nullopt, "No.Such", {}, none); });
    EXPECT_EQ(missing.code(), 1055);
    EXPECT_FALSE(missing.hasText());

    gxhost::Error thrown = test::errorOf([&] { remote().createInstance("Broker", std::nullopt, "Fixtures.Thrower", {}, none); });
    EXPECT_EQ(thrown.code(), 1172);
    EXPECT_EQ(runtime().errorMessage(thrown.error()), "Error creating instance of Fixtures.Thrower in assembly Broker");
    auto chain = runtime().carriers(thrown.error());
    // The chain runs from the outermost exception inwards: the reflection wrapper first, then what
    // the constructor threw.
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0].type, "System.Reflection.TargetInvocationException");
    EXPECT_EQ(chain[1].type, "System.InvalidOperationException");
    EXPECT_EQ(chain[1].message, "constructor failed");
    // The stack trace has to survive the crossing as well as the type and the message.
    EXPECT_TRUE(chain[1].stackTrace && !chain[1].stackTrace->empty());

    // 12345 is not this domain's identifier, so init refuses it.
    gxhost::Error refused = test::errorOf([&] { s_domain->newAgent().init(12345, false); });
    EXPECT_EQ(runtime().carriers(refused.error()).at(0).message, "Invalid domId for this AppDomain");
}

// Unloading frees a domain's handles; a later domain (which may take over the same runtime
// structure) must not accept identifiers of the unloaded one.
TEST(CrossDomainUnload, IdentifiersDieWithTheirDomain) {
    // The list grows by four each round and is never cleared: the last of the 12 rounds tries 44
    // identifiers from 11 unloaded domains.
    std::vector<gxhost::Id> stale;
    for (int round = 0; round < 12; ++round) {
        auto domain = runtime().createDomain("round" + std::to_string(round));
        for (gxhost::Id id : stale)
            EXPECT_THROW(domain->agent().getInstance(id), gxhost::Error) << "round " << round << " id " << id;
        // New identifiers are made only after the stale ones were tried, because a new one may
        // take the same value.
        std::vector<gxhost::Id> none;
        for (int i = 0; i < 4; ++i)
            stale.push_back(domain->agent().createInstance("Broker", std::nullopt, "Fixtures.Square", {}, none));
    }
}

TEST(CrossDomainUninitialised, NoAgentUntilInit) {
    auto domain = runtime().createDomain("bare", "", false);
    // With no agent to create the probe, the application domain does it itself.
    gxhost::Object probe = runtime().call(domain->appDomain(), "CreateInstanceAndUnwrap",
                                          {std::string("Broker"), std::string("Fixtures.DomainProbe")});
    EXPECT_FALSE(runtime().call(probe, "HasAgent").asBool());
    EXPECT_FALSE(runtime().call(probe, "IsDefault").asBool());
    // In the default domain, 0x15 yields that domain's agent; here there is none to fall back on,
    // so the answer is null.
    EXPECT_TRUE(runtime().call(probe, "AgentForGarbageIsNull", {0x15}).asBool());
}

}  // namespace
