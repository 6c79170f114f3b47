// Assembly texts: display name, cache origin, and the local path taken from the code base.
#include "catalogue/AssemblyFacts.h"
#include "clr/ManagedException.h"
#include "clr/Method.h"
#include "clr/Reflection.h"
#include "clr/Strings.h"

namespace catalogue {

namespace reflect = clr::reflect;

AssemblyTexts AssemblyFacts::read(MonoObject* assembly) {
    AssemblyTexts texts{clr::toUtf8(reflect::assemblyFullName(assembly)), reflect::inGlobalAssemblyCache(assembly), {}};
    if (texts.fromCache)
        return texts;
    // An assembly built in memory has no code base to ask for: its path is empty text, never a failure.
    try {
        if (MonoString* codeBase = reflect::codeBase(assembly)) {
            if (MonoString* path = reflect::localPathOfFileUri(codeBase))
                texts.path = clr::toUtf8(path);
        }
    } catch (const clr::ManagedException&) {
        texts.path.clear();
    }
    return texts;
}

const AssemblyTexts& AssemblyFacts::of(MonoObject* type) {
    MonoImage* image = mono_class_get_image(clr::classOfType(type));
    auto found = m_byImage.find(image);
    if (found != m_byImage.end())
        return found->second;
    return m_byImage.emplace(image, read(reflect::assemblyOf(type))).first->second;
}

}  // namespace catalogue
