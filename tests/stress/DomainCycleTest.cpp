// Application domains created, used and unloaded a thousand times through the host SDK: resident memory
// grows no more than the plain runtime's cycle of the same managed work, measured in the same run, and the
// engine's per-domain state and the host runtime's data return to where they were.
#include <gtest/gtest.h>
#include <chrono>
#include <cstdio>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/debug-helpers.h>
#include <mono/metadata/object.h>
#include "gorix/gxrt.h"
#include "stress/HostValues.h"
#include "stress/Resident.h"
#include "stress/Watchdog.h"
#include "support/Runtime.h"
#include "support/LiveGuard.h"

namespace gxhost {
void PrintTo(const DomainState& s, std::ostream* os) {
    *os << "{identifiers " << s.identifiers << ", identifier domains " << s.identifierDomains
        << ", type fact domains " << s.typeFactDomains << "}";
}
}  // namespace gxhost

namespace {

using gxhost::Id;
using gxrt::Types;
using test::runtime;

constexpr int kCycles = stress::kSanitized ? 150 : 1000;
/// Cycles before memory is measured: the runtime's and the allocator's pools fill up first.
constexpr int kSettling = 100;
constexpr double kMaxGrowthKbPerCycle = 1.0;
/// What a gxhost cycle may grow beyond the plain runtime's cycle of the same work, per cycle.
constexpr double kMaxExcessKbPerCycle = 0.5;
constexpr int32_t kStatic = 1, kInstance = 0;
const std::string kMembers = "Members";
const std::string kMembersPath = GORIX_BIN_DIR "/Members.dll";

/// The target of a domain's identifier as a host int32, disposing the identifier.
int32_t takeInt(const gxhost::Agent& agent, Id& id) {
    int32_t value = 0;
    gxrt::TypeRef td = Types::I32();
    agent.convertToGXType(id, &value, td.get(), true);
    return value;
}

/// One domain's life: objects of a fixture assembly found by path, static and instance calls, values
/// converted both ways, a cookie the host releases, and identifiers left for the unload to release.
void liveOneDomain(int cycle) {
    std::unique_ptr<gxhost::Domain> domain = runtime().createDomain("stress " + std::to_string(cycle));
    const gxhost::Agent& agent = domain->agent();
    gxrt::TypeRef i32 = Types::I32(), text = Types::String(), refnum = Types::Refnum();

    int32_t seed = cycle;
    std::vector<Id> args = {agent.convertToDNType(&seed, i32.get())};
    const Id calc = agent.createInstance(kMembers, kMembersPath, "Members.Calc", {}, args);

    std::vector<Id> ids = {0, args[0], args[0]};
    agent.invokeMethod(kInstance, kMembers, kMembersPath, std::nullopt, calc, "Add",
                       {std::nullopt, "System.Int32", "System.Int32"}, {}, ids);
    EXPECT_EQ(takeInt(agent, ids[0]), 3 * cycle);
    ids = {0, args[0]};
    agent.invokeMethod(kStatic, kMembers, kMembersPath, "Members.Calc", 0, "Twice", {std::nullopt, "System.Int32"},
                       {}, ids);
    EXPECT_EQ(takeInt(agent, ids[0]), 2 * cycle);
    agent.freeInstance(args[0]);

    gorix::LStrHandle h = gxrt::Memory::NewString("cycle " + std::to_string(cycle));
    ids = {0};
    Id label = agent.convertToDNType(&h, text.get(), std::string("System.String"));
    agent.invokeMethod(kInstance, "mscorlib", std::nullopt, std::nullopt, label, "ToUpperInvariant", {std::nullopt},
                       {}, ids);
    agent.convertToGXType(ids[0], &h, text.get(), true);
    EXPECT_EQ(gxrt::Memory::ReadString(h), "CYCLE " + std::to_string(cycle));
    Types::DisposeData(text, &h);

    // The cookie's identifier, and `label` and `calc`, are left in the domain when it unloads.
    gorix::MagicCookie_t cookie = 0;
    Id slot = calc;
    agent.convertToGXType(slot, &cookie, refnum.get(), false);
    auto info = gxrt::Cookies::Find(cookie);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->domainId, domain->domainId());
    EXPECT_TRUE(gxrt::Cookies::Release(cookie));
}

/// A method found by its full description ("Ns.Class:Name(types)"); throws when absent.
MonoMethod* methodOf(MonoClass* klass, const char* description) {
    MonoMethodDesc* desc = mono_method_desc_new(description, true);
    MonoMethod* method = desc ? mono_method_desc_search_in_class(desc, klass) : nullptr;
    if (desc)
        mono_method_desc_free(desc);
    if (!method)
        throw std::runtime_error(std::string("no method ") + description);
    return method;
}

/// Calls a method; a managed exception fails the test.
MonoObject* run(MonoMethod* method, void* self, void** args) {
    MonoObject* exception = nullptr;
    MonoObject* result = mono_runtime_invoke(method, self, args, &exception);
    EXPECT_EQ(exception, nullptr) << "from " << mono_method_get_name(method);
    return result;
}

