// The typed layer's prepared method calls, kept by call shape in a few independently locked shards.
#include "PreparedCalls.h"
#include <functional>
#include <mutex>
#include <unordered_map>
#include "Bridge.h"

namespace gxhost::detail {

namespace {

constexpr size_t kShards = 16;
/// Shapes one shard keeps; a full shard starts again empty, so what a host's calls keep stays bounded.
constexpr size_t kShapesPerShard = 256;

struct Shard {
    std::mutex lock;
    std::unordered_map<std::string, PreparedMethod> calls;
};

Shard g_shards[kShards];

std::string shapeOf(int32_t invokeType, const Text& assembly, const std::string& type, const std::string& method,
                    const std::vector<Text>& typeNames) {
    std::string key = std::to_string(invokeType);
    key += '\n';
    key += assembly.value_or("");
    key += '\n';
    key += type;
    key += '\n';
    key += method;
    // The result slot's type name is never read.
    for (size_t i = 1; i < typeNames.size(); ++i) {
        key += '\n';
        key += typeNames[i].value_or("\x01");
    }
    return key;
}

}  // namespace

PreparedMethod PreparedCalls::get(const Agent& agent, int32_t invokeType, const Text& assembly, const std::string& type,
                                  const std::string& method, const std::vector<Text>& typeNames) {
    const std::string key = shapeOf(invokeType, assembly, type, method, typeNames);
    Shard& shard = g_shards[std::hash<std::string>{}(key) % kShards];
    {
        clr::SafeLock<std::mutex> hold(shard.lock);
        auto found = shard.calls.find(key);
        if (found != shard.calls.end())
            return found->second;
    }
    PreparedMethod made = agent.prepareMethod(invokeType, assembly, std::nullopt, type, method, typeNames, {});
    clr::SafeLock<std::mutex> hold(shard.lock);
    if (shard.calls.size() >= kShapesPerShard)
        shard.calls.clear();
    return shard.calls.emplace(key, made).first->second;
}

}  // namespace gxhost::detail
