// Events: a host lambda handles a framework type's event, on the thread that raises it.
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>
#include "gorix/gxhost.h"
#include "gorix/gxrt.h"

int main() {
    try {
        gxhost::Runtime& rt = gxhost::Runtime::start();
        gxhost::Type timerType = rt.type("System.Timers.Timer", "System");
        const int64_t identifiersBefore = rt.liveObjectIds();
        std::mutex lock;
        std::condition_variable ticked;
        int ticks = 0;
        {
            gxhost::Ref timer = timerType.create(20.0);  // every 20 ms
            // Deliveries come through the host runtime's callback dispatch (libgxrt here), on a
            // thread-pool thread; the subscription ends when `sub` goes.
            gxhost::Subscription sub = timer.on("Elapsed", [&](gxhost::Ref sender, gxhost::Ref args) {
                std::lock_guard<std::mutex> hold(lock);
                if (!args.get("SignalTime").isNull() && sender.typeName() == "System.Timers.Timer")
                    ++ticks;
                ticked.notify_all();
            });
            timer.call("Start");
            std::unique_lock<std::mutex> wait(lock);
            ticked.wait_for(wait, std::chrono::seconds(10), [&] { return ticks >= 3; });
            wait.unlock();
            timer.call("Stop");
        }
        std::cout << (ticks >= 3 ? "3 ticks" : "too few ticks") << " from a System.Timers.Timer\n";
        // A delivery that had left the lambda when the subscription ended may still be releasing its
        // values on its thread-pool thread: give it a moment.
        for (int i = 0; i < 500 && (gxrt::live().cookies || rt.liveObjectIds() != identifiersBefore); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::cout << "identifiers left: " << rt.liveObjectIds() - identifiersBefore
                  << ", host cookies left: " << gxrt::live().cookies << "\n";
    } catch (const gxhost::Error& e) {
        std::cout << "error " << e.code() << ": " << e.summary() << "\n";
        return 1;
    }
}
