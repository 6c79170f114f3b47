// Events delivered to host callables: records, values, write-back, results, static and interface events.
#include <thread>
#include "events/EventTest.h"

namespace {

using test::EventTest;
using test::runtime;
using gxhost::EventDelivery;

TEST_F(EventTest, RecordsCarryTheRegistrationsConstantsAndOneEntryPerValue) {
    gxhost::Id button = make();
    std::vector<std::string> seen;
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
        EXPECT_EQ(r.numParams, 4);
        EXPECT_EQ(r.paramList[4], nullptr) << "the closing entry";
        for (size_t i = 0; i < d.argumentCount(); ++i)
            seen.push_back(describe(d, d.argument(i)));
        return 0;
    }, options);
    call(button, "RaiseChanged", {5, std::string("five"), fixture("At", {1, 2}), 3, 4});
    EXPECT_EQ(seen, (std::vector<std::string>{"System.Int32:5", "System.String:five", "Fixtures.Point:1,2",
                                              "Fixtures.Point:3,4"}));
}

}  // namespace
