// EventCallbackVICall: dispatch by callback reference to a native callback that sees the record.
#include <string>
#include <thread>

#include "support/LiveGuard.h"

namespace {
/// One event record with two parameters whose datums are cookies.
struct EventRecord {
    gorix::GXEParamInfo params[2] = {};
    // The pointers lead into this same object, and info in turn points at list, so a copied record
    // would still describe the original's params. Build it in place and pass its address.
    gorix::GXEParamInfo* list[3] = {&params[0], &params[1], nullptr};
    gorix::GXEventCbkInfo info = {};
    EventRecord(int32_t ref) {
        info.viReference = ref;
        info.sourceKind = 2;
        info.numParams = 2;
        info.paramList = list;
        params[0].typeName = const_cast<char*>("System.Int32");
        params[1].typeName = const_cast<char*>("System.String");
        // In decimal these are 17 and 34, the numbers the callback prints.
        gxrt::Events::SetDatum(params[0], 0x11);
        gxrt::Events::SetDatum(params[1], 0x22);
    }
};
}  // namespace

class EventTest : public test::LiveGuard {};

TEST_F(EventTest, CallbackSeesTheRecordAndMayChangeDatums) {
    std::string seen;
    auto reg = gxrt::Events::On(5, [&](gorix::GXEventCbkInfo& info) {
        for (gorix::GXEParamInfo* p : gxrt::Events::Params(info))
            seen += std::string(p->typeName) + "=" + std::to_string(gxrt::Events::Datum(*p)) + ";";
        // Runs after the loop has read both datums, so seen keeps 17 while the caller's record
        // ends up with 99: the callback works on the record itself.
        gxrt::Events::SetDatum(*info.paramList[0], 99);
        return 0;
    });
    EventRecord rec(5);
    EXPECT_EQ(gxrt::EventCallbackVICall(&rec.info), 0);
    EXPECT_EQ(seen, "System.Int32=17;System.String=34;");
    EXPECT_EQ(gxrt::Events::Datum(rec.params[0]), 99u);
}

TEST_F(EventTest, StatusOfTheCallbackOrOfItsAbsence) {
    EventRecord rec(6);
    EXPECT_EQ(gxrt::EventCallbackVICall(&rec.info), gxrt::status::kNotFound);
    EXPECT_EQ(gxrt::EventCallbackVICall(nullptr), gxrt::status::kBadArgument);
    {
        auto reg = gxrt::Events::On(6, [](gorix::GXEventCbkInfo&) { return 3; });
        EXPECT_EQ(gxrt::EventCallbackVICall(&rec.info), 3);
        // A second callback for a reference already taken is refused, and the first stays in
        // force, as the 3 below shows.
        EXPECT_THROW(gxrt::Events::On(6, [](gorix::GXEventCbkInfo&) { return 0; }), std::invalid_argument);
        // Ownership goes to moved, so the emptied reg must not unregister anything; leaving the
        // scope does.
        auto moved = std::move(reg);
        EXPECT_EQ(gxrt::EventCallbackVICall(&rec.info), 3);
    }
    EXPECT_EQ(gxrt::EventCallbackVICall(&rec.info), gxrt::status::kNotFound) << "unregistered with its owner";
    // An int is not a std::exception, so the dispatcher has to catch everything to turn it into a
    // status.
    auto throwing = gxrt::Events::On(6, [](gorix::GXEventCbkInfo&) -> int32_t { throw 1; });
    EXPECT_EQ(gxrt::EventCallbackVICall(&rec.info), gxrt::status::kCallbackFailed);
}

TEST_F(EventTest, CallbacksRunOnTheCallingThread) {
    std::thread::id ran;
    auto reg = gxrt::Events::On(7, [&](gorix::GXEventCbkInfo&) {
        ran = std::this_thread::get_id();
        return 0;
    });
    std::thread::id raiser;
    std::thread t([&] {
        raiser = std::this_thread::get_id();
        EventRecord rec(7);
        gxrt::EventCallbackVICall(&rec.info);
    });
    // Joining first makes both ids readable here without a race.
    t.join();
    EXPECT_EQ(ran, raiser);
}
