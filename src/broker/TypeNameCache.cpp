// TypeNameCache: per domain, a map from a type name to a strong handle on its type, under one lock.
#include "broker/TypeNameCache.h"
#include <mono/metadata/appdomain.h>
#include <mutex>
#include <string>
#include <unordered_map>
#include "broker/MemberCache.h"
#include "clr/Bound.h"
#include "clr/GcHandle.h"
#include "clr/Strings.h"
#include "clr/ThreadState.h"

namespace broker {

namespace {
struct Answer {
    clr::GcHandle type;
    MemberCache::Validity validity;
};

/// Names per domain beyond which the domain's answers are dropped and collected anew.
constexpr size_t kMaxPerDomain = 1024;

struct Answers {
    std::mutex lock;
    std::unordered_map<MonoDomain*, std::unordered_map<std::u16string, Answer>> byDomain;
};
Answers* const g_answers = new Answers;  // never destroyed: its handles must not be freed after the runtime ends

}  // namespace

MonoObject* TypeNameCache::typeByName(MonoString* name, MonoObject* (*resolve)(MonoString* name)) {
    if (!name)
        return resolve(name);
    Answers& a = *g_answers;
    MonoDomain* domain = mono_domain_get();
    std::u16string key(clr::chars(name));
    {
        clr::SafeLock<std::mutex> guard(a.lock);
        auto& answers = a.byDomain[domain];
        auto found = answers.find(key);
        if (found != answers.end()) {
            if (MemberCache::holds(found->second.validity))
                return found->second.type.target();
            answers.erase(found);
        }
    }
    MemberCache::Watch watch;
    MonoObject* type = resolve(name);
    MemberCache::Validity validity;
    if (!type || !MemberCache::validity(watch, &validity))
        return type;
    Answer answer{clr::GcHandle::strong(type), validity};
    clr::SafeLock<std::mutex> guard(a.lock);
    auto& answers = a.byDomain[domain];
    if (answers.size() >= kMaxPerDomain)
        answers.clear();
    answers.insert_or_assign(std::move(key), std::move(answer));
    return type;
}

void TypeNameCache::forgetDomain(MonoDomain* domain) {
    Answers& a = *g_answers;
    clr::SafeLock<std::mutex> guard(a.lock);
    auto found = a.byDomain.find(domain);
    if (found == a.byDomain.end())
        return;
    for (auto& [name, answer] : found->second)
        answer.type.release();  // the runtime freed the domain's handles with it
    a.byDomain.erase(found);
}

}  // namespace broker
