// The application domains' lifecycle as the engine hears it: listeners told of every unload.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mono/metadata/appdomain.h>

namespace ids {

/// Reports each domain unload, which the runtime makes known through its profiler, to the listeners
/// given before (per-domain state elsewhere in the engine: a later domain may take over the unloaded
/// one's runtime structure, so nothing may be left keyed by it), in the order they were given.
class DomainLifecycle {
public:
    using Listener = void (*)(MonoDomain* domain);
    /// Adds a listener; any thread. Listeners are never removed.
    static void listen(Listener listener);
    /// Has the runtime report unloads; once per process (later calls do nothing).
    static void watch();
    /// How many domains have unloaded so far: a per-thread cache stamped with this count holds
    /// nothing stale while the count stays the same.
    static uint64_t unloads() noexcept;
};

/// What a thread remembers for the domain it runs in, made again when it runs in another domain or
/// after any domain unloaded (a later domain may take over an unloaded one's address). Declared
/// thread_local, so it needs no lock.
template <typename T>
class DomainMemo {
public:
    /// The remembered value, made by make(domain) when there is none for the current domain.
    template <typename Make>
    const T& get(Make&& make) {
        MonoDomain* domain = mono_domain_get();
        const uint64_t unloads = DomainLifecycle::unloads();
        if (!m_made || m_domain != domain || m_unloads != unloads) {
            m_value = make(domain);
            m_domain = domain;
            m_unloads = unloads;
            m_made = true;
        }
        return m_value;
    }

private:
    MonoDomain* m_domain = nullptr;
    uint64_t m_unloads = 0;
    bool m_made = false;
    T m_value{};
};

/// What a thread remembers of the runtime structures it met last (classes, types), in kSlots slots found
/// by the structure's address; a slot holds while no domain unloaded since it was made (a later domain
/// may take over an unloaded one's structures' addresses). Declared thread_local, so it needs no lock.
template <typename Key, typename T, size_t kSlots>
class AddressMemo {
public:
    /// The remembered value of key, made by make(key) when its slot holds another key or a stale one.
    template <typename Make>
    const T& get(Key* key, Make&& make) {
        Slot& slot = m_slots[(reinterpret_cast<uintptr_t>(key) >> 4) % kSlots];
        const uint64_t unloads = DomainLifecycle::unloads();
        if (slot.key != key || slot.unloads != unloads) {
            slot.value = make(key);
            slot.key = key;
            slot.unloads = unloads;
        }
        return slot.value;
    }

private:
    struct Slot {
        Key* key = nullptr;
        uint64_t unloads = 0;
        T value{};
    };
    Slot m_slots[kSlots];
};

}  // namespace ids
