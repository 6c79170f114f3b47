// What a GXTypeInfo says about a type, read from the platform once and written into records as often
// as needed; within one listing each type is read once.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>
#include <mono/metadata/object.h>
#include "catalogue/AssemblyFacts.h"

namespace catalogue {

/// The members of an enumeration, in the platform's order.
struct EnumDescription {
    std::optional<std::string> underlyingTypeName;
    std::vector<std::optional<std::string>> names;
    std::vector<int64_t> values;
};

/// The content of a GXTypeInfo in native form (null texts as nullopt).
struct TypeDescription {
    std::optional<std::string> typeName, assemblyName, assemblyQualifiedName, elementTypeName, elementAssemblyName;
    std::string assemblyPath;  ///< empty text when there is none
    int32_t flags = 0;
    int32_t arrayRank = 0;
    std::optional<EnumDescription> enumInfo;  ///< of the type, or of an array's element type
};

/// Per-listing memo of type descriptions keyed by the runtime's type; nothing survives the listing.
class TypeFacts {
public:
    /// The description of the type, read on first sight.
    const TypeDescription& of(MonoObject* type);
    /// Reads a type's description from the platform (assembly texts through assemblies when given).
    static TypeDescription describe(MonoObject* type, AssemblyFacts* assemblies);
    /// Reads an enumeration's members; nullopt for any other type. Fails with the platform's
    /// overflow for a value above 2^63 - 1.
    static std::optional<EnumDescription> describeEnum(MonoObject* type);

private:
    AssemblyFacts m_assemblies;
    std::unordered_map<MonoType*, TypeDescription> m_byType;
};

}  // namespace catalogue
