// Watch: the subscription, the printed deliveries, the fire member, and the wait for the end.
#include "Watch.h"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>
#include "Json.h"
#include "MemberCall.h"

namespace gorix::cli {

namespace {
/// Set by SIGINT or SIGTERM; the waiting thread polls it.
volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void interrupted(int) {
    g_interrupted = 1;
}

/// The event type and cookie the command line registers with; they come back in every delivery.
constexpr int32_t kEventType = 1;
constexpr intptr_t kCookie = 1;

/// A readable public instance property of an argument and its value as gorix shows it (nothing for
/// null), or the exception type its getter threw.
struct Property {
    std::string name;
    std::optional<Shown> value;
    std::string failure;
};

std::vector<Property> propertiesOf(gxhost::Runtime& runtime, const MemberCall& shower, gxhost::Id id) {
    gxhost::Object target = runtime.target(id);
    gxhost::Object all = runtime.call(runtime.call(target, "GetType"), "GetProperties");
    std::vector<Property> found;
    const int32_t n = runtime.call(all, "get_Length").asInt32();
    for (int32_t i = 0; i < n; ++i) {
        gxhost::Object property = runtime.call(all, "GetValue", {i});
        gxhost::Object getter = runtime.call(property, "GetGetMethod");
        if (getter.isNull() || runtime.call(getter, "get_IsStatic").asBool() ||
            runtime.call(runtime.call(property, "GetIndexParameters"), "get_Length").asInt32() > 0)
            continue;
        Property p{runtime.call(property, "get_Name").asString(), std::nullopt, ""};
        try {
            gxhost::Object value = runtime.call(property, "GetValue", {target});
            const gxhost::Id valueId = runtime.newObjectId(value);
            try {
                p.value = shower.show(valueId);
            } catch (...) {
                runtime.dispose(valueId);
                throw;
            }
            runtime.dispose(valueId);
        } catch (const gxhost::Error& e) {
            p.failure = e.exceptionType().empty() ? e.message() : e.exceptionType();
        }
        found.push_back(std::move(p));
    }
    std::sort(found.begin(), found.end(), [](const Property& a, const Property& b) { return a.name < b.name; });
    return found;
}

std::string propertiesJson(const std::vector<Property>& properties) {
    std::string json = "{";
    for (const Property& p : properties) {
        json += (json.size() > 1 ? "," : "") + jsonString(p.name) + ":";
        if (!p.failure.empty())
            json += "{\"fails\":" + jsonString(p.failure) + "}";
        else
            json += p.value ? p.value->json : "null";
    }
    return json + "}";
}

/// One delivery as the line(s) watch prints.
std::string deliveryText(gxhost::Runtime& runtime, const MemberCall& shower, const WatchRequest& request,
                         gxhost::EventDelivery& delivery) {
    std::string line, json, expanded;
    if (request.json)
        json = "{\"event\":" + std::to_string(delivery.eventType()) + ",\"cookie\":" +
               std::to_string(delivery.cookie()) + ",\"arguments\":[";
    else
        line = "event " + std::to_string(delivery.eventType()) + " cookie " + std::to_string(delivery.cookie());
    for (size_t i = 0; i < delivery.argumentCount(); ++i) {
        gxhost::Id value = delivery.read(delivery.argument(i));
        std::optional<Shown> shown;
        std::vector<Property> properties;
        try {
            shown = shower.show(value);
            if (request.expand && value)
                properties = propertiesOf(runtime, shower, value);
        } catch (...) {
            runtime.dispose(value);
            throw;
        }
        if (value)
            runtime.dispose(value);
        if (request.json) {
            std::string item = shown ? shown->json : "null";
            if (request.expand && shown) {
                item.pop_back();
                item += ",\"properties\":" + propertiesJson(properties) + "}";
            }
            json += (i ? "," : "") + item;
            continue;
        }
        line += (i ? " " : ": ") + (shown ? shown->text : std::string("null"));
        for (const Property& p : properties)
            expanded += "\n  argument " + std::to_string(i + 1) + ": " + p.name + " = " +
                        (!p.failure.empty() ? "(fails: " + p.failure + ")" : p.value ? p.value->text : "null");
    }
    return request.json ? json + "]}" : line + expanded;
}
}  // namespace

int watch(gxhost::Runtime& runtime, const WatchRequest& request, std::ostream& out) {
    const gxhost::Agent& agent = runtime.defaultAgent();
    const bool onKept = Kept::isName(request.type);
    if (onKept && !request.kept)
        throw std::invalid_argument(request.type + " names a kept value, which only gorix shell keeps");
    const KeptValue* kept = onKept ? &request.kept->get(request.type) : nullptr;
    MemberCall target = kept ? MemberCall(runtime, *kept, request.kept)
                             : MemberCall(runtime, request.type, request.assembly, request.path, request.kept);
    struct Owned {
        const gxhost::Agent& agent;
        gxhost::Id id = 0;
        ~Owned() {
            if (id)
                try {
                    agent.freeInstance(id);
                } catch (...) {
                    // On the way out; the first failure is the one reported.
                }
        }
    } created{agent};
    if (request.instance && !kept)
        created.id = target.createDefault();
    const gxhost::Id object = kept ? kept->id : created.id;

    std::mutex printing;
    std::atomic<int> seen{0};
    gxhost::EventOptions options;
    options.eventType = kEventType;
    options.cookie = kCookie;
    gxhost::EventSubscription subscription = agent.subscribe(
        kept ? kept->assembly : request.assembly, kept ? kept->path : request.path, target.typeName(), object,
        request.event,
        [&](gxhost::EventDelivery& delivery) {
            const std::string text = deliveryText(runtime, target, request, delivery);
            std::lock_guard<std::mutex> hold(printing);
            out << text << std::endl;
            ++seen;
            return 0;
        },
        options);

    g_interrupted = 0;
    std::signal(SIGINT, interrupted);
    std::signal(SIGTERM, interrupted);
    if (!request.fire.empty()) {
        const std::vector<std::string> values(request.fire.begin() + 1, request.fire.end());
        gxhost::Id result = target.invoke(object, request.fire.front(), values);
        std::optional<Shown> shown;
        try {
            shown = target.show(result);
        } catch (...) {
            target.result(result);
            throw;
        }
        target.result(result);
        if (shown) {
            std::lock_guard<std::mutex> hold(printing);
            if (request.json)
                out << "{\"fired\":" << jsonString(request.fire.front()) << ",\"result\":" << shown->json << "}"
                    << std::endl;
            else
                out << request.fire.front() << " returned " << shown->text << std::endl;
        }
    }
    while (!g_interrupted && (!request.count || seen.load() < *request.count))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    subscription.unsubscribe();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    return 0;
}

}  // namespace gorix::cli
