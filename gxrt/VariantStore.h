// Host variants: a type name, a descriptor and the storage of one value of that type.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "gorix/gxrt.h"

namespace gorix {
/// A host variant; empty until set up for a type.
struct GxVariant {
    std::string typeName;                   ///< .NET type it was set up for
    gxrt::TypeRef descriptor;               ///< descriptor of the contents; empty when empty
    std::unique_ptr<std::max_align_t[]> storage;  ///< the contents' data location
};
}  // namespace gorix

namespace gxrt::detail {

/// Every live variant, and the mapping from .NET types to contents descriptors.
class VariantStore {
public:
    /// The process-wide store.
    static VariantStore& instance() noexcept;
    /// Descriptor for values of the type: numbers, booleans, strings, date-times, arrays of
    /// those, enumerations by their underlying type; any other type as a managed-object refnum.
    static TypeRef descriptorFor(const gorix::GXTypeInfo& info);

    /// Sets the variant at the location (made when null) up for the type; status 0,
    /// kBadArgument for a null record or location or a foreign variant.
    int32_t init(const gorix::GXTypeInfo* info, gorix::GxVariant** location,
                 gorix::IgxTypeDescriptor** descriptor, void** contents);
    /// Empties a live variant, disposing its contents; false if not live.
    bool clear(gorix::GxVariant* v) noexcept;
    /// Disposes a live variant; false if not live.
    bool dispose(gorix::GxVariant* v) noexcept;
    /// True for a live variant.
    bool contains(const gorix::GxVariant* v) const noexcept;
    /// Replaces descriptorFor in init while set.
    void setDescriptorHook(std::function<TypeRef(const gorix::GXTypeInfo&)> hook);

private:
    mutable std::mutex m_mutex;
    std::function<TypeRef(const gorix::GXTypeInfo&)> m_hook;
    std::unordered_map<const gorix::GxVariant*, std::unique_ptr<gorix::GxVariant>> m_variants;
};

}  // namespace gxrt::detail
