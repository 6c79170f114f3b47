// Delegates made from host callables: invoked by library code, on pool threads and on eight threads at
// once under forced collections, with by-reference arguments and results; one sink per signature.
#include <algorithm>
#include <atomic>
#include <sstream>
#include <thread>
#include "events/EventTest.h"
#include "support/ThreadRun.h"

namespace {

using gxhost::EventDelivery;
using gxhost::HostDelegate;
using gxhost::Id;
using test::EventTest;
using test::runtime;

class DelegateTest : public EventTest {
protected:
    /// A delegate of a core-library type whose callable writes back f(argument 0) as the result.
    HostDelegate intFunction(const std::string& type, int32_t (*f)(int32_t, int32_t), int args) {
        gxhost::EventOptions options;
        options.writeBack = true;
        return agent().createDelegate(std::string("mscorlib"), std::nullopt, type, [this, f, args](EventDelivery& d) {
            m_sourceKind = d.record().sourceKind;
            const int32_t a = read(d, 0), b = args > 1 ? read(d, 1) : 0;
            writeBack(d, d.result(), fixture("Int", {f(a, b)}));
            return 0;
        }, options);
    }
    static int32_t read(EventDelivery& d, size_t i) {
        Id id = d.read(d.argument(i));
        const int32_t value = runtime().target(id).asInt32();
        agent().freeInstance(id);
        return value;
    }
    static size_t sinkTypeCount() {
        const std::string all =
            runtime().callStatic("Events", "Fixtures.Make", "SinkTypes", {agent().object()}).asString();
        return all == "none" ? 0 : 1 + static_cast<size_t>(std::count(all.begin(), all.end(), ';'));
    }
    std::atomic<int32_t> m_sourceKind{0};
};

TEST_F(DelegateTest, AFuncInvokedOnAPoolThreadReturnsTheCallablesResult) {
    HostDelegate triple = intFunction("System.Func`2[[System.Int32],[System.Int32]]",
                                      [](int32_t a, int32_t) { return 3 * a; }, 1);
    std::istringstream out(
        runtime().callStatic("Events", "Fixtures.Invokers", "OnPool", {runtime().target(triple.id()), 14}).asString());
    int result = 0, thread = 0;
    out >> result >> thread;
    EXPECT_EQ(result, 42);
    EXPECT_NE(thread, 0);
    EXPECT_EQ(m_sourceKind.load(), gorix::kSourceDelegate);
    agent().freeInstance(triple.id());
}

TEST_F(DelegateTest, ListSortOrdersByAHostComparisonAndAnEndedCallableAnswersTheDefault) {
    HostDelegate descending = intFunction("System.Comparison`1[[System.Int32]]",
                                          [](int32_t a, int32_t b) { return b - a; }, 2);
    const auto made = runtime().type("System.Collections.Generic.List`1[[System.Int32]]").create();
    gxhost::Object list = made.object();
    for (int v : {3, 1, 4, 1, 5, 9, 2, 6})
        runtime().call(list, "Add", {v});
    gxhost::Object comparison = runtime().target(descending.id());
    runtime().call(list, "Sort", {comparison});
    std::string order;
    for (int i = 0; i < 8; ++i)
        order += std::to_string(runtime().call(list, "get_Item", {i}).asInt32());
    EXPECT_EQ(order, "96543211");
    descending.end();
    // The library still holds the delegate: with no callable behind it, a call answers 0.
    EXPECT_EQ(runtime().call(comparison, "Invoke", {1, 2}).asInt32(), 0);
    agent().freeInstance(descending.id());
}

// The callable answers the by-reference argument and the result. The result is made after the host call
// and lives through the clean-up's GC-safe regions, whose cookie releases free identifiers through the
// library: held only in a register there, it was moved by a collection and the sink unboxed a stale
// object (SIGSEGV in the hybrid and cooperative modes).
TEST_F(DelegateTest, EightThreadsInvokeOneDelegateWithARefArgumentAndAResultUnderCollections) {
    gxhost::EventOptions options;
    options.writeBack = true;
    std::atomic<int64_t> calls{0};
    HostDelegate bump = agent().createDelegate("Events", std::nullopt, "Fixtures.Bump", [&](EventDelivery& d) {
        ++calls;
        const int32_t value = read(d, 0);
        writeBack(d, d.argument(0), fixture("Int", {value + 1}));
        writeBack(d, d.result(), fixture("Int", {2 * value}));
        return 0;
    }, options);
    test::expectCleanRunOfThreads(runtime()
                                      .callStatic("Events", "Fixtures.Invokers", "FromThreads",
                                                  {runtime().target(bump.id()), 8, 3000})
                                      .asString(),
                                  calls, "calls whose by-reference value or result did not come back");
    agent().freeInstance(bump.id());
}

TEST_F(DelegateTest, DelegatesOfOneSignatureShareOneSinkType) {
    { HostDelegate first = intFunction("System.Predicate`1[[System.Int32]]", [](int32_t a, int32_t) { return a; }, 1);
      agent().freeInstance(first.id()); }
    const size_t before = sinkTypeCount();
    for (int i = 0; i < 200; ++i) {
        HostDelegate d = intFunction("System.Predicate`1[[System.Int32]]", [](int32_t a, int32_t) { return a; }, 1);
        agent().freeInstance(d.id());
    }
    EXPECT_EQ(sinkTypeCount(), before);
}

TEST_F(DelegateTest, ANonDelegateTypeIsRefused) {
    EXPECT_THROW(agent().createDelegate(std::nullopt, std::nullopt, "System.String",
                                        [](EventDelivery&) { return 0; }, {}),
                 gxhost::Error);
}

}  // namespace
