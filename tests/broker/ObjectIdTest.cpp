// ObjectId: null and live identifiers, equality, text, and values that name no live handle.
#include <gtest/gtest.h>
#include <atomic>
#include <regex>
#include <thread>
#include "support/Runtime.h"

namespace {

using test::runtime;

// Creates an instance, fetches the object and gives up the identifier, so what callers hold is the
// object alone. A test therefore frees only the identifiers it allocates itself.
gxhost::Object named() {
    std::vector<gxhost::Id> none;
    auto& agent = runtime().defaultAgent();
    gxhost::Id id = agent.createInstance("Broker", std::nullopt, "Fixtures.Named", {}, none);
    gxhost::Object obj = agent.getInstance(id);
    // The fetch has to come first: a freed identifier no longer resolves, as the freed case
    // further down shows.
    agent.freeInstance(id);
    return obj;
}

std::string hex(int32_t v) {
    // The cast gives %X the unsigned type it expects and keeps the bit pattern of negative values:
    // -1 becomes FFFFFFFF and INT32_MIN becomes 80000000. Eight digits and the terminator fit well
    // within 16 bytes.
    char text[16];
    snprintf(text, sizeof text, "%X", static_cast<uint32_t>(v));
    return text;
}

TEST(ObjectId, NullIdentifier) {
    gxhost::Id id = runtime().newObjectId(gxhost::Object());
    EXPECT_EQ(id, 0);
    EXPECT_TRUE(runtime().target(0).isNull());
    EXPECT_NO_THROW(runtime().dispose(0));
    EXPECT_EQ(runtime().objectIdText(0), "NULL ObjectId");
    EXPECT_TRUE(runtime().objectIdEqualsId(0, 0));
    EXPECT_TRUE(runtime().objectIdEquals(0, gxhost::Object()));
    // A live object on the other side shows that 0 matches null alone and not whatever it is
    // compared with.
    EXPECT_FALSE(runtime().objectIdEquals(0, named()));
}

// Two identifiers for one object each equal the object but not each other, because comparing two
// identifiers compares the handles and not their targets. Both need their own dispose.
TEST(ObjectId, EveryAllocationIsANewHandle) {
    gxhost::Object obj = named();
    gxhost::Id a = runtime().newObjectId(obj);
    gxhost::Id b = runtime().newObjectId(obj);
    EXPECT_NE(a, b);
    EXPECT_FALSE(runtime().objectIdEqualsId(a, b));
    EXPECT_TRUE(runtime().objectIdEquals(a, obj));
    EXPECT_TRUE(runtime().objectIdEquals(b, obj));
    EXPECT_FALSE(runtime().objectIdEquals(a, gxhost::Object()));
    EXPECT_TRUE(runtime().objectIdEqualsIntPtr(a, a));
    EXPECT_FALSE(runtime().objectIdEqualsIntPtr(a, b));
    EXPECT_TRUE(runtime().objectIdEqualsId(a, a));  // the 32-bit form names the same identifier
    EXPECT_EQ(runtime().objectIdHash(a), a);
    runtime().dispose(a);
    runtime().dispose(b);
}

TEST(ObjectId, TextNamesHandleTargetDomainAndThread) {
    gxhost::Id id = runtime().newObjectId(named());
    std::string text = runtime().objectIdText(id);
    // The brackets are escaped because a bare [abc] would match a single letter. The handle is
    // spliced in at run time, and the thread number is left open as it varies between runs.
    std::regex pattern("ObjectId handle: 0x" + hex(id) + R"( for obj 0x1F\[abc\] in domain \[gorix\] and thread \d+)");
    EXPECT_TRUE(std::regex_match(text, pattern)) << text;
    // X8 pads with zeros to eight hex digits and D gives plain decimal: an identifier of 26 would
    // read 0000001A and 26.
    EXPECT_EQ(runtime().objectIdText(id, "X8"), [&] { char t[16]; snprintf(t, sizeof t, "%08X", id); return std::string(t); }());
    EXPECT_EQ(runtime().objectIdText(id, "D"), std::to_string(id));
    runtime().dispose(id);
}

// Values that name no live handle of this domain must fail cleanly, never crash or read another object.
TEST(ObjectId, ValuesThatNameNoLiveHandleFailCleanly) {
    auto other = runtime().createDomain("elsewhere");
    std::vector<gxhost::Id> none;
    // This identifier is live, but only in the other domain, so the default domain must refuse it
    // although the handle itself is in use.
    gxhost::Id foreign = other->agent().createInstance("Broker", std::nullopt, "Fixtures.Named", {}, none);
    gxhost::Object obj = named();
    // The object stays referenced by obj, so what fails later is the disposed handle and not a
    // collected target.
    gxhost::Id freed = runtime().newObjectId(obj);
    runtime().dispose(freed);

    // 0x15 crashes a plain GCHandle read; 0x3 names a runtime-internal object.
    const gxhost::Id values[] = {0x15, 0x3, -1, 0x7FFFFFFF, INT32_MIN, freed, foreign};
    for (gxhost::Id value : values) {
        SCOPED_TRACE(value);
        // Matched against everything after the prefix, so the two leading spaces count and extra
        // text after the thread number fails.
        const std::regex suffix(R"(  in domain \[gorix\] and thread \d+)");
        gxhost::Error read = test::errorOf([&] { runtime().target(value); });
        EXPECT_EQ(read.code(), 1172);
        EXPECT_FALSE(read.hasText());
        auto chain = runtime().carriers(read.error());
        // ASSERT rather than EXPECT, since the checks below index both entries; a failure ends the
        // whole test and not just this round.
        ASSERT_EQ(chain.size(), 2u);
        EXPECT_EQ(chain[0].type, "System.Exception");
        std::string prefix = "TARGET handle: 0x" + hex(value);
        ASSERT_TRUE(chain[0].message);
        EXPECT_TRUE(test::startsWith(*chain[0].message, prefix)) << *chain[0].message;
        EXPECT_TRUE(std::regex_match(chain[0].message->substr(prefix.size()), suffix)) << *chain[0].message;
        EXPECT_EQ(chain[1].type, "System.InvalidOperationException");
        EXPECT_TRUE(test::startsWith(chain[1].message.value_or(""), "Handle is not initialized: 0x" + hex(value) +
                                                                         " names no live object of this domain"));

        // Disposing must fail as reading does, with its own verb at the start of the message: for
        // -1 it opens with "DISPOSE handle: 0xFFFFFFFF".
        gxhost::Error freeing = test::errorOf([&] { runtime().dispose(value); });
        auto freeChain = runtime().carriers(freeing.error());
        ASSERT_FALSE(freeChain.empty());
        EXPECT_TRUE(test::startsWith(freeChain[0].message.value_or(""), "DISPOSE handle: 0x" + hex(value) + "  in domain"));

        // The text of such an identifier treats it as having no target.
        EXPECT_TRUE(test::startsWith(runtime().objectIdText(value), "ObjectId handle: 0x" + hex(value) + " for obj 0x0[<null>]"));
    }
    // The loop tried to dispose this identifier through the default domain. It must still name its
    // object in its own domain, whose agent then frees it.
    EXPECT_TRUE(other->agent().isDownCastOK(foreign, "Broker", "Fixtures.Named"));
    other->agent().freeInstance(foreign);
}

// Host threads the runtime has never seen allocate, read and free identifiers at the same time.
TEST(ObjectId, ForeignThreadsShareTheHandleTable) {
    gxhost::Object obj = named();
    // Worker threads only count mismatches; the total is checked on the main thread after the
    // joins.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                // Up to four identifiers for the same object are live at once, 2000 over the whole
                // run. A handle given to two threads, or freed by the wrong one, would show as a
                // mismatch here or as an exception from dispose, which would end the process.
                gxhost::Id id = runtime().newObjectId(obj);
                if (!runtime().objectIdEquals(id, obj))
                    ++failures;
                runtime().dispose(id);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
