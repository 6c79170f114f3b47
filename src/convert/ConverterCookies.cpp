// ConverterCookies: the converter's cookie fields, and the release of the cookies it kept.
#include "convert/ConverterCookies.h"
#include <mono/metadata/class.h>
#include <mono/metadata/appdomain.h>
#include <algorithm>
#include <iterator>
#include <atomic>
#include <stdexcept>
#include <vector>
#include "ids/DomainLifecycle.h"
#include "ids/ObjectId.h"
#include "clr/Box.h"
#include "clr/Bound.h"
#include "clr/FastCall.h"
#include "clr/FieldSlot.h"
#include "clr/Method.h"
#include "convert/GXConvert.h"
#include "native/HostRuntime.h"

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
    MonoClass* itemsClass = mono_array_class_get(mono_get_intptr_class(), 1);
};
const clr::Bound<Cookies> g_cookies([] { return Cookies{}; });

/// Room a new list has; an event with more values grows it through Add.
constexpr uintptr_t kInitialRoom = 4;

/// The list's and its array's vtables in the current domain, as each thread last used them.
struct Vtables {
    MonoVTable* list = nullptr;
    MonoVTable* items = nullptr;
};

const Vtables& vtables() {
    thread_local ids::DomainMemo<Vtables> seen;
    return seen.get([](MonoDomain* domain) {
        MonoVTable* list = mono_class_vtable(domain, g_cookies->listClass);
        MonoVTable* items = mono_class_vtable(domain, g_cookies->itemsClass);
        if (!list || !items)
            throw std::logic_error("the cookie list's classes have no vtable in this domain");
        return Vtables{list, items};
    });
}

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
    return static_cast<int32_t>(g_cookies->domId.read<ids::ObjectId>(m_converter).m_ref);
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
    for (gorix::MagicCookie_t cookie : takeAll())
        native::call<native::DNReleaseCookie>(cookie);
}

ConverterCookies::Taken ConverterCookies::takeAll() const {
    MonoObject* list = listOf(m_converter);
    const Cookies& c = g_cookies;
    auto* items = reinterpret_cast<MonoArray*>(c.items.object(list));
    const size_t count = std::min(static_cast<size_t>(c.size.read<int32_t>(list)), clr::length(items));
    Taken taken;
    if (count > std::size(taken.m_few))
        taken.m_many.resize(count);
    gorix::MagicCookie_t* out = taken.m_many.empty() ? taken.m_few : taken.m_many.data();
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<gorix::MagicCookie_t>(*clr::at<intptr_t>(items, i));
    taken.m_count = count;
    // Emptied as Clear empties a list of values.
    c.size.write<int32_t>(list, 0);
    c.version.write<int32_t>(list, c.version.read<int32_t>(list) + 1);
    return taken;
}

int32_t ConverterCookies::count() const {
    return g_cookies->size.read<int32_t>(listOf(m_converter));
}

MonoObject* ConverterCookies::newList() {
    const Vtables& v = vtables();
    MonoObject* list = mono_object_new_specific(v.list);
    // What List<IntPtr>(capacity) does: an array of that many, nothing in it yet.
    g_cookies->items.writeObject(list, reinterpret_cast<MonoObject*>(mono_array_new_specific(v.items, kInitialRoom)));
    return list;
}

void convertReleaseCookies(MonoObject* self) {
    ConverterCookies(self).releaseAll();
}

}  // namespace convert
