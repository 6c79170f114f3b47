// Repeated host SDK calls leave nothing allocated behind, the runtime's own allocations included.
#include <gtest/gtest.h>
#include <malloc.h>
#include <functional>
#include "support/Runtime.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GORIX_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define GORIX_TEST_ASAN 1
#endif
#ifdef GORIX_TEST_ASAN
#include <sanitizer/allocator_interface.h>
#endif

namespace {

/// Bytes the process's allocator has handed out and not taken back. The leak checker cannot see the
/// runtime's allocations (they are kept where it does not look), so this counts them all.
size_t heapInUse() {
#ifdef GORIX_TEST_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

/// Bytes that runs of body leave allocated, after warm-up runs (caches, JIT, first loads).
template <typename Body>
long bytesKeptBy(int runs, Body body) {
    for (int i = 0; i < 50; ++i)
        body();
    const size_t before = heapInUse();
    for (int i = 0; i < runs; ++i)
        body();
    return static_cast<long>(heapInUse()) - static_cast<long>(before);
}

constexpr int kRuns = 5000;

TEST(GxhostAllocation, StaticCallsByAssemblyNameKeepNothing) {
    auto& rt = test::runtime();
    // A fixture assembly named by its display name, so every call parses an assembly name.
    const long kept = bytesKeptBy(kRuns, [&] { rt.callStatic("Broker", "Fixtures.Values", "Box", {7}); });
    // A collection or a cache may keep a few kilobytes; a block left per call is at least 16 bytes a call.
    EXPECT_LT(kept, 8L * kRuns) << kept << " bytes kept by " << kRuns << " calls";
}

// Operations that read a static field each time (the resolver's path registry, the domain's agent, the
// catalogue's cached property descriptions, Type.Missing), repeated on one long-lived thread.
// Reading one through the runtime's mono_field_static_get_value left a handle (8 bytes) on the
// thread's handle stack per read, until the thread ended.
TEST(GxhostAllocation, OperationsOnOneThreadKeepNothingOnIt) {
    auto& rt = test::runtime();
    const gxhost::Agent& agent = rt.defaultAgent();
    const gxhost::Object type = gxhost::Catalogue::type("mscorlib", std::nullopt, "System.Text.StringBuilder");
    struct Case {
        const char* name;
        std::function<void()> body;
    };
    const Case cases[] = {
        {"createInstance and freeInstance",
         [&] {
             std::vector<gxhost::Id> none;
             agent.freeInstance(agent.createInstance("mscorlib", std::nullopt, "System.Text.StringBuilder", {}, none));
         }},
        {"a member that is not there",
         [&] {
             std::vector<gxhost::Id> ids = {0};
             try {
                 agent.invokeMethod(1, std::string("mscorlib"), std::nullopt, std::string("System.Math"), 0, "Nope",
                                    {std::nullopt}, {}, ids);
             } catch (const gxhost::Error&) {
             }
         }},
        {"the agent of an identifier naming none", [&] { rt.getAgentForDomain(0x7777777); }},
        {"optional parameters filled with Type.Missing",
         [&] {
             const gxhost::Object comma = rt.callStatic("Selection", "Selection.Chars", "Of", {int(',')});
             std::vector<gxhost::Id> ids = {0, rt.newObjectId(rt.string("a")), rt.newObjectId(comma)};
             agent.invokeMethod(1, std::string("Selection"), std::nullopt, std::string("Selection.Methods"), 0, "Split",
                                {std::nullopt, std::string("System.String"), std::string("System.Char")}, {}, ids);
             for (gxhost::Id id : ids)
                 agent.freeInstance(id);
         }},
        {"class information",
         [&] {
             gorix::GXClassInfo info{};
             gxhost::Catalogue::getClassInfoForType(type, &info);
             gxhost::Catalogue::freeClassInfo(&info);
         }},
    };
    constexpr int kRepeats = 10000;
    for (const Case& c : cases) {
        // A kept handle is 8 bytes a run; a collection or a cache may keep a few kilobytes in all.
        const long kept = bytesKeptBy(kRepeats, c.body);
        EXPECT_LT(kept, 2L * kRepeats) << c.name << ": " << kept << " bytes kept by " << kRepeats << " runs";
    }
}

}  // namespace
