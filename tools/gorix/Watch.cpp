// Watch: the subscription, the printed deliveries, the fire member, and the wait for the end.
#include "Watch.h"
#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>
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
}  // namespace

int watch(gxhost::Runtime& runtime, const WatchRequest& request, std::ostream& out) {
    const gxhost::Agent& agent = runtime.defaultAgent();
    MemberCall target(runtime, request.type, request.assembly, request.path);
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
    } object{agent};
    if (request.instance)
        object.id = target.createDefault();

    std::mutex printing;
    std::atomic<int> seen{0};
    gxhost::EventOptions options;
    options.eventType = kEventType;
    options.cookie = kCookie;
    gxhost::EventSubscription subscription = agent.subscribe(
        request.assembly, request.path, request.type, object.id, request.event,
        [&](gxhost::EventDelivery& delivery) {
            std::string line = "event " + std::to_string(delivery.eventType()) + " cookie " +
                               std::to_string(delivery.cookie());
            for (size_t i = 0; i < delivery.argumentCount(); ++i) {
                gxhost::Id value = delivery.read(delivery.argument(i));
                line += (i ? " " : ": ") + target.result(value).value_or("null");
            }
            std::lock_guard<std::mutex> hold(printing);
            out << line << std::endl;
            ++seen;
            return 0;
        },
        options);

    std::signal(SIGINT, interrupted);
    std::signal(SIGTERM, interrupted);
    if (!request.fire.empty()) {
        const std::vector<std::string> values(request.fire.begin() + 1, request.fire.end());
        if (auto result = target.callOn(object.id, request.fire.front(), values)) {
            std::lock_guard<std::mutex> hold(printing);
            out << request.fire.front() << " returned " << *result << std::endl;
        }
    }
    while (!g_interrupted && (!request.count || seen.load() < *request.count))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    subscription.unsubscribe();
    return 0;
}

}  // namespace gorix::cli
