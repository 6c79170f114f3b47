// How the command line finds the assembly and the type it is told about, and says when it cannot.
#pragma once
#include <optional>
#include <string>
#include "HostValue.h"
#include "gorix/gxhost.h"

namespace gorix::cli {

/// The assembly name passed to the bridge for -a: a simple name of the assembly cache stands for its
/// highest version; a display name, or any name given with a path (-p), is passed as given.
std::string assemblyName(const std::string& assembly, const gxhost::Text& path);

/// The System.Type of the full name in the assembly; otherwise an Error with code 1055 saying whether
/// the assembly did not load (and why) or loaded without a type of that name.
gxhost::Object findType(gxhost::Runtime& runtime, const std::string& assembly, const gxhost::Text& path,
                        const std::string& type);

/// The enumeration of the full name, in the core library or else in the assembly; nothing when neither
/// has an enumeration of that name.
std::optional<EnumType> findEnum(const std::string& assembly, const gxhost::Text& path, const std::string& type);

}  // namespace gorix::cli
