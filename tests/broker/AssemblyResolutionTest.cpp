// Assembly loading by name with registered fall-back paths, in fresh domains, and the library's own name.
#include <gtest/gtest.h>
#include <atomic>
#include "support/Runtime.h"

namespace {

using gxhost::Id;
using test::runtime;

// The tests rely on the ordinary search not finding this file: the row with the plain name and no
// path has to fail.
const std::string relocatedPath = std::string(GORIX_BIN_DIR) + "/aside/Relocated.dll";

/// A domain no test has loaded anything into yet.
std::unique_ptr<gxhost::Domain> freshDomain() {
    // The atomic pre-increment gives every domain its own name, resolution-1, resolution-2 and so
    // on, even if two threads asked at once.
    static std::atomic<int> count{0};
    return runtime().createDomain("resolution-" + std::to_string(++count));
}

/// Calls a parameterless static fixture method in the agent's domain and returns its result's identifier.
Id callStatic(const gxhost::Agent& agent, const char* assembly, const char* type, const char* method) {
    // The single zero slot takes the result: invokeMethod replaces it with an identifier in the
    // agent's domain, which the caller has to free through that same agent.
    std::vector<Id> ids = {0};
    agent.invokeMethod(1, assembly, std::nullopt, type, 0, method, {std::nullopt}, {}, ids);
    return ids[0];
}

// Each row replays its loads in a domain of its own, since an assembly loaded by one row would
// stay loaded and let the next succeed without any path.
TEST(AssemblyResolution, AnAssemblyOutsideTheSearchPathLoadsOnlyThroughItsRegisteredPath) {
    struct Case {
        const char* label;
        std::vector<std::pair<gxhost::Text, gxhost::Text>> loads;  // (name, path), in order; the last one counts
        bool found;
    };
    // In the replacement row the first path ends in .missing and fails with 1055; the second,
    // under RELOCATED, takes its place because letter case is ignored, so the row ends as found.
    const Case cases[] = {
        {"trimmed name with a path", {{"  Relocated \t", " " + relocatedPath + " "}}, true},
        {"name in another letter case", {{"rElOcAtEd", relocatedPath}}, true},
        {"no path", {{"Relocated", std::nullopt}}, false},
        {"empty path is stored but never used", {{"Relocated", ""}}, false},
        {"blank name with a path", {{" ", relocatedPath}, {"Relocated", std::nullopt}}, false},
        {"a later registration replaces the earlier one",
         {{"Relocated", relocatedPath + ".missing"}, {"RELOCATED", relocatedPath}}, true},
        {"an earlier path is gone once replaced", {{"Relocated", relocatedPath}, {"Relocated", ""}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto domain = freshDomain();
        std::vector<Id> none;
        bool found = false;
        for (const auto& [name, path] : c.loads) {
            try {
                Id id = domain->agent().createInstance(name, path, "Relocated.Thing", {}, none);
                domain->agent().freeInstance(id);
                found = true;
            } catch (const gxhost::Error& e) {
                // 1055 is the code for a type that cannot be resolved; another code fails the row
                // but lets its remaining loads run.
                EXPECT_EQ(e.code(), 1055) << e.text();
                found = false;
            }
        }
        // Once loaded, an assembly stays loaded: the last row shows the first load, not the empty path.
        EXPECT_EQ(found, c.found);
    }
}

// Consumer.User.Use needs the relocated assembly by its display name. A registration helps only
// under that full name, in any letter case, and with a usable path; the short name or another
// version leaves the call failing.
TEST(AssemblyResolution, ADependencyNamedByDisplayNameResolvesOnlyUnderThatKey) {
    struct Case {
        const char* registration;  // a Fixtures.Registry method, or null
        bool resolves;
    };
    const Case cases[] = {{nullptr, false},           {"ShortName", false},        {"OtherVersion", false},
                          {"FullNameEmptyPath", false}, {"FullName", true},        {"FullNameOtherCase", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.registration ? c.registration : "no registration");
        auto domain = freshDomain();
        const gxhost::Agent& agent = domain->agent();
        // Registration has to come first and in the same domain; only its side effect matters, so
        // the returned identifier is dropped.
        if (c.registration)
            agent.freeInstance(callStatic(agent, "Loading", "Fixtures.Registry", c.registration));
        if (c.resolves) {
            Id result = callStatic(agent, "Consumer", "Consumer.User", "Use");
            EXPECT_EQ(agent.getInstance(result).asString(), "relocated thing");
            agent.freeInstance(result);
        } else {
            // The method is found but its call fails, hence 1172 with a message and not the 1055
            // of an unresolved type.
            gxhost::Error e = test::errorOf([&] { callStatic(agent, "Consumer", "Consumer.User", "Use"); });
            EXPECT_EQ(e.code(), 1172);
            EXPECT_EQ(runtime().errorMessage(e.error()), "Error calling method Consumer.User.Use");
        }
    }
}

TEST(AssemblyResolution, TheLibrarysOwnNameUnderAnyVersionIsTheRunningCopy) {
    gxhost::Object running = runtime().loadAnAssembly("Korrand.Gorix", std::nullopt);
    ASSERT_FALSE(running.isNull());
    for (const char* name : {"Korrand.Gorix, Version=9.9.9.9, Culture=neutral, PublicKeyToken=null",
                             " KORRAND.GORIX, Version=0.0.0.1", "korrand.gorix, Culture=fr-FR"}) {
        SCOPED_TRACE(name);
        // A path registered for that name is not used.
        gxhost::Object loaded = runtime().loadAnAssembly(name, relocatedPath);
        ASSERT_FALSE(loaded.isNull());
        EXPECT_TRUE(runtime().callStatic("Broker", "Fixtures.Values", "Same", {loaded, running}).asBool());
    }
    // Type tests resolve the assembly the same way.
    Id agentId = runtime().newObjectId(runtime().defaultAgent().object());
    EXPECT_TRUE(runtime().defaultAgent().isDownCastOK(agentId, "Korrand.Gorix, Version=7.0.0.0", "Korrand.Gorix.DomainAgent"));
    runtime().dispose(agentId);
}

TEST(AssemblyResolution, TheCataloguesLoaderTrimsAndAnswersNullForNothing) {
    gxhost::Object members = runtime().loadAnAssembly(" Members ", std::nullopt);
    ASSERT_FALSE(members.isNull());
    // Searching backwards from position 0 is a prefix test, so the version number itself is left
    // open.
    EXPECT_EQ(members.toString().rfind("Members, Version=", 0), 0u);
    // An empty or null name gives null even though a path is offered.
    EXPECT_TRUE(runtime().loadAnAssembly("", relocatedPath).isNull());
    EXPECT_TRUE(runtime().loadAnAssembly(std::nullopt, relocatedPath).isNull());
    EXPECT_TRUE(runtime().loadAnAssembly("NoSuchAssembly", std::nullopt).isNull());
    // A malformed version is answered with null too, not with an exception.
    EXPECT_TRUE(runtime().loadAnAssembly("Broker, Version=x", std::nullopt).isNull());
}

}  // namespace
