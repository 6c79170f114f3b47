// Runtime::delegate: typed delegates over the bridge's delegates from host callables, answered directly.
#include <exception>
#include "Bridge.h"
#include "TypedValues.h"
#include "gorix/gxrt.h"

namespace gxhost {

using namespace detail;

namespace {

using Body = std::function<void(const std::vector<Ref>&, DelegateResult&)>;

/// The managed exception the invoker sees for what the callable threw: the bridge's DNError of a
/// managed failure (its carriers name what the failing call threw), else a new DNError carrying the
/// code and message.
Object failureOf(const std::exception_ptr& thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (const Error& e) {
        return e.error().isNull() ? started().newError(e.code(), e.message()) : e.error();
    } catch (const std::exception& e) {
        return started().newError(gorix::kErrorWrapped, std::string(e.what()));
    } catch (...) {
        return started().newError(gorix::kErrorWrapped, std::string("the delegate's host callable failed"));
    }
}

/// One invocation: the callable's result (or failure) handed to the bridge as the delivery's answer.
int32_t answerInvocation(const Agent& agent, EventDelivery& delivery, Body& body) {
    try {
        DelegateResult result;
        {
            std::vector<Ref> args;
            args.reserve(delivery.argumentCount());
            for (size_t i = 0; i < delivery.argumentCount(); ++i)
                args.push_back(Ref::adopt(agent, delivery.read(delivery.argument(i))));
            body(args, result);
        }
        Entered entered;
        MonoObject* value = result.value.kind == Value::Kind::Object ? targetOf(result.value.object)
                                                                      : managedValue(result.value);
        check(engine().delegateAnswer(value, nullptr));
        return 0;
    } catch (...) {
        try {
            const Object failure = failureOf(std::current_exception());
            Entered entered;
            check(engine().delegateAnswer(nullptr, unwrap(failure)));
        } catch (...) {
            // No answer: the invoker gets the result type's zero value.
        }
        return gxrt::status::kCallbackFailed;
    }
}

}  // namespace

Ref Runtime::makeDelegate(const std::string& typeName, const Text& assembly, size_t arity, bool returns, Body body) {
    const Text assemblyName = assembly ? assembly : Text("mscorlib");
    const DelegateShape shape = delegateShape(assemblyName, std::nullopt, typeName);
    if (shape.parameters != arity)
        fail("the callable takes " + std::to_string(arity) + " arguments; " + clip(typeName) + " passes " +
             std::to_string(shape.parameters));
    if (shape.returns && !returns)
        fail("the callable returns nothing; " + clip(typeName) + " returns a value");
    const Agent& agent = defaultAgent();
    // No write-back: the answer is given directly, so no record is read back and no cookie carries it.
    HostDelegate made = agent.createDelegate(
        assemblyName, std::nullopt, typeName,
        [agent, body = std::move(body)](EventDelivery& delivery) mutable {
            return answerInvocation(agent, delivery, body);
        },
        EventOptions{});
    return Ref::ownDelegate(agent, std::move(made));
}

}  // namespace gxhost
