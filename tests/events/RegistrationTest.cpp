// RegisterEvent as the host calls it: sink type names and reuse, the dynamic assembly made once,
// unregistration, and the failures of registration with their codes.
#include "events/EventTest.h"

namespace {

using gxhost::Id;
using test::EventTest;
using test::runtime;

std::string sinkTypes(const gxhost::Agent& agent) {
    return runtime().callStatic("Events", "Fixtures.Make", "SinkTypes", {agent.object()}).asString();
}
// A running count that other tests may have raised, so it is compared with a value taken
// beforehand and not with a fixed number.
int sinkAssemblies() {
    return runtime().callStatic("Events", "Fixtures.Make", "SinkAssemblies").asInt32();
}

// Registers or removes a Click handler with the parts that matter here left open. viCBRef and
// cookie go into the sink type's name; eType does not, which is what the reuse test relies on.
void click(const gxhost::Agent& agent, bool isRegister, Id target, int32_t eType, intptr_t viCBRef, intptr_t cookie) {
    agent.registerEvent(isRegister, "Events", std::nullopt, "Fixtures.Button", target, eType, 0, "Click", viCBRef,
                        cookie, 0);
}

TEST_F(EventTest, OneSinkTypePerNameMadeInOneAssemblyAndReusedByASecondObject) {
    // An agent of its own (not initialised), so its dynamic assembly starts absent.
    gxhost::Agent fresh = runtime().newAgent();
    // Baseline for the later counts: the first registration through the new agent may add exactly
    // one.
    const int assemblies = sinkAssemblies();
    Id first = make(), second = make();
    std::vector<std::pair<int32_t, int32_t>> seen;  // cookie and event type of each delivery
    // Listens on callback reference 1234 directly, without a subscription, so that the test makes
    // each registerEvent call itself. reg has to stay in scope until the last raise.
    auto reg = gxrt::Events::On(1234, [&](gorix::GXEventCbkInfo& r) {
        seen.emplace_back(r.cookie, r.eventType);
        return 0;
    });

    click(fresh, false, first, 1, 1234, 56);
    EXPECT_EQ(sinkTypes(fresh), "none") << "unregistering before any registration makes nothing";
    EXPECT_EQ(sinkAssemblies(), assemblies);

    click(fresh, true, first, 1, 1234, 56);
    // The name is made of the handler name, the callback reference, "@" and the cookie:
    // Button_Click, 1234, @56. The handler method follows after the dot.
    EXPECT_EQ(sinkTypes(fresh), "Button_Click1234@56.Button_Click");
    EXPECT_EQ(sinkAssemblies(), assemblies + 1);
    // The same names on another object, with another event type: the first sink and its constants.
    click(fresh, true, second, 2, 1234, 56);
    // Cookie -7 gives a new name and so a second sink type, which carries its own event type 3.
    click(fresh, true, second, 3, 1234, -7);
    EXPECT_EQ(sinkTypes(fresh), "Button_Click1234@-7.Button_Click;Button_Click1234@56.Button_Click");
    EXPECT_EQ(sinkAssemblies(), assemblies + 1) << "the assembly is made on the first registration only";
    call(first, "RaiseClick");
    call(second, "RaiseClick");
    // The first raise gives {56, 1}. The second object has two handlers: the reused sink still
    // reports event type 1, although 2 was passed at its registration, and the new one reports
    // {-7, 3}.
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int32_t>>{{56, 1}, {56, 1}, {-7, 3}}));
    // Both sinks name their handler method alike, so the list cannot tell them apart.
    EXPECT_EQ(call(second, "Handlers", {std::string("Click")}).asString(), "Button_Click,Button_Click");
    seen.clear();

    // Removing what was never registered does nothing; removing the rest empties the lists.
    click(fresh, false, first, 1, 999, 56);
    click(fresh, false, first, 1, 1234, 56);
    // Event type 2 is not the one the sink holds, yet the handler is removed: the sink is found by
    // its name.
    click(fresh, false, second, 2, 1234, 56);
    click(fresh, false, second, 3, 1234, -7);
    EXPECT_EQ(call(first, "Handlers", {std::string("Click")}).asString(), "");
    EXPECT_EQ(call(second, "Handlers", {std::string("Click")}).asString(), "");
}

