// CallbackInfo: the callback array, and the check that the managed struct has the layout read here.
#include "events/CallbackInfo.h"
#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <cstddef>
#include <stdexcept>
#include "clr/Box.h"
#include "clr/Bound.h"
#include "clr/Method.h"

namespace events {

namespace {
/// The class, after checking each field's offset (the runtime's offsets count the object header).
MonoClass* checkedClass() {
    MonoClass* klass = clr::bridgeClass("CallbackInfo");
    struct Expected {
        const char* name;
        size_t offset;
    };
    const Expected fields[] = {{"ViReference", offsetof(CallbackInfo, ViReference)},
                               {"UserParameter", offsetof(CallbackInfo, UserParameter)},
                               {"Type", offsetof(CallbackInfo, Type)},
                               {"Cookie", offsetof(CallbackInfo, Cookie)},
                               {"Flags", offsetof(CallbackInfo, Flags)}};
    for (const Expected& e : fields) {
        MonoClassField* field = mono_class_get_field_from_name(klass, e.name);
        if (!field || mono_field_get_offset(field) - sizeof(MonoObject) != e.offset)
            throw std::logic_error(std::string("CallbackInfo.") + e.name + " is not where the engine reads it");
    }
    if (static_cast<size_t>(mono_class_value_size(klass, nullptr)) != sizeof(CallbackInfo))
        throw std::logic_error("CallbackInfo has another size than the engine's");
    return klass;
}

// Checked when the internal calls are registered: a façade that disagrees stops the start.
const clr::Bound<MonoClass*> g_checked(checkedClass);
}  // namespace

std::array<int32_t, 5> CallbackInfo::asArray() const noexcept {
    auto cut = [](intptr_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uintptr_t>(v))); };
    return {cut(ViReference), Type, cut(Cookie), cut(UserParameter), Flags};
}

void callbackInfoAsArray(intptr_t viReference, intptr_t userParameter, int32_t type, intptr_t cookie, int32_t flags,
                         MonoArray** array) {
    const CallbackInfo info{viReference, userParameter, type, cookie, flags};
    const std::array<int32_t, 5> values = info.asArray();
    MonoArray* result = mono_array_new(mono_domain_get(), mono_get_int32_class(), values.size());
    for (size_t i = 0; i < values.size(); ++i)
        *clr::at<int32_t>(result, i) = values[i];
    clr::store(array, result);
}

}  // namespace events
