// Reference counting and QueryInterface for the engine's own COM-layout objects (one interface each).
#pragma once
#include <atomic>
#include <cstdint>
#include "catalogue/FusionInterfaces.h"

namespace catalogue {

/// Implements IUnknown for Derived, which exposes Interface (identified by iid) and IUnknown.
/// Created with one reference; the last Release deletes the Derived object.
template <typename Derived, typename Interface, const Guid& iid>
class ComObject : public Interface {
public:
    HResult QueryInterface(const Guid& asked, void** object) override {
        if (!object)
            return kPointer;
        if (asked == kIidIUnknown || asked == iid) {
            AddRef();
            *object = static_cast<Interface*>(this);
            return kOk;
        }
        *object = nullptr;
        return kNoInterface;
    }
    uint32_t AddRef() override { return m_references.fetch_add(1) + 1; }
    uint32_t Release() override {
        const uint32_t left = m_references.fetch_sub(1) - 1;
        if (left == 0)
            delete static_cast<Derived*>(this);
        return left;
    }

protected:
    ComObject() = default;
    ~ComObject() = default;

private:
    std::atomic<uint32_t> m_references{1};
};

}  // namespace catalogue
