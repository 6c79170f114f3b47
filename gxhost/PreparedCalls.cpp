// The typed layer's prepared method calls, kept by call shape in a few independently locked shards.
#include "PreparedCalls.h"
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include "Bridge.h"

namespace gxhost::detail {

namespace {

constexpr size_t kShards = 16;
/// Shapes one shard keeps; a full shard starts again empty, so what a host's calls keep stays bounded.
constexpr size_t kShapesPerShard = 256;

/// One shape made ready: the default agent and the call's managed names in one pinned object array and
/// the engine's plan holder. Never changed once made.
struct Shape {
    enum Slot : uintptr_t { AgentSlot, AssemblyName, TypeName, MethodName, Names, Flags, SlotCount };
    Object kept;
    std::unique_ptr<broker::PreparedPlan, void (*)(broker::PreparedPlan*) noexcept> plan{nullptr, nullptr};
};

struct Shard {
    std::mutex lock;
    std::unordered_map<std::string, std::shared_ptr<const Shape>> calls;
};

Shard g_shards[kShards];

/// A thread's last few shapes, found by comparing a call's parts with theirs, without making its key or
/// taking a lock: most loops call a few shapes over and over. An entry keeps its shape (made on the
/// default agent, which stays) after its shard let it go.
struct Recent {
    static constexpr size_t kEntries = 4;
    struct Entry {
        int32_t invokeType = 0;
        Text assembly;
        std::string type, method, names;
        std::shared_ptr<const Shape> shape;
    };
    Entry entries[kEntries];
    size_t next = 0;

