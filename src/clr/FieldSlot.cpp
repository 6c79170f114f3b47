// FieldSlot: the field's offset, from the runtime once.
#include "clr/FieldSlot.h"
#include <stdexcept>
#include <string>

namespace clr {

FieldSlot::FieldSlot(MonoClass* klass, const char* name) {
    MonoClassField* field = mono_class_get_field_from_name(klass, name);
    if (!field || (mono_field_get_flags(field) & 0x10 /* FieldAttributes.Static */))
        throw std::logic_error(std::string("instance field not found: ") + mono_class_get_name(klass) + "::" + name);
    m_offset = mono_field_get_offset(field);
}

}  // namespace clr
