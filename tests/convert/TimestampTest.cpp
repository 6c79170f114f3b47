// Host timestamps through the agent: instants as local date-times (checked against the platform's own
// UTC-to-local conversion), date-times and texts back to host timestamps, the range limits, and the
// measure descriptor's failures. The suite runs in a time zone with a half-hour offset.
#include <cstring>
#include "convert/ConversionTest.h"

namespace {

using test::Conversion;
using gxrt::Types;

using Timestamp = Conversion;

// The platform does the conversion itself, so the expected text follows the zone the suite runs in
// and no offset is written here. The prefix gives it the type-and-colon form that read returns.
std::string localFromUtc(const std::string& isoUtc) {
    return "System.DateTime:" +
           test::runtime().callStatic("Conversion", "Fixtures.Conversion", "LocalFromUtc", {isoUtc}).asString();
}

TEST_F(Timestamp, HostInstantsReadAsLocalDateTimes) {
    struct Case {
        uint64_t fraction;
        int64_t seconds;
        std::string utc;
    };
    // The fraction counts 2^-64 seconds, so 1 << 63 is half a second, and it runs forwards even
    // before 1904. In the fourth row -1 second plus a fraction just short of a whole second is 10
    // ns before the epoch; digits below 100 ns are cut off, so it reads as .9999999 and does not
    // round up into 1904.
    const Case cases[] = {
        {0, 0, "1904-01-01T00:00:00.0000000Z"},
        {uint64_t{1} << 63, 1, "1904-01-01T00:00:01.5000000Z"},
        {0, -1, "1903-12-31T23:59:59.0000000Z"},
        {static_cast<uint64_t>(-184467440737), -1, "1903-12-31T23:59:59.9999999Z"},
        {0, 3029529600, "2000-01-01T00:00:00.0000000Z"},
        {0, -9561628800, "1601-01-01T00:00:00.0000000Z"},
    };
    gxrt::TypeRef td = Types::Timestamp();
    for (const Case& c : cases) {
        gorix::ATime128 time{c.fraction, c.seconds};
        EXPECT_EQ(read(&time, td), localFromUtc(c.utc)) << c.utc;
    }
    // Before 1601 the platform has no date-time for it.
    gorix::ATime128 early{0, -9561628801};
    // One second earlier than the last row above, which still converts, so the two together fix
    // the limit to the second.
    EXPECT_EQ(failure([&] { read(&early, td); }), "System.ArgumentOutOfRangeException");
}

TEST_F(Timestamp, DateTimesAndTextsWriteHostInstants) {
    struct Case {
        std::string type, text;
        uint64_t fraction;
        int64_t seconds;
    };
    // The first two rows name one instant: 05:30 at +05:30 is midnight UTC, and both give
    // 3029529600 seconds, which is 35064 days of 86400. The last row reaches the same instant from
    // a text.
    const Case cases[] = {
        {"System.DateTime", "2000-01-01T00:00:00.0000000Z", 0, 3029529600},
        {"System.DateTime", "2000-01-01T05:30:00.0000000+05:30", 0, 3029529600},  // local kind
        {"System.DateTime", "2000-01-01T00:00:00.5000000Z", uint64_t{1} << 63, 3029529600},
        {"System.DateTime", "1904-01-01T00:00:00.0000000Z", 0, 0},
        {"System.DateTime", "1903-12-31T23:59:59.0000000Z", 0, -1},
        {"System.String", "2000-01-01T00:00:00Z", 0, 3029529600},
    };
    gxrt::TypeRef td = Types::Timestamp();
    for (const Case& c : cases) {
        // Starts away from zero; otherwise the 1904 row, whose right answer is 0 and 0, would pass
        // even if nothing were written.
        gorix::ATime128 time{1, 1};
        write(value(c.type, c.text), &time, td);
        EXPECT_EQ(time.seconds, c.seconds) << c.text;
        EXPECT_EQ(time.fraction, c.fraction) << c.text;
    }
}

TEST_F(Timestamp, WhatCannotBeWrittenLeavesTheResetTimestamp) {
    gxrt::TypeRef td = Types::Timestamp();
    struct Case {
        std::string type, text, failure;
    };
    const Case cases[] = {
        {"System.DateTime", "1600-12-31T23:59:59.0000000Z", "System.ArgumentOutOfRangeException"},
        {"System.Int32", "5", "System.InvalidCastException"},
        {"System.String", "not a date", "System.FormatException"},
    };
    for (const Case& c : cases) {
        // Nonzero at the start, so the zeros expected below show that a refused write clears both
        // fields and does not leave the old instant.
        gorix::ATime128 time{7, 7};
        EXPECT_EQ(failure([&] { write(value(c.type, c.text), &time, td); }), c.failure) << c.text;
        EXPECT_EQ(time.seconds, 0) << c.text;
        EXPECT_EQ(time.fraction, 0u) << c.text;
    }
}

TEST_F(Timestamp, ReadThenWrittenBackIsTheSameInstant) {
    gxrt::TypeRef td = Types::Timestamp();
    // A quarter of a second is exactly 2500000 steps of 100 ns, so the date-time holds it without
    // loss and the fractions can be compared exactly. The seconds do not fit a signed 32-bit
    // integer, so narrowing them would show.
    gorix::ATime128 time{uint64_t{1} << 62, 3700000000};
    gxhost::Id id = agent().convertToDNType(&time, td.get());
    gorix::ATime128 back{};
    agent().convertToGXType(id, &back, td.get(), true);
    EXPECT_EQ(back.seconds, time.seconds);
    EXPECT_EQ(back.fraction, time.fraction);
}

TEST_F(Timestamp, MeasureDescriptorFailuresRaiseAndReleaseEverything) {
    gxrt::TypeRef stamp = Types::Timestamp();
    gxrt::TypeRef cluster = Types::Cluster({Types::I32()});
    gxrt::TypeRef measure = Types::Measure(cluster);
    gorix::ATime128 time{};
    struct Case {
        gxrt::FaultPoint point;
        gxrt::TypeArg td;
    };
    const Case cases[] = {
        {gxrt::FaultPoint::QueryInterface, stamp},
        {gxrt::FaultPoint::GetMeasureKind, stamp},
        {gxrt::FaultPoint::GetUnderlyingType, measure},
    };
    for (const Case& c : cases) {
        for (bool reading : {true, false}) {
            gxrt::ScopedFault fault(c.point);
            const std::string got = failure([&] {
                if (reading)
                    read(&time, c.td);
                else
                    write(value("System.Int32", "1"), &time, c.td);
            });
            // An Int32 written to a timestamp fails by itself with InvalidCastException, so this
            // type shows that the failing descriptor call came first.
            EXPECT_EQ(got, "System.Runtime.InteropServices.COMException") << gxrt::Faults::NameOf(c.point);
            EXPECT_TRUE(fault.fired()) << gxrt::Faults::NameOf(c.point);
        }
    }
    // A descriptor that says measure data but has no measure interface.
    gxrt::TypeRef impostor = Types::Plain(gorix::kMeasureData, sizeof time);
    // An interface that is really absent surfaces as a failed cast, unlike the injected
    // QueryInterface failure above, which surfaces as a COMException.
    EXPECT_EQ(failure([&] { read(&time, impostor); }), "System.InvalidCastException");
}

}  // namespace
