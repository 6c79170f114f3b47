// Host timestamps (ATime128 in place) to managed date-times and back.
#pragma once
#include <mono/metadata/object.h>

namespace convert {

/// ATime128 data to System.DateTime and back, through FILETIME counts and the platform's own
/// FILETIME conversions: the host's UTC instant becomes the machine's local time, and a date-time
/// is taken as local time. The platform's failures (before 1601 UTC, beyond DateTime's range, a value
/// that is no date-time) pass to the caller.
class Timestamps {
public:
    /// The timestamp at pTimeData as a boxed local DateTime (DateTime.FromFileTime).
    static MonoObject* fromGXTimeType(const void* pTimeData);
    /// Convert.ToDateTime of the value, then DateTime.ToFileTime, stored as an ATime128 at ppTimeData.
    static void toGXTimeType(MonoObject* pData, void* ppTimeData);
};

}  // namespace convert
