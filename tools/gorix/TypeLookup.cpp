// TypeLookup: the assembly through the SDK's catalogue, then the type in it by full name.
#include "TypeLookup.h"
#include "gorix/ErrorCodes.h"

namespace gorix::cli {

std::string assemblyName(const std::string& assembly, const gxhost::Text& path) {
    // The core library loads by its simple name, which reads better in the bridge's messages.
    return path || assembly == "mscorlib" ? assembly : gxhost::Catalogue::displayName(assembly);
}

gxhost::Object findType(gxhost::Runtime& runtime, const std::string& assembly, const gxhost::Text& path,
                        const std::string& type) {
    gxhost::Object loaded;
    try {
        loaded = gxhost::Catalogue::assembly(assembly, path);
    } catch (const gxhost::Error& e) {
        throw gxhost::Error(kErrorTypeNotFound, "Type " + type + " not found: " + e.message(), true, e.error(),
                            e.causes());
    }
    gxhost::Object found = runtime.call(loaded, "GetType", {type});
    if (found.isNull())
        throw gxhost::Error(kErrorTypeNotFound, "Type " + type + " not found in " + loaded.toString(), true,
                            gxhost::Object());
    return found;
}

}  // namespace gorix::cli
