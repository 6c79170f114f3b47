// Timestamps: the platform's FILETIME conversions on either side of TimeConversion.
#include "convert/Timestamps.h"
#include "clr/Box.h"
#include "clr/Method.h"
#include "convert/HostData.h"
#include "convert/TimeConversion.h"

namespace convert {

namespace {
MonoClass* dateTimeClass() {
    static MonoClass* const klass = clr::corlibClass("System", "DateTime");
    return klass;
}
}  // namespace

MonoObject* Timestamps::fromGXTimeType(const void* pTimeData) {
    static const clr::Method fromFileTime(dateTimeClass(), "FromFileTime(long)");
    int64_t count = TimeConversion::toFILETIME(loadUnaligned<gorix::ATime128>(pTimeData)).count();
    void* args[] = {&count};
    return fromFileTime.invoke(nullptr, args);
}

void Timestamps::toGXTimeType(MonoObject* pData, void* ppTimeData) {
    static const clr::Method toDateTime(clr::corlibClass("System", "Convert"), "ToDateTime(object)");
    static const clr::Method toFileTime(dateTimeClass(), "ToFileTime()");
    void* args[] = {pData};
    MonoObject* dateTime = toDateTime.invoke(nullptr, args);
    const int64_t count = clr::unbox<int64_t>(toFileTime.invoke(mono_object_unbox(dateTime)));
    gorix::ATime128 time{};
    storeUnaligned(ppTimeData, TimeConversion::toATime128(time, FileTime::of(count)));
}

}  // namespace convert
