// What a host callable answers one invocation of a delegate with, directly on the invoking thread.
#pragma once
#include <mono/metadata/object.h>
#include "clr/GcHandle.h"

namespace events {

/// The direct answer of a delegate delivery: the result object, or the exception the invoker is to
/// see, given by the host while its callback runs (give) and taken by the delivery once the callback
/// has returned. It stands in for the read-back of the records, so no host cookie carries the result.
/// The answer is the calling thread's: a callback runs on the thread of the delivery it answers, and a
/// delivery nested in a callback takes its own answer before that callback gives one. Only a delegate's
/// delivery opens one (an event's costs nothing and never fails towards its raiser); an answer given
/// while no delegate delivery is open on the thread is dropped at once.
class DelegateAnswer {
public:
    /// The direct entry: the delivery running on this thread answers with `result` (null for none), or
    /// fails with `failure` when it is not null. A later answer replaces an earlier one. GC-unsafe.
    static void give(MonoObject* result, MonoObject* failure);

    /// Opens the answer of a delivery starting on this thread; an answer left from before is dropped.
    DelegateAnswer() noexcept;
    /// Drops an answer given after this one's was taken, or never taken (an event's): none outlives
    /// its delivery.
    ~DelegateAnswer();
    DelegateAnswer(const DelegateAnswer&) = delete;
    DelegateAnswer& operator=(const DelegateAnswer&) = delete;

    /// Takes what the host answered since the answer was opened; false when it gave nothing.
    bool take() noexcept;
    /// The result and the failure taken (null when none).
    MonoObject* result() const noexcept { return m_result.target(); }
    MonoObject* failure() const noexcept { return m_failure.target(); }

private:
    clr::GcHandle m_result, m_failure;
};

}  // namespace events
