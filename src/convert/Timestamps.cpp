// Timestamps: the platform's FILETIME conversions on either side of TimeConversion.
#include "convert/Timestamps.h"
#include "clr/Box.h"
#include "clr/Bound.h"
#include "clr/Method.h"
#include "convert/HostData.h"
#include "convert/TimeConversion.h"

namespace convert {

namespace {
const clr::Bound<MonoClass*> g_dateTimeClass{[] { return clr::corlibClass("System", "DateTime"); }};
const clr::Bound<clr::Method> g_fromFileTime{[] { return clr::Method(g_dateTimeClass, "FromFileTime(long)"); }};
// FromFileTime is static, but this is an instance method and needs a DateTime as its target.
const clr::Bound<clr::Method> g_toFileTime{[] { return clr::Method(g_dateTimeClass, "ToFileTime()"); }};
const clr::Bound<clr::Method> g_convertToDateTime{[] {
    return clr::Method(clr::corlibClass("System", "Convert"), "ToDateTime(object)");
}};
}  // namespace

MonoObject* Timestamps::fromGXTimeType(const void* pTimeData) {
    // A timestamp of 0 gives kEpochOffset, the count for 1904-01-01 UTC, which FromFileTime then
    // turns into local time.
    int64_t count = TimeConversion::toFILETIME(loadUnaligned<gorix::ATime128>(pTimeData)).count();
    void* args[] = {&count};
    return g_fromFileTime->invoke(nullptr, args);
}

void Timestamps::toGXTimeType(MonoObject* pData, void* ppTimeData) {
    void* args[] = {pData};
    MonoObject* dateTime = g_convertToDateTime->invoke(nullptr, args);
    const int64_t count = clr::unbox<int64_t>(g_toFileTime->invoke(clr::unboxed(dateTime)));
    gorix::ATime128 time{};
    storeUnaligned(ppTimeData, TimeConversion::toATime128(time, FileTime::of(count)));
}

}  // namespace convert
