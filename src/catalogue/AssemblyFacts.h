// Assembly texts of a type's record, read once per assembly within one listing.
#pragma once
#include <string>
#include <unordered_map>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

namespace catalogue {

/// What a GXTypeInfo says about a type's assembly.
struct AssemblyTexts {
    std::string fullName;  ///< full display name
    bool fromCache;        ///< loaded from the global assembly cache
    std::string path;      ///< local file path, or empty text
};

/// Per-listing memo of assembly texts, keyed by the runtime's image of the type's class; nothing
/// survives the listing that made it.
class AssemblyFacts {
public:
    /// The texts of the type's assembly.
    const AssemblyTexts& of(MonoObject* type);
    /// The texts of an assembly, read without memo.
    static AssemblyTexts read(MonoObject* assembly);

private:
    std::unordered_map<MonoImage*, AssemblyTexts> m_byImage;
};

}  // namespace catalogue
