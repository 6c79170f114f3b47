// The command-line host's browsers: the assembly cache, an assembly's classes, a class's members.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include "gorix/gxhost.h"

namespace gorix {

/// `gorix gac`: the cache's assemblies, sorted by name (the library gives them in no order).
int browseCache(std::ostream& out);
/// `gorix types`: the namespaces and classes of an assembly with their flag words.
int browseTypes(std::ostream& out, const std::string& assembly, const gxhost::Text& path, int32_t flags);
/// `gorix members`: constructors, methods, properties and fields, and events of a type.
int browseMembers(std::ostream& out, const std::string& type, const std::string& assembly, const gxhost::Text& path);

}  // namespace gorix