    const std::shared_ptr<const Shape>* find(int32_t invokeType, const Text& assembly, const std::string& type,
                                             const std::string& method, const Arguments& args) const {
        for (const Entry& e : entries)
            if (e.shape && e.invokeType == invokeType && e.method == method && e.type == type &&
                e.assembly == assembly && args.namesAre(e.names))
                return &e.shape;
        return nullptr;
    }
    void keep(int32_t invokeType, const Text& assembly, const std::string& type, const std::string& method,
              const Arguments& args, std::shared_ptr<const Shape> shape) {
        Entry& e = entries[next++ % kEntries];
        e.invokeType = invokeType;
        e.assembly = assembly;
        e.type = type;
        e.method = method;
        e.names.clear();
        args.appendNames(e.names);
        e.shape = std::move(shape);
    }
};
thread_local Recent t_recent;

/// The shape's key, written into the thread's own buffer: a call of a shape met before allocates nothing.
const std::string& shapeOf(int32_t invokeType, const Text& assembly, const std::string& type,
                           const std::string& method, const Arguments& args) {
    thread_local std::string key;
    key.clear();
    key.append(reinterpret_cast<const char*>(&invokeType), sizeof invokeType);
    key += assembly.value_or("");
    key += '\n';
    key += type;
    key += '\n';
    key += method;
    args.appendNames(key);
    return key;
}

/// The shape made ready on the default agent, or null when that agent cannot be called directly.
std::shared_ptr<const Shape> make(const Agent& agent, const Text& assembly,
                                  const std::string& type, const std::string& method, const Arguments& args) {
    auto shape = std::make_shared<Shape>();
    MonoObject* self = directAgent(unwrap(agent.object()));
    if (!self)
        return nullptr;
    MonoArray* kept = mono_array_new(mono_domain_get(), mono_get_object_class(), Shape::SlotCount);
    MonoObject* slots[] = {self,
                           reinterpret_cast<MonoObject*>(newText(assembly)),
                           reinterpret_cast<MonoObject*>(newString(type)),
                           reinterpret_cast<MonoObject*>(newString(method)),
                           reinterpret_cast<MonoObject*>(textArray(args.typeNames())),
                           reinterpret_cast<MonoObject*>(intArray({}))};
    for (uintptr_t i = 0; i < Shape::SlotCount; ++i)
        mono_array_setref(kept, i, slots[i]);
    // Pinned: a call reads the array by its address, without a handle read.
    shape->kept = pinned(wrap(reinterpret_cast<MonoObject*>(kept)));
    shape->plan = {engine().newPreparedPlan(), engine().freePreparedPlan};
    if (!shape->plan)
        throw std::bad_alloc();
    return shape;
}

std::shared_ptr<const Shape> inShards(const Agent& agent, int32_t invokeType, const Text& assembly,
                                      const std::string& type, const std::string& method, const Arguments& args) {
    const std::string& key = shapeOf(invokeType, assembly, type, method, args);
    Shard& shard = g_shards[std::hash<std::string>{}(key) % kShards];
    {
        clr::SafeLock<std::mutex> hold(shard.lock);
        auto found = shard.calls.find(key);
        if (found != shard.calls.end())
            return found->second;
    }
    // A copy: preparing may reach another typed call on this thread, which reuses the buffer.
    std::string shapeKey = key;
    std::shared_ptr<const Shape> made = make(agent, assembly, type, method, args);
    if (!made)
        return nullptr;
    clr::SafeLock<std::mutex> hold(shard.lock);
    if (shard.calls.size() >= kShapesPerShard)
        shard.calls.clear();
    return shard.calls.emplace(std::move(shapeKey), std::move(made)).first->second;
}

std::shared_ptr<const Shape> find(const Agent& agent, int32_t invokeType, const Text& assembly,
                                  const std::string& type, const std::string& method, const Arguments& args) {
    Recent& recent = t_recent;
    if (const std::shared_ptr<const Shape>* seen = recent.find(invokeType, assembly, type, method, args))
        return *seen;
    std::shared_ptr<const Shape> shape = inShards(agent, invokeType, assembly, type, method, args);
    if (shape)
        recent.keep(invokeType, assembly, type, method, args, shape);
    return shape;
}

MonoObject* at(MonoArray* kept, Shape::Slot s) {
    return mono_array_get(kept, MonoObject*, s);
}

MonoString* textAt(MonoArray* kept, Shape::Slot s) {
    return reinterpret_cast<MonoString*>(at(kept, s));
}

}  // namespace

void PreparedCalls::call(const Agent& agent, int32_t invokeType, const Text& assembly, const std::string& type,
                         const std::string& method, Id target, Arguments& args) {
    // Shapes are kept for the default agent only: it lives as long as the process, so a shape made on it
    // is never found by a call on another agent.
    const std::shared_ptr<const Shape> shape =
        isDefaultAgent(agent) ? find(agent, invokeType, assembly, type, method, args) : nullptr;
    if (!shape) {
        args.withIds();
        return agent.invokeMethod(invokeType, assembly, std::nullopt, type, target, method, args.typeNames(), {},
                                  args.ids);
    }
    auto* kept = reinterpret_cast<MonoArray*>(unwrap(shape->kept));
    MonoArray* ids = idArray(args.ids.data(), args.ids.size());
    // The result slot (and any output) follows the engine's also when the call fails after writing it.
    struct WriteBack {
        MonoArray*& ids;
        std::vector<Id>& slots;
        ~WriteBack() { copyIds(ids, slots.data(), slots.size()); }
    } writeBack{ids, args.ids};
    MonoObject* self = at(kept, Shape::AgentSlot);
    auto* names = reinterpret_cast<MonoArray*>(at(kept, Shape::Names));
    auto* flags = reinterpret_cast<MonoArray*>(at(kept, Shape::Flags));
    if (MonoObject* const* objects = args.objects())
        check(engine().agentInvokePreparedWith(shape->plan.get(), self, invokeType, textAt(kept, Shape::AssemblyName),
                                               nullptr, textAt(kept, Shape::TypeName), ids::ObjectId{target},
                                               textAt(kept, Shape::MethodName), names, flags, &ids, objects,
                                               args.nullArguments()));
    else
        check(engine().agentInvokePrepared(shape->plan.get(), self, invokeType, textAt(kept, Shape::AssemblyName),
                                           nullptr, textAt(kept, Shape::TypeName), ids::ObjectId{target},
                                           textAt(kept, Shape::MethodName), names, flags, &ids,
                                           args.nullArguments()));
}

}  // namespace gxhost::detail
