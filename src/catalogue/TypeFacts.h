// What a GXTypeInfo and the member catalogue say about a type, read from the platform once per domain.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <mono/metadata/appdomain.h>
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

/// What the member catalogue asks of a member's or parameter's type itself (a by-reference type
/// answers for itself here, not for the type it refers to).
struct TypeTraits {
    bool isByRef = false;
    bool isValueType = false;
    bool createsCopy = false;  ///< the data conversion's copy rule
    bool isString = false;
    bool isGenericDefinition = false;  ///< excluded from listings
};

/// Type facts of the current domain, kept per domain across listings and dropped when the domain
/// unloads (its types go, and a later domain may reuse their runtime structures). Entries never
/// change once made, so a reference stays valid while the domain lives.
class TypeFacts {
public:
    TypeFacts();
    /// One type's facts in the shared table; a description once set never changes.
    struct Entry;

    /// The traits of the type (not null), read on first sight in this domain.
    const TypeTraits& traits(MonoObject* type);
    /// The description of the type, read on first sight in this domain.
    const TypeDescription& of(MonoObject* type);
    /// The type's entry (a null type is NullReferenceException), for callers that ask it more than
    /// one thing. Each thread remembers the entries it found last, so a listing that meets a type met
    /// before takes no lock.
    Entry& entry(MonoObject* type);
    static const TypeTraits& traits(const Entry& entry);
    /// The description of the entry's type; type: that type, or null when the entry has been
    /// described already (described() is true).
    const TypeDescription& of(Entry& entry, MonoObject* type);
    static bool described(const Entry& entry);
    /// Reads a type's description from the platform (assembly texts through assemblies when given).
    static TypeDescription describe(MonoObject* type, AssemblyFacts* assemblies);
    /// Reads an enumeration's members; nullopt for any other type. Fails with the platform's
    /// overflow for a value above 2^63 - 1.
    static std::optional<EnumDescription> describeEnum(MonoObject* type);
    /// Forgets every entry of a domain; the runtime calls it once the domain is unloaded.
    static void forgetDomain(MonoDomain* domain);
    /// How many domains have type facts.
    static size_t domainCount();

private:
    Entry& shared(MonoObject* type, MonoType* key);

    AssemblyFacts m_assemblies;
    MonoDomain* m_domain;
    uint64_t m_epoch;  ///< of the thread's remembered entries that may serve this object
};

}  // namespace catalogue
