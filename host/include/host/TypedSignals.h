// Named signals with their argument types, over the signal manager's by-name interface.
// The manager delivers a signal only to handlers connected with exactly the signature it
// is emitted with, and a mismatch goes unheard at run time. A NamedSignal carries the name
// and the signature together: both ends take the signature from it, and a handler or an
// emission that does not fit it fails to compile.
//
//   constexpr Framework::NamedSignal<uint64_t, uint32_t> Speaking{"Speaking"};
//   container.add(Framework::connectSignal(bus, Speaking, [](uint64_t id, uint32_t status) {}, "A::onSpeaking"));
//   container.add(Framework::connectSignal(bus, Speaking, this, &A::onSpeaking, "A::onSpeaking"));
//   Framework::emitSignal(bus, Speaking, id, status);
#pragma once

#include "host/NamedSignals.h"

#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace Framework {

template <class... Args>
struct NamedSignal {
    using Signature = void(Args...);
    const char* name;
};

namespace SignalTraits {

template <class... Types>
struct TypeList {};

// The parameter list a handler declares, when it declares exactly one (a plain function,
// a lambda, std::function); void for a generic or overloaded callable.
template <class Call>
struct DeclaredParams {
    using type = void;
};
template <class R, class... P>
struct DeclaredParams<R (*)(P...)> {
    using type = TypeList<std::decay_t<P>...>;
};
template <class C, class R, class... P>
struct DeclaredParams<R (C::*)(P...)> {
    using type = TypeList<std::decay_t<P>...>;
};
template <class C, class R, class... P>
struct DeclaredParams<R (C::*)(P...) const> {
    using type = TypeList<std::decay_t<P>...>;
};

template <class Handler, class = void>
struct HandlerParams : DeclaredParams<std::decay_t<Handler>> {};
template <class Handler>
struct HandlerParams<Handler, std::void_t<decltype(&std::decay_t<Handler>::operator())>>
    : DeclaredParams<decltype(&std::decay_t<Handler>::operator())> {};

// A handler fits when it can be called with the signal's arguments and, where it declares
// its parameters, declares exactly the signal's types (by value or by reference): a handler
// taking (uint32_t, uint64_t) for a (uint64_t, uint32_t) signal would compile through
// conversions and read its arguments swapped.
template <class Handler, class... Args>
constexpr bool fits()
{
    using Declared = typename HandlerParams<Handler>::type;
    return std::is_invocable_v<std::decay_t<Handler>&, Args...> &&
           (std::is_void_v<Declared> || std::is_same_v<Declared, TypeList<std::decay_t<Args>...>>);
}

template <class Method, class... Args>
constexpr bool declares()
{
    return std::is_same_v<typename DeclaredParams<Method>::type, TypeList<std::decay_t<Args>...>>;
}

template <class ArgList, class ValueList, class = void>
struct Convertible : std::false_type {};
template <class... Args, class... Values>
struct Convertible<TypeList<Args...>, TypeList<Values...>, std::enable_if_t<sizeof...(Args) == sizeof...(Values)>>
    : std::conjunction<std::is_convertible<Values, Args>...> {};

} // namespace SignalTraits

// Connects `handler` to the signal (see SignalManager2::connect).
template <class... Args, class Handler,
          std::enable_if_t<SignalTraits::fits<Handler, Args...>(), int> = 0>
nsNamedSigslot::Connection<void(Args...)> connectSignal(SignalManager2& bus, const NamedSignal<Args...>& signal,
                                                        Handler&& handler, const std::string& label)
{
    return bus.connect<void(Args...)>(signal.name, std::function<void(Args...)>(std::forward<Handler>(handler)),
                                      label);
}

// Connects a member function of `receiver`, which must declare the signal's parameter types.
template <class... Args, class Receiver, class Method,
          std::enable_if_t<std::is_member_function_pointer_v<Method> && SignalTraits::declares<Method, Args...>(),
                           int> = 0>
nsNamedSigslot::Connection<void(Args...)> connectSignal(SignalManager2& bus, const NamedSignal<Args...>& signal,
                                                        Receiver* receiver, Method method, const std::string& label)
{
    return connectSignal(
        bus, signal, [receiver, method](Args... args) { (receiver->*method)(std::move(args)...); }, label);
}

// Emits the signal on the calling thread; each value is converted to the signal's type.
template <class... Args, class... Values,
          std::enable_if_t<SignalTraits::Convertible<SignalTraits::TypeList<Args...>,
                                                     SignalTraits::TypeList<Values...>>::value,
                           int> = 0>
void emitSignal(SignalManager2& bus, const NamedSignal<Args...>& signal, Values&&... values)
{
    bus.emitSignal<void(Args...)>(signal.name, static_cast<Args>(std::forward<Values>(values))...);
}

} // namespace Framework