/// The floor a cycle through the bridge is compared with: the plain runtime, through the embedding API
/// alone, doing the cycle's managed work in a new domain. It creates the domain, loads the fixture
/// assembly by path, makes a Calc as the bridge does (Activator.CreateInstance with the argument list),
/// calls Add and Twice, upper-cases a string and unloads the domain.
void plainDomainCycle(int cycle) {
    gxhost::ManagedScope scope;
    MonoDomain* root = mono_domain_get();
    // The domain made as gxhost makes one: AppDomain.CreateDomain with the bin folder as application base.
    MonoClass* setupClass = mono_class_from_name(mono_get_corlib(), "System", "AppDomainSetup");
    MonoClass* appDomainClass = mono_class_from_name(mono_get_corlib(), "System", "AppDomain");
    MonoObject* setup = mono_object_new(root, setupClass);
    run(methodOf(setupClass, "System.AppDomainSetup:.ctor()"), setup, nullptr);
    void* baseArgs[] = {mono_string_new(root, GORIX_BIN_DIR)};
    run(methodOf(setupClass, "System.AppDomainSetup:set_ApplicationBase(string)"), setup, baseArgs);
    void* createArgs[] = {mono_string_new(root, ("floor " + std::to_string(cycle)).c_str()), nullptr, setup};
    MonoMethod* createDomain = methodOf(
        appDomainClass, "System.AppDomain:CreateDomain(string,System.Security.Policy.Evidence,System.AppDomainSetup)");
    MonoObject* appDomain = run(createDomain, nullptr, createArgs);
    ASSERT_NE(appDomain, nullptr);
    const uint32_t held = mono_gchandle_new(appDomain, false);
    MonoDomain* domain = mono_domain_from_appdomain(reinterpret_cast<MonoAppDomain*>(appDomain));
    mono_domain_set(domain, false);
    MonoAssembly* assembly = mono_domain_assembly_open(domain, kMembersPath.c_str());
    MonoClass* calc = assembly ? mono_class_from_name(mono_assembly_get_image(assembly), "Members", "Calc") : nullptr;
    if (calc) {
        MonoClass* activator = mono_class_from_name(mono_get_corlib(), "System", "Activator");
        MonoArray* arguments = mono_array_new(domain, mono_get_object_class(), 1);
        int32_t seed = cycle;
        mono_array_setref(arguments, 0, mono_value_box(domain, mono_get_int32_class(), &seed));
        void* activatorArgs[] = {mono_type_get_object(domain, mono_class_get_type(calc)), arguments};
        MonoObject* made = run(methodOf(activator, "System.Activator:CreateInstance(System.Type,object[])"), nullptr,
                               activatorArgs);
        void* addArgs[] = {&seed, &seed};
        void* twiceArgs[] = {&seed};
        EXPECT_EQ(*static_cast<int32_t*>(mono_object_unbox(run(methodOf(calc, "Members.Calc:Add(int,int)"), made,
                                                               addArgs))),
                  3 * cycle);
        EXPECT_EQ(*static_cast<int32_t*>(mono_object_unbox(run(methodOf(calc, "Members.Calc:Twice(int)"), nullptr,
                                                               twiceArgs))),
                  2 * cycle);
        MonoString* label = mono_string_new(domain, ("cycle " + std::to_string(cycle)).c_str());
        run(methodOf(mono_get_string_class(), "System.String:ToUpperInvariant()"), label, nullptr);
    } else {
        ADD_FAILURE() << "Members.Calc did not load in a plain domain";
    }
    mono_domain_set(root, false);
    void* unloadArgs[] = {mono_gchandle_get_target(held)};
    mono_gchandle_free(held);
    run(methodOf(appDomainClass, "System.AppDomain:Unload(System.AppDomain)"), nullptr, unloadArgs);
}

TEST(DomainCycles, UnloadedDomainsLeaveNoMemoryIdentifiersOrHostData) {
    stress::Watchdog watchdog("DomainCycles", std::chrono::minutes(10));
    // The runtime keeps about a kilobyte each time a domain's own copy of an assembly, with code compiled
    // from it, is closed: the default domain holds the fixture assembly open, as a host holds its own.
    ASSERT_FALSE(runtime().loadAnAssembly(kMembers, kMembersPath).isNull());
    // The first cycle makes what the default domain keeps for good (its identifier registry).
    liveOneDomain(0);
    const gxhost::DomainState stateBefore = runtime().domainState();
    test::LiveCounts hostCounts;
    std::vector<double> cycles, resident;
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        liveOneDomain(cycle);
        if (::testing::Test::HasFailure())
            FAIL() << "cycle " << cycle;
        // The runtime reports the unload before Unload returns: its state is gone by now.
        ASSERT_EQ(runtime().domainState(), stateBefore) << "cycle " << cycle;
        cycles.push_back(cycle);
        resident.push_back(stress::residentBytes() / 1024);
    }
    hostCounts.check();
    // The plain runtime's floor, in the same process after the bridge's cycles.
    std::vector<double> floorResident;
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        plainDomainCycle(cycle);
        if (::testing::Test::HasFailure())
            FAIL() << "plain cycle " << cycle;
        floorResident.push_back(stress::residentBytes() / 1024);
    }
    if (stress::kSanitized) {
        std::printf("%d cycles through gxhost and %d plain ones; resident memory is measured in the plain build\n",
                    kCycles, kCycles);
        return;
    }
    const double growth = stress::slope(cycles, resident, kSettling);
    const double floor = stress::slope(cycles, floorResident, kSettling);
    std::printf("domain cycles (%s mode): through gxhost %.0f KB after %d cycles, %.0f KB after %d: %.3f KB a cycle; "
                "plain runtime floor %.3f KB a cycle; excess %.3f KB a cycle\n",
                stress::suspendMode(), resident[kSettling - 1], kSettling, resident.back(), kCycles, growth, floor,
                growth - floor);
    EXPECT_LT(growth, kMaxGrowthKbPerCycle)
        << "resident " << resident.front() << " KB after the first cycle, " << resident[kSettling - 1] << " KB after "
        << kSettling << ", " << resident.back() << " KB after " << kCycles;
    EXPECT_LT(growth - floor, kMaxExcessKbPerCycle);
}

}  // namespace
