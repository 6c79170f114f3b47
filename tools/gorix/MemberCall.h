// One member call or object creation of the command line, with typed host values in and the result out.
#pragma once
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>
#include "HostValue.h"
#include "Kept.h"
#include "gorix/gxhost.h"

namespace gorix::cli {

/// A value as the command line shows it: its host text ("i32:5", "ref:7  (T: text)") and the same as
/// one JSON object.
struct Shown {
    std::string text, json;
};

/// A type's member that is not there (or not with that binding): the command line exits with 1.
class NotFound : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A type in an assembly, and what the command line does with it: each argument is parsed as a
/// host value, converted to an identifier with ConvertToDNType, passed to the member, and the
/// result comes back through ConvertToGXType into the host datum its type calls for. In a session an
/// argument "$name" passes a kept value's identifier as it is, as the type of its target.
class MemberCall {
public:
    /// The type of that full name in the assembly (a display name or a simple name of the assembly
    /// cache, and the path when given); kept: the session's values (null outside a session).
    MemberCall(gxhost::Runtime& runtime, std::string type, std::string assembly, gxhost::Text path,
               const Kept* kept = nullptr);
    /// The type of a kept value's target, for calls on that target.
    MemberCall(gxhost::Runtime& runtime, const KeptValue& target, const Kept* kept);

    /// Calls the member: a method if the type has one of that name, else a property (read with no
    /// argument, written with one), else a field. Static unless instance, which first creates an
    /// object with the parameterless constructor. The result as host text, or nothing. A member that
    /// is not there throws NotFound (saying when the other binding has it); an argument that does not
    /// parse throws std::invalid_argument naming its position.
    std::optional<std::string> call(const std::string& member, bool instance, const std::vector<std::string>& args);
    /// The same on an object the caller holds (0: the static member).
    std::optional<std::string> callOn(gxhost::Id object, const std::string& member,
                                      const std::vector<std::string>& args);
    /// The call itself: the result's identifier, the caller's to free (0 for none, null, or a write).
    gxhost::Id invoke(gxhost::Id object, const std::string& member, const std::vector<std::string>& args);
    /// Creates an object with the parameterless constructor; the caller frees the identifier.
    gxhost::Id createDefault();
    /// The identifier's target as host text in the datum its type calls for ("i32:5", "ref:7  (T: text)");
    /// the identifier is freed and set to 0. Nothing for the null identifier.
    std::optional<std::string> result(gxhost::Id& id) const;
    /// The identifier's target shown as result shows it, and as JSON; the identifier stays the caller's.
    /// Nothing for the null identifier.
    std::optional<Shown> show(gxhost::Id id) const;
    /// Creates an object with the constructor that accepts the arguments; its identifier's text.
    std::string create(const std::vector<std::string>& args);
    /// The same, giving the identifier, the caller's to free.
    gxhost::Id createWith(const std::vector<std::string>& args);
    /// The type's full name, and the System.Type itself.
    const std::string& typeName() const noexcept { return m_type; }
    gxhost::Object type() const;

private:
    enum class Kind { Method, Property, Field };
    Kind kindOf(const std::string& member, bool instance) const;
    std::optional<Kind> kindOf(const gxhost::Object& type, const std::string& member, bool instance) const;
    std::string propertyType(const std::string& member) const;
    EnumLookup enums() const;

    gxhost::Runtime& m_runtime;
    const gxhost::Agent& m_agent;
    std::string m_type, m_assembly;
    gxhost::Text m_path;
    const Kept* m_kept;
    bool m_onKept = false;  ///< made for a kept value's target
};

}  // namespace gorix::cli
