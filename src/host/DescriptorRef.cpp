// Negative descriptor statuses turned into the platform's exception for them.
#include "host/DescriptorRef.h"
#include <stdexcept>
#include <string>
#include "clr/ManagedException.h"
#include "clr/Method.h"

namespace host {

void checkStatus(int32_t status) {
    if (status >= 0)
        return;
    // Looked up at the first failure and kept for later ones; a status of zero or above returns
    // before reaching it.
    static const clr::Method forStatus(clr::corlibClass("System.Runtime.InteropServices", "Marshal"),
                                       "GetExceptionForHR(int)");
    void* args[] = {&status};
    MonoObject* exception = forStatus.invoke(nullptr, args);
    // Covers the case where the platform supplies no exception, so a negative status still ends in
    // a throw.
    if (!exception)
        throw std::runtime_error("descriptor status " + std::to_string(status));
    throw clr::ManagedException(exception);
}

}  // namespace host
