// The positive cache of member look-ups: per domain, filled by successful look-ups only.
#pragma once
#include <cstdint>
#include <memory>
#include <mono/metadata/object.h>
#include "broker/MemberKey.h"
#include "broker/MemberPlan.h"

namespace broker {

/// What InvokeMethod, InvokeProperty and GetSetField resolved (type, member and the plan of a direct
/// call), stored under the MemberKey of the call in the current domain.
///
/// An answer is used only while a fresh look-up would give the same one: the key holds every input of
/// the look-up, and beside the key two counts are watched. Every assembly load in the process makes
/// every answer stale (a load by name could then find another assembly); every change of a path
/// registry makes the answers stale whose look-up consulted the registry. The registration a look-up
/// makes (the call's assembly path) is made again by a call that uses the answer, unless the registry
/// is known to hold it still. A failed look-up stores nothing; a domain's answers go with the domain.
///
/// Reads take no lock for the answers the calling thread used recently; others, and stores, take the
/// store's reader-writer lock (waiting GC-safe). A key is stored from its second successful look-up on;
/// until then a call asks the store nothing.
class MemberCache {
public:
    /// Counts what a look-up does from its start: its own path registrations, its consultations of the
    /// registry, and whether anything else in the process loaded or registered meanwhile.
    class Watch {
    public:
        Watch() noexcept;
        /// The look-up registered a path (it loaded an assembly by name).
        bool registered() const noexcept;
        /// The look-up consulted a path registry (a load by name fell back to it).
        bool consulted() const noexcept;

    private:
        friend class MemberCache;
        uint64_t m_loads, m_changes;
        uint64_t m_ownLoads, m_ownChanges, m_ownRegistrations, m_ownConsultations;
    };

    struct Memo;
    /// The calling thread's plans: keeps those it finds alive until its outermost PlanUse ends (a call
    /// that runs managed code may reach the cache again on the same thread).
    class PlanUse {
    public:
        PlanUse() noexcept;
        ~PlanUse();
        PlanUse(const PlanUse&) = delete;
        PlanUse& operator=(const PlanUse&) = delete;

    private:
        friend class MemberCache;
        Memo& m_memo;
    };

    /// The plan stored under key in the current domain while it holds; null otherwise. With shared, also
    /// a share of it, for a caller that keeps the plan past its PlanUse (a prepared call).
    static const MemberPlan* find(const MemberKey& key, const PlanUse& use,
                                  std::shared_ptr<const MemberPlan>* shared = nullptr);
    /// Whether a plan that find gave in the current domain, when the unload count was `unloads`, still
    /// holds as find would answer it now: no domain unloaded since, nothing made its answer stale.
    static bool stillHolds(const MemberPlan& plan, uint64_t unloads) noexcept;
    /// The count of domain unloads so far.
    static uint64_t unloads() noexcept;
    /// Whether a successful look-up under key is to be stored: from the second success of a key in a
    /// domain on, so that a look-up made once costs no more than itself (answers are stored by calls
    /// that come again). Remembers the key otherwise.
    static bool admit(const MemberKey& key) noexcept;
    /// The type and member stored under key in the current domain; false when none is stored.
    static bool members(const MemberKey& key, MonoObject** type, MonoObject** member);
    /// Stores a successful look-up made under watch, unless something else loaded an assembly or
    /// changed a registry while it ran. plan carries the direct call; the rest is set here.
    static void store(const MemberKey& key, const Watch& watch, std::shared_ptr<MemberPlan> plan, MonoObject* type,
                      MonoObject* member);

    /// The counts an answer depends on, as a look-up left them.
    struct Validity {
        uint64_t loads = 0;
        uint64_t changes = 0;
        bool registryDependent = false;
    };
    /// The validity of a look-up made under watch; false when something else loaded an assembly or
    /// changed a registry while it ran (its answer may then be stale already).
    static bool validity(const Watch& watch, Validity* out) noexcept;
    /// Whether an answer of that validity still holds.
    static bool holds(const Validity& validity) noexcept;

    /// Whether the registry is as it was when it last held what the plan's look-up registered (under
    /// the key its culture gave), so a call in the same culture need not register it again.
    static bool registrationHolds(const MemberPlan& plan) noexcept;
    /// Records that a call registered the plan's path again under watch.
    static void registeredAgain(const MemberPlan& plan, const Watch& watch) noexcept;

    // Reports of the path registry and its resolver (CompInfoAssemblyResolver).
    /// A path was registered; changed when the registry's value for that name differs from before.
    static void registryWritten(bool changed) noexcept;
    /// The resolver looked a requested name up in the registry.
    static void registryConsulted() noexcept;

    /// Drops a domain's answers (its objects went with it); called once the domain is unloaded.
    static void forgetDomain(MonoDomain* domain);
    /// How many answers the current domain holds.
    static size_t size();
};

}  // namespace broker
