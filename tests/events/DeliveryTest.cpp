// Events delivered to host callables: the records, the values, write-back, results, static, interface
// and inherited events, and callables that call back into the bridge.
#include <thread>
#include "events/EventTest.h"

namespace {

using gxhost::EventDelivery;
using gxhost::Id;
using test::EventTest;
using test::runtime;

TEST_F(EventTest, RecordsCarryTheRegistrationsConstantsAndOneEntryPerValue) {
    Id button = make();
    std::vector<std::string> seen;
    // The three constants differ from each other, so a value delivered in the wrong field shows
    // up.
    gxhost::EventOptions options;
    options.eventType = 33;
    options.cookie = 44;
    options.userParameter = 22;
    auto sub = subscribe(button, "Changed", [&](EventDelivery& d) {
        const gorix::GXEventCbkInfo& r = d.record();
        EXPECT_EQ(r.domainId, agent().domainId());
        EXPECT_EQ(r.viReference, d.callbackReference());
        EXPECT_EQ(r.sourceKind, 2);
        EXPECT_EQ(r.eventType, 33);
        EXPECT_EQ(r.cookie, 44);
        EXPECT_EQ(r.userParameter, 22);
        // RaiseChanged takes five values but the event has four parameters: the trailing 3 and 4
        // arrive as one Fixtures.Point.
        EXPECT_EQ(r.numParams, 4);
        // paramList holds one entry more than numParams, and that last entry is null.
        EXPECT_EQ(r.paramList[4], nullptr) << "the closing entry";
        for (size_t i = 0; i < d.argumentCount(); ++i)
            seen.push_back(describe(d, d.argument(i)));
        return 0;
    }, options);
    call(button, "RaiseChanged", {5, std::string("five"), fixture("At", {1, 2}), 3, 4});
    // The third parameter is declared as System.Object, yet its record names Fixtures.Point, the
    // type of the value passed. Only when the value is null, as in the next raise, does the
    // declared type appear.
    EXPECT_EQ(seen, (std::vector<std::string>{"System.Int32:5", "System.String:five", "Fixtures.Point:1,2",
                                              "Fixtures.Point:3,4"}));
    // A null argument: a reset datum, named by its parameter's declared type.
    seen.clear();
    // The point made from 0 and 0 is still a value, so it reads "0,0" and not "null".
    call(button, "RaiseChanged", {6, nullptr, nullptr, 0, 0});
    EXPECT_EQ(seen, (std::vector<std::string>{"System.Int32:6", "System.String:null", "System.Object:null",
                                              "Fixtures.Point:0,0"}));
}

TEST_F(EventTest, TheCallbackArrayOrdersTheConstantsAsDelivered) {
    // The second input, 22, moves to fourth place and the others keep their order. The cast yields
    // the lowest int32, which shows that a value with the top bit set passes through unchanged.
    EXPECT_EQ(fixture("CallbackArray", {11, 22, 33, 44, static_cast<int32_t>(0x80000000u)}).asString(),
              "11,33,44,22,-2147483648");
}

TEST_F(EventTest, ADelegateWithoutParametersGivesAnEmptyList) {
    Id button = make();
    int deliveries = 0;
    auto sub = subscribe(button, "Click", [&](EventDelivery& d) {
        // Even with no parameters paramList itself can be read: its first entry is already the
        // closing null.
        EXPECT_EQ(d.record().numParams, 0);
        EXPECT_EQ(d.record().paramList[0], nullptr);
        ++deliveries;
        return 0;
    });
    call(button, "RaiseClick");
    call(button, "RaiseClick");
    EXPECT_EQ(deliveries, 2);
}

TEST_F(EventTest, ByReferenceArgumentsComeBackOnlyWithWriteBackAndSuccess) {
    // writes tells whether the callable stores 7 in the record; expected is what the raiser then
    // finds in the argument it passed as 3. Only the row with the flag set, status 0 and a write
    // gets 7.
    struct Case {
        const char* name;
        bool writeBack;
        int32_t status;
        bool writes;
        int32_t expected;
    };
    const Case cases[] = {
        {"written back", true, 0, true, 7},
        {"left alone", true, 0, false, 3},
        {"flag clear", false, 0, true, 3},
        {"failing status", true, 5, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Id button = make();
        gxhost::EventOptions options;
        options.writeBack = c.writeBack;
        std::string seen;
        auto sub = subscribe(button, "Adjust", [&](EventDelivery& d) {
            // Read before the write below, otherwise the record would already hold the new value.
            seen = describe(d, d.argument(0));
            if (c.writes)
                writeBack(d, d.argument(0), fixture("Int", {7}));
            return c.status;
        }, options);
        EXPECT_EQ(call(button, "RaiseAdjust", {3}).asInt32(), c.expected);
        EXPECT_EQ(seen, "System.Int32:3") << "the value behind the reference";
    }
}

TEST_F(EventTest, AByReferenceStringIsWrittenBack) {
    Id button = make();
    gxhost::EventOptions options;
    options.writeBack = true;
    auto sub = subscribe(button, "Rename", [&](EventDelivery& d) {
        // The new text is built from the description of the old one, so "old" becomes
        // "System.String:old!". The null raise below shows that a record delivered without a value
        // can be written too.
        writeBack(d, d.argument(0), runtime().string(describe(d, d.argument(0)) + "!"));
        return 0;
    }, options);
    EXPECT_EQ(call(button, "RaiseRename", {std::string("old")}).asString(), "System.String:old!");
    EXPECT_EQ(call(button, "RaiseRename", {nullptr}).asString(), "System.String:null!");
}

TEST_F(EventTest, AResultOfTheWrongTypeReachesTheRaiser) {
    Id button = make();
    gxhost::EventOptions options;
    options.writeBack = true;
    auto sub = subscribe(button, "Adjust", [&](EventDelivery& d) {
        // The write itself succeeds, as a string is a valid object. The mismatch appears only when
        // the value is to go into the Int32 argument, and unlike a failing status it surfaces in
        // the raising call.
        writeBack(d, d.argument(0), runtime().string("not a number"));
        return 0;
    }, options);
    gxhost::Error e = test::errorOf([&] { call(button, "RaiseAdjust", {3}); });
    auto chain = runtime().carriers(e.error());
    // Stops the test here on an empty chain, since the next line indexes its first entry.
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(chain[0].type, "System.InvalidCastException");
}

TEST_F(EventTest, ResultsAreConvertedAndANullResultGivesTheZeroValue) {
    // whenLeft is the raiser's result when the callable writes nothing, whenWritten the one after
    // it stores value(). The value is a function so that each writing pass makes a new object
    // during the delivery.
    struct Case {
        const char* event;
        const char* raiser;
        const char* resultType;
        std::function<gxhost::Object()> value;
        std::string whenLeft, whenWritten;
    };
    const std::vector<Case> cases = {
        {"Ask", "RaiseAsk", "System.Boolean", [] { return fixture("Flag", {true}); }, "False", "True"},
        {"Name", "RaiseName", "System.String", [] { return runtime().string("named"); }, "", "named"},
        {"Thing", "RaiseThing", "System.Object", [] { return fixture("At", {5, 6}); }, "", "5,6"},
        {"Where", "RaiseWhere", "Fixtures.Point", [] { return fixture("At", {3, 4}); }, "0,0", "3,4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        for (bool writes : {false, true}) {
            Id button = make();
            gxhost::EventOptions options;
            options.writeBack = true;
            auto sub = subscribe(button, c.event, [&](EventDelivery& d) {
                EXPECT_TRUE(d.hasResult());
                EXPECT_STREQ(d.result().typeName, c.resultType);
                // The result record starts without a value even for value types such as Boolean
                // and Point; the False or 0,0 in whenLeft is supplied after the delivery.
                EXPECT_EQ(describe(d, d.result()), std::string(c.resultType) + ":null") << "a reset datum";
                if (writes)
                    writeBack(d, d.result(), c.value());
                return 0;
            }, options);
            std::vector<gxhost::Arg> args;
            // RaiseAsk is the one raiser here that takes an argument.
            if (std::string(c.event) == "Ask")
                args.push_back(1);
            // A String or Object result left unwritten is null, which toString() gives as empty
            // text.
            EXPECT_EQ(call(button, c.raiser, args).toString(), writes ? c.whenWritten : c.whenLeft);
        }
    }
}

TEST_F(EventTest, AStaticEventRegistersWithTheNullIdentifier) {
    int deliveries = 0;
    auto sub = subscribe(0, "Tick", [&](EventDelivery&) {
        ++deliveries;
        return 0;
    });
    runtime().callStatic("Events", "Fixtures.Button", "RaiseTick");
    EXPECT_EQ(deliveries, 1);
    // Unsubscribing by hand, while sub is still in scope, lets the second raise prove that no
    // delivery follows.
    sub.unsubscribe();
    runtime().callStatic("Events", "Fixtures.Button", "RaiseTick");
    EXPECT_EQ(deliveries, 1);
}

TEST_F(EventTest, EventsOfExtendedInterfacesAndOfBaseClassesAreFound) {
    Id pinger = make("Fixtures.Pinger");
    Id derived = make("Fixtures.DerivedButton");
    int pings = 0, clicks = 0;
    // The agent is called directly because the fixture's subscribe() always names Fixtures.Button.
    // Ping is looked up on IPingMore although an interface it extends declares it. The comma
    // expression counts the delivery and returns status 0.
    auto ping = agent().subscribe("Events", std::nullopt, "Fixtures.IPingMore", pinger, "Ping",
                                  [&](EventDelivery&) { return ++pings, 0; }, {});
    auto click = agent().subscribe("Events", std::nullopt, "Fixtures.DerivedButton", derived, "Click",
                                   [&](EventDelivery&) { return ++clicks, 0; }, {});
    call(pinger, "RaisePing");
    call(derived, "RaiseClick");
    EXPECT_EQ(pings, 1);
    EXPECT_EQ(clicks, 1);
}

TEST_F(EventTest, ACallableMayCallTheBridgeAndRaiseAnotherEventOnTheSameThread) {
    Id button = make();
    gxhost::EventOptions options;
    options.writeBack = true;
    std::string handlers;
    // This inner subscription has write-back on, so the raise nested in the Click callable must
    // bring a value back while the outer delivery is still in progress.
    auto adjust = subscribe(button, "Adjust", [&](EventDelivery& d) {
        writeBack(d, d.argument(0), fixture("Int", {40}));
        return 0;
    }, options);
    auto click = subscribe(button, "Click", [&](EventDelivery&) {
        // A member call and identifiers made and freed, then an event raised inside this one.
        std::vector<Id> ids = {0, runtime().newObjectId(runtime().string("Click"))};
        // ids and the type names run in parallel: slot 0 starts as 0 and receives the result, slot
        // 1 carries the string argument.
        agent().invokeMethod(0, std::nullopt, std::nullopt, std::nullopt, button, "Handlers",
                             {std::nullopt, "System.String"}, {}, ids);
        // The text is copied out before the loop below frees the identifier it is read from.
        handlers = runtime().target(ids[0]).asString();
        for (Id id : ids)
            agent().freeInstance(id);
        EXPECT_EQ(call(button, "RaiseAdjust", {1}).asInt32(), 40);
        return 0;
    });
    call(button, "RaiseClick");
    // rfind with position 0 tests for a prefix.
    EXPECT_EQ(handlers.rfind("Button_Click", 0), 0u) << handlers;
}

TEST_F(EventTest, DeliveriesNestedDeeperThanTheConvertersAtHandKeepTheirOwnValues) {
    // Each level raises the event again before it answers, so every level's delivery (more of them
    // than the domain lends converters) is in progress at once; each must read back its own answer.
    Id button = make();
    gxhost::EventOptions options;
    options.writeBack = true;
    // Levels run from 1 to 24, and the callable at level 24 is the first to answer without raising
    // again.
    constexpr int32_t kDepth = 24;
    std::vector<int32_t> inner;
    auto sub = subscribe(button, "Adjust", [&](EventDelivery& d) {
        const std::string seen = describe(d, d.argument(0));
        // Takes the number after the colon, so "System.Int32:5" gives level 5.
        const int32_t level = std::stoi(seen.substr(seen.find(':') + 1));
        if (level < kDepth)
            inner.push_back(call(button, "RaiseAdjust", {level + 1}).asInt32());
        // Written only after the nested raise has returned: d must still refer to this level's own
        // record although deeper deliveries have come and gone. Level 5 answers 500.
        writeBack(d, d.argument(0), fixture("Int", {level * 100}));
        return 0;
    }, options);
    // The outermost raise gets the answer of level 1.
    EXPECT_EQ(call(button, "RaiseAdjust", {1}).asInt32(), 100);
    // Levels 1 to 23 each store the answer of the level below them; level 24 stores none.
    ASSERT_EQ(inner.size(), static_cast<size_t>(kDepth - 1));
    // Level 23 stores first, so inner[0] is 24 * 100 = 2400, and level 1 stores last, so inner[22]
    // is 2 * 100 = 200.
    for (size_t i = 0; i < inner.size(); ++i)
        EXPECT_EQ(inner[i], (kDepth - static_cast<int32_t>(i)) * 100) << "the innermost level answers first";
}

}  // namespace
