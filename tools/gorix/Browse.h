// The command-line host's browsers: the assembly cache, an assembly's classes, a class's members.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include "gorix/gxhost.h"

namespace gorix {

/// `gorix gac [PATTERN]`: the cache's assemblies on out, one display name a line, sorted by name (the
/// library gives them in no order); with a pattern, those whose simple name matches it (a glob, or a
/// part of the name). How many there are (and match) goes to notes, so out holds names only.
int browseCache(std::ostream& out, std::ostream& notes, const std::string& pattern = "");
/// `gorix types`: the namespaces and classes of an assembly with their flag words and what each is, then
/// its generic type definitions (which the catalogue leaves out), read by reflection. The legend and the
/// totals go to notes. json: one object a class instead.
int browseTypes(std::ostream& out, std::ostream& notes, const std::string& assembly, const gxhost::Text& path,
                int32_t flags, bool json = false);
/// `gorix members`: constructors, methods, generic methods, operators, properties and fields, and
/// events of a type, each group sorted by name, every type named as calls write it. The catalogue's
/// records give the plain members; generic methods, operators and the members of a generic type
/// definition (whose records the catalogue leaves empty) come from reflection. Counts go to notes.
/// json: one object for the type, then one a member.
int browseMembers(std::ostream& out, std::ostream& notes, const std::string& type, const std::string& assembly,
                  const gxhost::Text& path, bool json = false);

}  // namespace gorix
