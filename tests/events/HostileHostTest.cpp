// A host that misbehaves during delivery: failing statuses, data the read-back cannot convert, failing
// host functions. The raiser never sees a failure and nothing is left behind.
#include "convert/HostileDescriptor.h"
#include "events/EventTest.h"

namespace {

using gxhost::EventDelivery;
using gxhost::Id;
using test::EventTest;
using test::runtime;

TEST_F(EventTest, AFailingOrThrowingCallableLeavesTheRaiserAlone) {
    Id button = make();
    gxhost::EventOptions options;
    options.writeBack = true;
    for (int32_t status : {1, -1, static_cast<int32_t>(0x80004005u)}) {
        auto sub = subscribe(button, "Adjust", [&](EventDelivery& d) {
            writeBack(d, d.argument(0), fixture("Int", {9}));
            return status;
        }, options);
        EXPECT_EQ(call(button, "RaiseAdjust", {3}).asInt32(), 3) << status;
    }
    auto throwing = subscribe(button, "Adjust", [&](EventDelivery&) -> int32_t { throw std::runtime_error("host"); },
                              options);
    EXPECT_EQ(call(button, "RaiseAdjust", {3}).asInt32(), 3);
}

TEST_F(EventTest, DataTheReadBackCannotConvertLeaveTheArgumentAsItWas) {
    Id button = make();
    gxhost::EventOptions options;
    options.writeBack = true;
    // A cookie the host runtime never made, 0, and a cookie naming an identifier that is not live.
    gorix::MagicCookie_t stale = 0;
    ASSERT_EQ(gxrt::DNAllocCookieForObject(agent().domainId(), 0x7FFF0001, 1, &stale), 0);
    for (gorix::MagicCookie_t datum : {0xDEADBEEFu, 0u, stale}) {
        auto sub = subscribe(button, "Adjust", [&](EventDelivery& d) {
            gxrt::Events::SetDatum(d.argument(0), datum);
            return 0;
        }, options);
        EXPECT_EQ(call(button, "RaiseAdjust", {3}).asInt32(), 3) << std::hex << datum;
    }
    // A descriptor taken away from the record is not read back.
    auto sub = subscribe(button, "Adjust", [&](EventDelivery& d) {
        writeBack(d, d.argument(0), fixture("Int", {9}));
        d.argument(0).typeDesc->lpVtbl->Release(d.argument(0).typeDesc);
        d.argument(0).typeDesc = nullptr;
        return 0;
    }, options);
    EXPECT_EQ(call(button, "RaiseAdjust", {3}).asInt32(), 3);
    gxrt::Cookies::SetReleaseHook({});  // the stale identifier is nobody's to free
    EXPECT_TRUE(gxrt::Cookies::Release(stale));
}

TEST_F(EventTest, AReadBackThroughADescriptorThatDoesNotFitItsDatumIsRefused) {
    Id button = make();
    gxhost::EventOptions options;
    options.writeBack = true;
    // Smaller than its kind, larger than the record's 4-byte datum, and a cluster larger than it.
    const gxrt::TypeRef descriptors[] = {gxrt::Types::Plain(gorix::kI32, 1), gxrt::Types::I64(),
                                         gxrt::Types::Cluster({gxrt::Types::I32(), gxrt::Types::I32()})};
    for (const gxrt::TypeRef& td : descriptors) {
        auto sub = subscribe(button, "Adjust", [&](EventDelivery& d) {
            gorix::GXEParamInfo& record = d.argument(0);
            record.typeDesc->lpVtbl->Release(record.typeDesc);
            record.typeDesc = gxrt::TypeRef::Borrow(td.get()).release();
            gxrt::Events::SetDatum(record, 0x01020309);
            return 0;
        }, options);
        EXPECT_EQ(call(button, "RaiseAdjust", {3}).asInt32(), 3) << td.kind();
    }
}

TEST_F(EventTest, AnEventDescriptorWhoseDatumIsNotTheRecordsFourBytesDeliversNothing) {
    // Reference number descriptors of 2 and of 8 bytes: smaller than a cookie, larger than the datum.
    for (int32_t size : {2, 8}) {
        SCOPED_TRACE(size);
        gxrt::TypeRef refnum = gxrt::Types::Refnum();
        test::HostileDescriptor td(refnum);
        td.dataSize = size;
        gxrt::Events::SetDescriptorHook([&] {
            td.get()->lpVtbl->AddRef(td.get());
            return td.get();
        });
        {
            // A domain of its own, whose first delivery asks the host for the event descriptor.
            auto domain = runtime().createDomain("events-descriptor-size");
            const gxhost::Agent& remote = domain->agent();
            std::vector<Id> none;
            const Id button = remote.createInstance("Events", std::nullopt, "Fixtures.Button", {}, none);
            int calls = 0;
            {
                auto sub = remote.subscribe("Events", std::nullopt, "Fixtures.Button", button, "Adjust",
                                            [&](EventDelivery&) { return ++calls, 0; }, {});
                gxrt::TypeRef i32 = gxrt::Types::I32();
                int32_t three = 3;
                std::vector<Id> ids = {0, remote.convertToDNType(&three, i32.get())};
                remote.invokeMethod(0, std::nullopt, std::nullopt, std::nullopt, button, "RaiseAdjust",
                                    {std::nullopt, "System.Int32"}, {}, ids);
                remote.freeInstance(ids[0]);
                remote.freeInstance(ids[1]);
            }
            EXPECT_EQ(calls, 0) << "nothing reached the host";
            remote.freeInstance(button);
        }
        gxrt::Events::SetDescriptorHook({});
        EXPECT_EQ(td.refs(), 1) << "every reference on the descriptor given back";
    }
}

TEST_F(EventTest, FailingHostFunctionsEndTheDeliveryQuietly) {
    Id button = make();
    gxhost::EventOptions options;
    options.writeBack = true;
    int calls = 0;
    auto sub = subscribe(button, "Changed", [&](EventDelivery&) { return ++calls, 0; }, options);
    struct Case {
        const char* point;
        int nth;
        bool reachesHost;
    };
    const Case cases[] = {
        {"DNAllocCookieForObject", 2, false},     // the second argument's cookie: the first is released
        {"ResetData", 3, false},                  // a descriptor slot failing while the records fill
        {"EventCallbackVICall", 1, false},        // the host function itself refuses
        {"DNGetClassInstanceFromCookie", 2, true},  // read-back of the second argument
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        calls = 0;
        gxrt::ScopedFault fault(c.point, c.nth);
        call(button, "RaiseChanged", {5, std::string("five"), fixture("At", {1, 2}), 3, 4});
        EXPECT_TRUE(fault.fired());
        EXPECT_EQ(calls, c.reachesHost ? 1 : 0);
    }
    calls = 0;
    call(button, "RaiseChanged", {5, std::string("five"), fixture("At", {1, 2}), 3, 4});
    EXPECT_EQ(calls, 1) << "the next delivery is whole again";
}

TEST_F(EventTest, EveryDeliveryAsksForTheEventDescriptorAndReleasesItAtItsEnd) {
    // A domain of its own: its deliveries are its first, and nothing may stay with it after them.
    auto domain = runtime().createDomain("events-descriptor");
    const gxhost::Agent& remote = domain->agent();
    gxrt::TypeRef i32 = gxrt::Types::I32();
    std::vector<Id> none;
    const Id button = remote.createInstance("Events", std::nullopt, "Fixtures.Button", {}, none);
    using gxrt::FaultPoint;
    // What a delivery would call once it has the descriptor.
    const FaultPoint later[] = {FaultPoint::MilliSecs,   FaultPoint::EventCallbackVICall, FaultPoint::DNAllocCookieForObject,
                                FaultPoint::GetKind,     FaultPoint::QueryInterface,      FaultPoint::ResetData};
    auto callsOf = [&] {
        std::vector<uint64_t> calls;
        for (FaultPoint p : later)
            calls.push_back(gxrt::Faults::Calls(p));
        return calls;
    };
    const int64_t refs = gxrt::live().descriptorRefs;
    gxhost::EventOptions options;
    options.writeBack = true;
    int calls = 0;
    int64_t refsInside = 0;
    auto sub = remote.subscribe("Events", std::nullopt, "Fixtures.Button", button, "Adjust",
                                [&](EventDelivery& d) {
                                    ++calls;
                                    refsInside = gxrt::live().descriptorRefs;
                                    int32_t seven = 7;
                                    writeBack(d, d.argument(0), seven, remote, i32);
                                    return 0;
                                },
                                options);
    for (const bool refused : {false, true, false, false}) {
        SCOPED_TRACE(refused ? "refused" : "given");
        int32_t three = 3;
        std::vector<Id> ids = {0, remote.convertToDNType(&three, i32.get())};
        const int before = calls;
        const uint64_t asked = gxrt::Faults::Calls(FaultPoint::GetGXTypeDescriptorByKind);
        const std::vector<uint64_t> others = callsOf();
        std::optional<gxrt::ScopedFault> fault;
        if (refused)
            fault.emplace(FaultPoint::GetGXTypeDescriptorByKind);
        remote.invokeMethod(0, std::nullopt, std::nullopt, std::nullopt, button, "RaiseAdjust",
                            {std::nullopt, "System.Int32"}, {}, ids);
        EXPECT_EQ(gxrt::Faults::Calls(FaultPoint::GetGXTypeDescriptorByKind), asked + 1) << "asked once";
        const std::vector<uint64_t> made = callsOf();
        int32_t result = 0;
        remote.convertToGXType(ids[0], &result, i32.get(), true);
        remote.freeInstance(ids[1]);
        if (refused) {
            EXPECT_TRUE(fault->fired());
            EXPECT_EQ(result, 3);
            EXPECT_EQ(calls, before) << "a refused descriptor reaches no callable";
            EXPECT_EQ(made, others) << "nothing of the delivery was made";
        } else {
            EXPECT_EQ(result, 7);
            EXPECT_EQ(calls, before + 1);
            EXPECT_EQ(refsInside, refs + 2) << "the delivery's own reference and its one record's";
        }
        EXPECT_EQ(gxrt::live().descriptorRefs, refs) << "released at the delivery's end";
    }
    sub.unsubscribe();
    remote.freeInstance(button);
    for (gorix::MagicCookie_t c : takeWritten())
        EXPECT_TRUE(gxrt::Cookies::Release(c));
    domain.reset();
}

}  // namespace
