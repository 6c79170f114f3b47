// gxhost::Domain: a second application domain with its own agent, unloaded on destruction.
#include "Bridge.h"

namespace gxhost {

using namespace detail;

Domain::Domain(Object appDomain, Agent agent, Id domId)
    : m_appDomain(std::move(appDomain)), m_agent(std::move(agent)), m_domId(domId) {}

Domain::~Domain() {
    Entered entered;
    try {
        Runtime& runtime = started();
        if (m_domId)
            runtime.dispose(m_domId);
        m_agent = Agent();
        runtime.callStatic("mscorlib", "System.AppDomain", "Unload", {m_appDomain});
    } catch (...) {
        // Unloading is best effort: a domain that cannot unload stays until the process ends.
    }
}

Agent Domain::newAgent() const {
    Entered entered;
    Object domain = m_appDomain;
    Object agent = started().call(domain, "CreateInstanceAndUnwrap",
                                         {std::string("Korrand.Gorix"), std::string("Korrand.Gorix.DomainAgent")});
    return Agent(agent);
}

}  // namespace gxhost