TEST_F(EventTest, UnsubscribingRestoresTheEventsPreviousHandlers) {
    Id button = make();
    // A handler from outside the bridge, which must survive both the registration and the removal.
    call(button, "AddLocalClick");
    EXPECT_EQ(call(button, "Handlers", {std::string("Click")}).asString(), "Local");
    {
        // The inner block ends the subscription: leaving it destroys sub, and that takes the
        // handler off again.
        auto sub = subscribe(button, "Click", [](gxhost::EventDelivery&) { return 0; });
        EXPECT_EQ(call(button, "Handlers", {std::string("Click")}).asString(), "Local,Button_Click");
    }
    EXPECT_EQ(call(button, "Handlers", {std::string("Click")}).asString(), "Local");
}

TEST_F(EventTest, FailuresOfRegistrationCarryTheirCodes) {
    Id button = make();
    // onObject false passes identifier 0 as the target. A null message means that only the code is
    // checked.
    struct Case {
        const char* name;
        gxhost::Text typeName;
        bool onObject;
        gxhost::Text event;
        int32_t code;
        const char* message;
    };
    // In the last row both names are absent: the message shows "?" for the type and nothing after
    // the dot for the event.
    const Case cases[] = {
        {"no such type", "Fixtures.NoSuch", false, "Click", 1055, nullptr},
        {"no such event", "Fixtures.Button", true, "Nope", 1325, nullptr},
        {"an instance event without its object", "Fixtures.Button", false, "Click", 1172,
         "Error registering event Fixtures.Button.Click"},
        {"no event name", std::nullopt, true, std::nullopt, 1172, "Error registering event ?."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An unknown type or event fails with the same code in both directions, since removal
        // looks them up too.
        for (bool isRegister : {true, false}) {
            if (c.code == 1172 && !isRegister)
                continue;  // removal finds no sink type first and does nothing
            gxhost::Error e = test::errorOf([&] {
                // No registration with reference 77 and cookie 1 exists, so a removal that got
                // past the lookups would find nothing to take off.
                agent().registerEvent(isRegister, "Events", std::nullopt, c.typeName, c.onObject ? button : 0, 0, 0,
                                      c.event, 77, 1, 0);
            });
            EXPECT_EQ(e.code(), c.code);
            if (c.message) {
                EXPECT_EQ(runtime().errorMessage(e.error()), c.message);
                EXPECT_FALSE(runtime().carriers(e.error()).empty()) << "the cause travels with it";
            }
        }
    }
}

TEST_F(EventTest, IsVoidAndIsNotVoid) {
    const gxhost::Object none;
    const gxhost::Object voidType = fixture("TypeOf", {std::string("System.Void")});
    const gxhost::Object intType = fixture("TypeOf", {std::string("System.Int32")});
    // Calls the named static predicate with a single Type argument, which may be null.
    auto ask = [](const char* method, const gxhost::Object& t) {
        return runtime().callStatic("Korrand.Gorix", "Korrand.Gorix.CallbackHandler", method, {t}).asBool();
    };
    // A null type counts as void, so for all three inputs the two predicates give opposite
    // answers.
    EXPECT_TRUE(ask("IsVoid", none));
    EXPECT_TRUE(ask("IsVoid", voidType));
    EXPECT_FALSE(ask("IsVoid", intType));
    EXPECT_FALSE(ask("IsNotVoid", none));
    EXPECT_FALSE(ask("IsNotVoid", voidType));
    EXPECT_TRUE(ask("IsNotVoid", intType));
}

}  // namespace
