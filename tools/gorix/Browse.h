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
/// `gorix types`: the namespaces and classes of an assembly with their flag words and what each is.
int browseTypes(std::ostream& out, const std::string& assembly, const gxhost::Text& path, int32_t flags);
/// `gorix members`: constructors, methods, properties and fields, and events of a type, each group
/// sorted by name; generic types with short names.
int browseMembers(std::ostream& out, const std::string& type, const std::string& assembly, const gxhost::Text& path);

}  // namespace gorix
