// ConverterCookies: the converter's cookie fields, and the release of the cookies it kept.
#include "convert/ConverterCookies.h"
#include <mono/metadata/class.h>
#include <stdexcept>
#include "broker/ObjectId.h"
#include "clr/Bound.h"
#include "clr/Box.h"
#include "clr/Method.h"
#include "convert/GXConvert.h"
#include "host/HostRuntime.h"

namespace convert {

namespace {
struct Fields {
    clr::Field domId{GXConvert::managedClass(), "m_domId"};
    clr::Field gxFreesCookies{GXConvert::managedClass(), "m_gxFreesCookies"};
    clr::Field cookieList{GXConvert::managedClass(), "m_cookieList"};
};

const clr::Bound<Fields> g_converterCookieFields{[] { return Fields(); }};

const Fields& fields() {
    return g_converterCookieFields;
}

/// The List<IntPtr> methods, found on the class the converter's cookie list field declares.
struct ListMethods {
    explicit ListMethods(MonoClass* list)
        : add(list, "Add(intptr)"), toArray(list, "ToArray()"), clear(list, "Clear()"), count(list, "get_Count()") {}
    clr::Method add, toArray, clear, count;
};

MonoObject* listOf(MonoObject* converter) {
    MonoObject* list = fields().cookieList.object(converter);
    if (!list)
        throw std::logic_error("a converter without its cookie list");
    return list;
}

const clr::Bound<ListMethods> g_cookieListMethods{[] {
    MonoClassField* field = mono_class_get_field_from_name(GXConvert::managedClass(), "m_cookieList");
    if (!field)
        throw std::logic_error("field not found: Korrand.Gorix.GXConvert::m_cookieList");
    return ListMethods(mono_class_from_mono_type(mono_field_get_type(field)));
}};

const ListMethods& methods() {
    return g_cookieListMethods;
}
}  // namespace

ConverterCookies::ConverterCookies(MonoObject* converter) : m_converter(converter) {
    if (!converter)
        throw std::logic_error("a conversion without its converter");
}

int32_t ConverterCookies::domainId() const {
    broker::ObjectId domId;
    fields().domId.read(m_converter, &domId);
    return static_cast<int32_t>(domId.m_ref);
}

bool ConverterCookies::hostFrees() const {
    MonoBoolean value = false;
    fields().gxFreesCookies.read(m_converter, &value);
    return value != 0;
}

void ConverterCookies::keep(gorix::MagicCookie_t cookie) const {
    MonoObject* list = listOf(m_converter);
    // IntPtr of the cookie's 32-bit value, as the 32-bit host would hold it.
    intptr_t value = static_cast<intptr_t>(cookie);
    void* args[] = {&value};
    methods().add.invoke(list, args);
}

void ConverterCookies::releaseAll() const {
    MonoObject* list = listOf(m_converter);
    const ListMethods& m = methods();
    auto* kept = reinterpret_cast<MonoArray*>(m.toArray.invoke(list));
    m.clear.invoke(list);
    for (size_t i = 0; i < clr::length(kept); ++i)
        host::call<host::DNReleaseCookie>(static_cast<gorix::MagicCookie_t>(*clr::at<intptr_t>(kept, i)));
}

int32_t ConverterCookies::count() const {
    MonoObject* list = listOf(m_converter);
    return clr::unbox<int32_t>(methods().count.invoke(list));
}

void convertReleaseCookies(MonoObject* self) {
    ConverterCookies(self).releaseAll();
}

}  // namespace convert
