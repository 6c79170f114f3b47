// `gorix watch`: a host callable subscribed to an event, printing each delivery in gorix's value syntax.
#pragma once
#include <optional>
#include <ostream>
#include <string>
#include <vector>
#include "Kept.h"
#include "gorix/gxhost.h"

namespace gorix::cli {

/// What `gorix watch` is asked to do.
struct WatchRequest {
    std::string type, event, assembly;     ///< type: a full type name, or "$name" of a kept object
    gxhost::Text path;
    bool instance = false;                 ///< an instance event of an object made for it
    std::vector<std::string> fire;         ///< a member that raises the event, then its values
    std::optional<int> count;              ///< stop after this many deliveries
    bool json = false;                     ///< one JSON object a delivery
    bool expand = false;                   ///< each argument's public properties beside its text
    const Kept* kept = nullptr;            ///< the session's values, for "$name" (null outside one)
};

/// Subscribes to the event (of a kept object, a new object, or the type's static event), calls the
/// fire member when asked, and prints "event TYPE cookie COOKIE: ARGS" for every delivery (with
/// --expand, then "  argument N: PROPERTY = VALUE" lines) until `count` deliveries or an interrupt
/// (SIGINT, SIGTERM). Returns the exit status.
int watch(gxhost::Runtime& runtime, const WatchRequest& request, std::ostream& out);

}  // namespace gorix::cli
