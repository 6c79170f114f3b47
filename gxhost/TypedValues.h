// Internal to gxhost: the typed layer's values made managed and named as calls name them.
#pragma once
#include <mono/metadata/object.h>
#include <string>
#include <string_view>
#include <vector>
#include "gorix/gxhost.h"

namespace gxhost::detail {

/// The managed object of a value (a box, a string, an array; null for Null). GC-unsafe callers only.
MonoObject* managedValue(const Value& v);
/// The parameter type name a value passes as ("System.Int32", "System.String[]", an enum's name).
std::string callTypeName(const Value& v);
/// The same for a kind whose name is fixed (scalars, strings, times, decimals, null); null for the others.
const char* fixedTypeName(const Value& v) noexcept;
/// The parameter type name of an object's class: plain in the core library, assembly-qualified elsewhere.
std::string callTypeName(MonoObject* obj);
/// The display name of the object's assembly and the full name of its class, for instance calls.
std::string assemblyNameOf(MonoObject* obj);
std::string fullNameOf(MonoObject* obj);
/// A new identifier for the object in the current domain (0 for null), the caller's.
Id newId(MonoObject* obj);
/// The call name of the type of the named property of the class of an identifier's target (or of
/// a System.Type, for a static one), found in the class or a base class; nullopt when it has none.
Text instancePropertyType(Id id, const std::string& name);
Text staticPropertyType(const Object& type, const std::string& name);
/// The target of a live identifier (null for 0); a dead one is refused by the bridge.
MonoObject* targetOf(Id id);

/// What a typed call passes: the arguments made managed, with the parameter type names the bridge
/// chooses the overload by. A null (nullptr, or a Ref that holds none) is the null literal: named
/// System.Object for the calls that take names alone, marked in nullArguments for those that take it. A short list is kept as objects in the caller's frame (where the collector
/// sees and pins them) and passed without identifiers; a longer one, or one for a call that takes
/// identifiers (withIds), gets an identifier for each value. Made and destroyed with the thread entered
/// (Entered): the identifiers it made, and a result still in the result slot, are freed when it goes.
class Arguments {
public:
    static constexpr size_t kKept = 8;
    Arguments(const Agent& agent, Values values);
    ~Arguments();
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;
    /// Index 0 is the result slot, as the raw calls have it; then one per argument: an object argument's
    /// identifier (its Ref's), a value's once it has one (0 before).
    std::vector<Id> ids;
    /// The arguments' objects, one per argument, when kept; null otherwise.
    MonoObject* const* objects() const noexcept { return m_kept ? m_objects : nullptr; }
    /// Gives each value an identifier, for the calls that take identifiers only.
    void withIds();
    /// The type names as the raw calls take them, the result slot's null.
    std::vector<Text> typeNames() const;
    /// Bit i - 1 set when argument i (of the first 64) is the null literal.
    uint64_t nullArguments() const noexcept { return m_nulls; }
    /// Appends each argument's type name, after a newline each, to a cache key (a null literal's mark
    /// differs from every name, so a shape with a null differs from one with an object there).
    void appendNames(std::string& key) const;
    /// Whether the names are those appendNames writes.
    bool namesAre(std::string_view names) const noexcept;
    /// The identifier in the result slot, the caller's from now on.
    Id takeResult() noexcept;

private:
    struct Passed {
        const char* fixedName = nullptr;  // the name of a kind that names itself, else `name`
        std::string name;
        bool owned = false;  // a value made for this call, whose identifier goes with it; an object argument's is its Ref's
        bool null = false;   // the null literal
        std::string_view typeName() const noexcept { return fixedName ? std::string_view(fixedName) : name; }
        std::string_view keyName() const noexcept { return null ? std::string_view("\x01null") : typeName(); }
    };
    /// Argument i's record: in place for a kept list, else in m_more.
    Passed& passed(size_t i) noexcept { return m_kept ? m_inline[i] : m_more[i]; }
    const Passed& passed(size_t i) const noexcept { return m_kept ? m_inline[i] : m_more[i]; }
    /// Records argument m_count (just counted) as the null literal.
    void markNull(Passed& p) noexcept;
    /// Frees what the call owns, through the engine's direct entry when the agent is local.
    void freeOwned() noexcept;
    const Agent& m_agent;
    bool m_kept;
    size_t m_count = 0;  // arguments recorded so far
    uint64_t m_nulls = 0;
    Passed m_inline[kKept];
    std::vector<Passed> m_more;
    MonoObject* m_objects[kKept];
};

}  // namespace gxhost::detail
