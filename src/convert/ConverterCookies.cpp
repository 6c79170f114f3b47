// ConverterCookies: the converter's cookie fields, and the release of the cookies it kept.
#include "convert/ConverterCookies.h"
#include <mono/metadata/class.h>
#include <stdexcept>
#include <vector>
#include "broker/ObjectId.h"
#include "clr/Box.h"
#include "clr/Bound.h"
#include "clr/FastCall.h"
#include "clr/FieldSlot.h"
#include "clr/Method.h"
#include "convert/GXConvert.h"
#include "host/HostRuntime.h"

namespace convert {

namespace {
/// The converter's cookie fields and its List<IntPtr>, read and written in place: every event
/// delivery keeps and releases cookies, and the runtime's field and invoke calls each cost a
/// thread-state transition. The list's own Add grows it when it is full.
struct Cookies {
    MonoClass* listClass = mono_class_from_mono_type(
        mono_field_get_type(mono_class_get_field_from_name(GXConvert::managedClass(), "m_cookieList")));
    clr::FieldSlot domId{GXConvert::managedClass(), "m_domId"};
    clr::FieldSlot gxFreesCookies{GXConvert::managedClass(), "m_gxFreesCookies"};
    clr::FieldSlot cookieList{GXConvert::managedClass(), "m_cookieList"};
    clr::FieldSlot items{listClass, "_items"};
    clr::FieldSlot size{listClass, "_size"};
    clr::FieldSlot version{listClass, "_version"};
    clr::FastCall add{clr::Method(listClass, "Add(intptr)").get()};
};
const clr::Bound<Cookies> g_cookies([] { return Cookies{}; });

MonoObject* listOf(MonoObject* converter) {
    MonoObject* list = g_cookies->cookieList.object(converter);
    if (!list)
        throw std::logic_error("a converter without its cookie list");
    return list;
}
}  // namespace

ConverterCookies::ConverterCookies(MonoObject* converter) : m_converter(converter) {
    if (!converter)
        throw std::logic_error("a conversion without its converter");
}

int32_t ConverterCookies::domainId() const {
    return static_cast<int32_t>(g_cookies->domId.read<broker::ObjectId>(m_converter).m_ref);
}

bool ConverterCookies::hostFrees() const {
    return g_cookies->gxFreesCookies.read<MonoBoolean>(m_converter) != 0;
}

void ConverterCookies::keep(gorix::MagicCookie_t cookie) const {
    MonoObject* list = listOf(m_converter);
    const Cookies& c = g_cookies;
    // IntPtr of the cookie's 32-bit value, as the 32-bit host would hold it.
    const auto value = static_cast<intptr_t>(cookie);
    auto* items = reinterpret_cast<MonoArray*>(c.items.object(list));
    const int32_t size = c.size.read<int32_t>(list);
    if (items && static_cast<size_t>(size) < clr::length(items)) {
        *clr::at<intptr_t>(items, size) = value;
        c.size.write<int32_t>(list, size + 1);
        c.version.write<int32_t>(list, c.version.read<int32_t>(list) + 1);
        return;
    }
    c.add.callVoid(list, value);
}

void ConverterCookies::releaseAll() const {
    MonoObject* list = listOf(m_converter);
    const Cookies& c = g_cookies;
    auto* items = reinterpret_cast<MonoArray*>(c.items.object(list));
    const auto size = static_cast<size_t>(c.size.read<int32_t>(list));
    // The list is emptied first (as Clear does for values), then the cookies go, first made first.
    std::vector<gorix::MagicCookie_t> kept;
    kept.reserve(size);
    for (size_t i = 0; i < size && i < clr::length(items); ++i)
        kept.push_back(static_cast<gorix::MagicCookie_t>(*clr::at<intptr_t>(items, i)));
    c.size.write<int32_t>(list, 0);
    c.version.write<int32_t>(list, c.version.read<int32_t>(list) + 1);
    for (gorix::MagicCookie_t cookie : kept)
        host::call<host::DNReleaseCookie>(cookie);
}

int32_t ConverterCookies::count() const {
    return g_cookies->size.read<int32_t>(listOf(m_converter));
}

void convertReleaseCookies(MonoObject* self) {
    ConverterCookies(self).releaseAll();
}

}  // namespace convert
