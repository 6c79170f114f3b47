// The values a gorix session keeps under names ($sb): identifiers it owns, freed when replaced or at its end.
#pragma once
#include <map>
#include <string>
#include <vector>
#include "gorix/gxhost.h"

namespace gorix::cli {

/// One kept value: the identifier and what calls need of its target's type (empty for null).
struct KeptValue {
    gxhost::Id id = 0;
    std::string typeName;       ///< the target's full type name
    std::string qualifiedName;  ///< its assembly-qualified name, which an argument is passed as
    std::string assembly;       ///< the display name of the type's assembly
    gxhost::Text path;          ///< the assembly's file when it came from one outside the cache
};

/// The session's kept values by name (without the '$'). Owns every identifier it holds: keeping a
/// value under a name frees what the name held, and the destructor frees them all. Move-less.
class Kept {
public:
    explicit Kept(const gxhost::Agent& agent) : m_agent(agent) {}
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;
    ~Kept();

    /// Takes the identifier over under the name, freeing what the name held before (also when reading
    /// the target's type fails, in which case the new identifier is freed and the failure thrown).
    void keep(const std::string& name, gxhost::Id id);
    /// The value of "$name" (or "name"); std::invalid_argument naming the kept values when none is.
    const KeptValue& get(const std::string& name) const;
    /// Frees the value of the name; std::invalid_argument when none is kept.
    void free(const std::string& name);
    /// Whether a word names a kept value: "$" and a name.
    static bool isName(const std::string& word) noexcept { return word.size() > 1 && word[0] == '$'; }

private:
    void release(gxhost::Id id) noexcept;

    const gxhost::Agent& m_agent;
    std::map<std::string, KeptValue> m_values;
};

}  // namespace gorix::cli
