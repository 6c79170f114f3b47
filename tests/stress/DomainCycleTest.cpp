// Application domains created, used and unloaded a thousand times through the host SDK: resident memory
// stays flat, and the engine's per-domain state and the host runtime's data return to where they were.
#include <gtest/gtest.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>
#include "gorix/gxrt.h"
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

// Under AddressSanitizer freed memory is held back on purpose (its quarantine) and every cycle is many
// times slower: the cycles there check what the engine keeps per domain, and resident memory only in
// the plain build.
#if defined(__SANITIZE_ADDRESS__)
#define GORIX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GORIX_SANITIZED 1
#endif
#endif
#ifdef GORIX_SANITIZED
constexpr int kCycles = 150;
constexpr bool kMeasuresMemory = false;
#else
constexpr int kCycles = 1000;
constexpr bool kMeasuresMemory = true;
#endif
/// Cycles before memory is measured: the runtime's and the allocator's pools fill up first.
constexpr int kSettling = 100;
constexpr double kMaxGrowthKbPerCycle = 1.0;
constexpr int32_t kStatic = 1, kInstance = 0;
const std::string kMembers = "Members";
const std::string kMembersPath = GORIX_BIN_DIR "/Members.dll";

/// Resident memory of this process in KB: the second field of /proc/self/statm, in pages.
double residentKb() {
    long size = 0, resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    const bool read = statm && std::fscanf(statm, "%ld %ld", &size, &resident) == 2;
    if (statm)
        std::fclose(statm);
    if (!read)
        throw std::runtime_error("cannot read /proc/self/statm");
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
}

/// Growth per cycle over samples[from...]: the least-squares slope, which single readings cannot
/// sway (the collector and the allocator take and return memory in steps of many pages).
double growthPerCycle(const std::vector<double>& samples, size_t from) {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = from; i < samples.size(); ++i) {
        const double x = static_cast<double>(i);
        n += 1;
        sx += x;
        sy += samples[i];
        sxx += x * x;
        sxy += x * samples[i];
    }
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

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

TEST(DomainCycles, UnloadedDomainsLeaveNoMemoryIdentifiersOrHostData) {
    stress::Watchdog watchdog("DomainCycles", std::chrono::minutes(10));
    // The runtime keeps about a kilobyte each time a domain's own copy of an assembly, with code compiled
    // from it, is closed: the default domain holds the fixture assembly open, as a host holds its own.
    ASSERT_FALSE(runtime().loadAnAssembly(kMembers, kMembersPath).isNull());
    // The first cycle makes what the default domain keeps for good (its identifier registry).
    liveOneDomain(0);
    const gxhost::DomainState stateBefore = runtime().domainState();
    test::LiveCounts hostCounts;
    std::vector<double> resident;
    resident.reserve(kCycles);
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        liveOneDomain(cycle);
        if (::testing::Test::HasFailure())
            FAIL() << "cycle " << cycle;
        // The runtime reports the unload before Unload returns: its state is gone by now.
        ASSERT_EQ(runtime().domainState(), stateBefore) << "cycle " << cycle;
        resident.push_back(residentKb());
    }
    hostCounts.check();
    if (!kMeasuresMemory) {
        std::printf("%d cycles; resident memory is measured in the plain build\n", kCycles);
        return;
    }
    const double growth = growthPerCycle(resident, kSettling);
    EXPECT_LT(growth, kMaxGrowthKbPerCycle)
        << "resident " << resident.front() << " KB after the first cycle, " << resident[kSettling - 1] << " KB after "
        << kSettling << ", " << resident.back() << " KB after " << kCycles;
    std::printf("resident memory: %.0f KB after %d cycles, %.0f KB after %d; %.3f KB a cycle\n",
                resident[kSettling - 1], kSettling, resident.back(), kCycles, growth);
}

}  // namespace
