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

namespace gorix::cli {

namespace {
std::optional<gxhost::Object> typeOrNothing(const std::string& assembly, const gxhost::Text& path,
                                            const std::string& type) {
    try {
        return assembly.empty() ? gxhost::Catalogue::type(type) : gxhost::Catalogue::type(assembly, path, type);
    } catch (const gxhost::Error&) {
        return std::nullopt;
    }
}
}  // namespace

std::optional<EnumType> findEnum(const std::string& assembly, const gxhost::Text& path, const std::string& type) {
    std::optional<gxhost::Object> found = typeOrNothing("", std::nullopt, type);
    if (!found || found->isNull())
        found = typeOrNothing(assembly, path, type);
    if (!found || found->isNull())
        return std::nullopt;
    gorix::GXTypeInfo info{};
    gxhost::Catalogue::fillTypeInfo(*found, &info);
    std::optional<EnumType> result;
    if ((info.flags & gorix::kTypeIsEnum) && info.pEnumInfo && info.assemblyQualifiedName) {
        const gorix::GXEnumInfo& e = *info.pEnumInfo;
        result = EnumType{info.assemblyQualifiedName, e.underlyingTypeName ? e.underlyingTypeName : "", {}};
        for (int32_t i = 0; i < e.numValues; ++i)
            result->members.emplace_back(e.names[i] ? e.names[i] : "", e.values[i]);
    }
    gxhost::Catalogue::freeTypeInfo(&info);
    return result;
}

}  // namespace gorix::cli
