// The agent's conversion operations: the converter made on first use and kept, shared by an agent that
// Init attaches, and the operations through another domain's agent (a proxy).
#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>
#include <cstring>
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

// One thread alternating between its own domain's agent and another domain's (a proxy), across that
// domain's unload and a new one: each conversion lands in its agent's domain.
TEST_F(AgentConversion, AlternatingLocalAndRemoteAgentsOnOneThread) {
    gxrt::TypeRef td = Types::I32();
    const gxhost::Agent& local = agent();
    for (int round = 0; round < 2; ++round) {
        auto domain = runtime().createDomain("alternating");
        const gxhost::Agent& remote = domain->agent();
        for (int32_t i = 0; i < 3; ++i) {
            int32_t near = 10 * round + i, far = 100 + near;
            gxhost::Id mine = local.convertToDNType(&near, td.get());
            gxhost::Id theirs = remote.convertToDNType(&far, td.get());
            EXPECT_EQ(local.getInstance(mine).asInt32(), near);
            EXPECT_EQ(remote.getInstance(theirs).asInt32(), far);
            int32_t back = 0;
            remote.convertToGXType(theirs, &back, td.get(), true);
            EXPECT_EQ(back, far);
            local.convertToGXType(mine, &back, td.get(), true);
            EXPECT_EQ(back, near);
            EXPECT_EQ(mine, 0);
            EXPECT_EQ(theirs, 0);
        }
    }
}

// The values one thread makes for the host belong to the domain each conversion runs in, also when
// the thread alternates between domains and a domain unloads and another takes its place: boxes and
// block-copied vectors come from vtables the thread remembers per class and domain.
TEST_F(AgentConversion, ValuesBelongToTheDomainOfTheirConversion) {
    gxrt::TypeRef i32 = Types::I32(), f64 = Types::F64(), flag = Types::Bool(), text = Types::String();
    gxrt::TypeRef vector = Types::Array(Types::I32());
    int32_t number = 7;
    double real = 2.5;
    uint8_t truth = 1;
    gorix::GXHandle block = gxrt::DSNewHClr(4 + 3 * 4);
    const int32_t header = 3, elements[3] = {4, 5, 6};
    std::memcpy(*block, &header, 4);
    std::memcpy(*block + 4, elements, sizeof elements);
    gorix::LStrHandle word = gxrt::Memory::NewString("w");
    /// The domain of an identifier's target: a handle's value reads its own domain's object from any.
    auto domainOf = [](gxhost::Id id) {
        gxhost::ManagedScope scope;
        MonoObject* target = mono_gchandle_get_target(static_cast<uint32_t>(id));
        return target ? mono_object_get_domain(target) : nullptr;
    };
    for (int round = 0; round < 2; ++round) {
        auto domain = runtime().createDomain("values");
        for (const gxhost::Agent* a : {&domain->agent(), &agent(), &domain->agent()}) {
            gxhost::Id made = a->convertToDNType(&word, text.get());  // a string is made in its domain
            MonoDomain* expected = domainOf(made);
            ASSERT_NE(expected, nullptr);
            for (auto [data, td] : {std::pair<void*, gxrt::TypeRef*>{&number, &i32}, {&real, &f64}, {&truth, &flag},
                                    {&block, &vector}}) {
                gxhost::Id id = a->convertToDNType(data, td->get());
                EXPECT_EQ(domainOf(id), expected) << "kind " << td->kind() << ", round " << round;
                a->freeInstance(id);
            }
            a->freeInstance(made);
        }
    }
    gxrt::DSDisposeHandle(block);
    gxrt::DSDisposeHandle(reinterpret_cast<gorix::GXHandle>(word));
}

}  // namespace
