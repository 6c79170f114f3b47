// Negative descriptor statuses turned into the platform's exception for them.
#include "native/DescriptorRef.h"
#include <stdexcept>
#include <string>
#include "clr/Bound.h"
#include "clr/ManagedException.h"
#include "clr/Method.h"

namespace native {

namespace {
const clr::Bound<clr::Method> g_exceptionForHR{[] {
    return clr::Method(clr::corlibClass("System.Runtime.InteropServices", "Marshal"), "GetExceptionForHR(int)");
}};
}  // namespace

void checkStatus(int32_t status) {
    // Success need not be zero: 1 passes, while 0x80004005, negative as an int32_t, goes on to the
    // exception.
    if (status >= 0)
        return;
    void* args[] = {&status};
    MonoObject* exception = g_exceptionForHR->invoke(nullptr, args);
    // With no exception object to throw, the failure still reaches the caller, as a C++ exception
    // carrying the number.
    if (!exception)
        throw std::runtime_error("descriptor status " + std::to_string(status));
    throw clr::ManagedException(exception);
}

}  // namespace native
