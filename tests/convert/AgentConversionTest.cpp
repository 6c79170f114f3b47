// The agent's conversion operations: the converter made on first use and kept, shared by an agent that
// Init attaches, and the operations through another domain's agent (a proxy).
#include "convert/ConversionTest.h"

namespace {

using test::Conversion;
using test::runtime;
using gxrt::Types;

using AgentConversion = Conversion;

gxhost::Object converterOf(const gxhost::Agent& agent) {
    return runtime().callStatic("Conversion", "Fixtures.Conversion", "ConverterOf", {agent.object()});
}

bool same(const gxhost::Object& a, const gxhost::Object& b) {
    return runtime().callStatic("Conversion", "Fixtures.Conversion", "Same", {a, b}).asBool();
}

TEST_F(AgentConversion, TheConverterIsMadeOnFirstUseAndKept) {
    gxhost::Agent agent = runtime().newAgent();
    EXPECT_TRUE(converterOf(agent).isNull());
    int32_t datum = 4;
    gxrt::TypeRef td = Types::I32();
    agent.freeInstance(agent.convertToDNType(&datum, td.get()));
    gxhost::Object first = converterOf(agent);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.typeName(), "Korrand.Gorix.GXConvert");
    gxhost::Id slot = value("System.Int32", "5");
    agent.convertToGXType(slot, &datum, td.get(), true);
    EXPECT_EQ(datum, 5);
    EXPECT_TRUE(same(converterOf(agent), first));
}

TEST_F(AgentConversion, AnAgentThatInitAttachesSharesTheConverter) {
    int32_t datum = 4;
    gxrt::TypeRef td = Types::I32();
    const gxhost::Agent& owner = agent();
    owner.freeInstance(owner.convertToDNType(&datum, td.get()));
    gxhost::Agent attached = runtime().newAgent();
    attached.init(owner.domainId(), true);
    EXPECT_TRUE(same(converterOf(attached), converterOf(owner)));
}

TEST_F(AgentConversion, ThroughAnotherDomainsAgent) {
    auto domain = runtime().createDomain("conversion");
    const gxhost::Agent& remote = domain->agent();
    gxrt::TypeRef td = Types::String();
    gorix::LStrHandle h = gxrt::Memory::NewString("far");
    gxhost::Id id = remote.convertToDNType(&h, td.get(), std::string("System.String"));
    ASSERT_NE(id, 0);
    EXPECT_EQ(remote.getInstance(id).asString(), "far");
    // The identifier belongs to the other domain; written back from there, and freed by the flag.
    remote.convertToGXType(id, &h, td.get(), true);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(gxrt::Memory::ReadString(h), "far");
    Types::DisposeData(td, &h);
}

}  // namespace
