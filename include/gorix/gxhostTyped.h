// The typed layer of the host SDK: managed objects held by owning values, a member call in one line,
// C++ values converted both ways through the embedding API. Included by gorix/gxhost.h.
//
//   gxhost::Runtime& rt = gxhost::Runtime::start();
//   int m = rt.type("System.Math").call("Max", 3, 5).as<int>();
//   gxhost::Ref sb = rt.type("System.Text.StringBuilder").create("ab");
//   sb.call("Append", 42);
//   std::string s = sb.call("ToString").as<std::string>();
//   gxhost::Ref cmp = rt.delegate("System.Comparison`1[[System.Int32]]", [](int a, int b) { return b - a; });
//
// Overloads: a call passes the run-time type of every argument as its parameter type name, and the
// bridge's own look-up chooses the method (an exact match first, then widening and assignable
// matches, then generic inference, as its member calls do). A method call takes nullptr (or a Ref
// that holds no object) as C# takes the null literal: for any reference or Nullable<T> parameter, the
// most specific of several (f(string) over f(object)), refused as ambiguous between unrelated ones,
// inferring no type argument. create() chooses among the public constructors by the same rules
// (StringBuilder(nullptr) is StringBuilder(String), an int reaches a long parameter, params and optional
// parameters are filled). Not so through an agent other than the default one, where nullptr passes as
// System.Object and create() is the raw createInstance (the platform's binder choosing from the values,
// for which StringBuilder(nullptr) is ambiguous); nor for create() without arguments or of a remotely
// activated type, which are createInstance too.
// Values: see Ref::as and the argument kinds below; every value is converted in the default domain.
// Failures: every call throws gxhost::Error, and only that (std::bad_alloc when memory runs out).
#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace gxhost {

class Ref;
class Type;
class Items;

/// An enumeration value by its type's full name (assembly-qualified outside the core library) and
/// a member name, or several joined with ", " for a flags type: Enum{"System.IO.FileMode", "Open"}.
struct Enum {
    std::string type;
    std::string name;
};

/// A System.Decimal as its exact invariant text, both ways ("79228162514264337593543950335").
struct Decimal {
    std::string text;
};

namespace detail {

/// A C++ value on its way into the runtime: one of the kinds the typed layer converts.
struct Value {
    enum class Kind : uint8_t {
        Null, Bool, Char, I8, U8, I16, U16, I32, U32, I64, U64, F32, F64,
        String, Time, Decimal, Enum, Object, Array
    };
    Kind kind = Kind::Null;
    /// For an array: its elements' kind (scalars, or String).
    Kind element = Kind::Null;
    int64_t integer = 0;   ///< Bool, Char and the integer kinds (U64 as its bit pattern); Time: ticks
    double real = 0;       ///< F32, F64
    std::string text;      ///< String, Decimal, Enum (the type); an array of scalars: the elements' bytes
    std::string name;      ///< Enum: the member names
    std::vector<std::string> texts;  ///< an array of strings
    Id object = 0;         ///< Object: the argument's identifier, borrowed from its Ref
    size_t count = 0;      ///< Array: the number of elements
};

template <class T> struct KindOf;
template <> struct KindOf<bool> { static constexpr Value::Kind kind = Value::Kind::Bool; };
template <> struct KindOf<char16_t> { static constexpr Value::Kind kind = Value::Kind::Char; };
template <> struct KindOf<int8_t> { static constexpr Value::Kind kind = Value::Kind::I8; };
template <> struct KindOf<uint8_t> { static constexpr Value::Kind kind = Value::Kind::U8; };
template <> struct KindOf<int16_t> { static constexpr Value::Kind kind = Value::Kind::I16; };
template <> struct KindOf<uint16_t> { static constexpr Value::Kind kind = Value::Kind::U16; };
template <> struct KindOf<int32_t> { static constexpr Value::Kind kind = Value::Kind::I32; };
template <> struct KindOf<uint32_t> { static constexpr Value::Kind kind = Value::Kind::U32; };
template <> struct KindOf<int64_t> { static constexpr Value::Kind kind = Value::Kind::I64; };
template <> struct KindOf<uint64_t> { static constexpr Value::Kind kind = Value::Kind::U64; };
template <> struct KindOf<float> { static constexpr Value::Kind kind = Value::Kind::F32; };
template <> struct KindOf<double> { static constexpr Value::Kind kind = Value::Kind::F64; };

/// The fixed-width integer type of the same size and sign: `long` and `long long` both map to int64_t.
template <class T>
using Exact = std::conditional_t<
    std::is_same_v<T, bool> || std::is_same_v<T, char16_t> || std::is_floating_point_v<T>, T,
    std::conditional_t<std::is_signed_v<T>,
                       std::conditional_t<sizeof(T) == 1, int8_t,
                                          std::conditional_t<sizeof(T) == 2, int16_t,
                                                             std::conditional_t<sizeof(T) == 4, int32_t, int64_t>>>,
                       std::conditional_t<sizeof(T) == 1, uint8_t,
                                          std::conditional_t<sizeof(T) == 2, uint16_t,
                                                             std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>>>;

template <class T>
inline constexpr bool kScalar = (std::is_arithmetic_v<T> && !std::is_same_v<T, char> && !std::is_same_v<T, wchar_t> &&
                                 !std::is_same_v<T, char32_t>) ||
                                std::is_same_v<T, char16_t>;

template <class T>
Value scalar(T v) {
    Value value;
    value.kind = KindOf<Exact<T>>::kind;
    if constexpr (std::is_floating_point_v<T>)
        value.real = v;
    else
        value.integer = static_cast<int64_t>(v);
    return value;
}

GXHOST_API Value text(std::string_view utf8);
GXHOST_API Value time(std::chrono::system_clock::time_point t);

template <class T>
Value valueOf(const T& v);

template <class T>
Value arrayOf(const std::vector<T>& items) {
    Value value;
    value.kind = Value::Kind::Array;
    value.count = items.size();
    if constexpr (std::is_same_v<T, bool>) {
        value.element = Value::Kind::Bool;
        for (bool b : items)
            value.text.push_back(static_cast<char>(b));
    } else if constexpr (kScalar<T>) {
        value.element = KindOf<Exact<T>>::kind;
        value.text.assign(reinterpret_cast<const char*>(items.data()), items.size() * sizeof(T));
    } else {
        static_assert(std::is_convertible_v<const T&, std::string_view>, "arrays hold scalars or strings");
        value.element = Value::Kind::String;
        for (const T& item : items)
            value.texts.emplace_back(std::string_view(item));
    }
    return value;
}

/// The managed value of an argument: Ref and the kinds above; anything else does not compile.
template <class T>
Value valueOf(const T& v) {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, std::nullptr_t>) {
        return Value{};
    } else if constexpr (std::is_same_v<D, Ref>) {
        return v.value();
    } else if constexpr (kScalar<D>) {
        return scalar(v);
    } else if constexpr (std::is_convertible_v<const D&, std::string_view>) {
        return text(std::string_view(v));
    } else if constexpr (std::is_same_v<D, std::chrono::system_clock::time_point>) {
        return time(v);
    } else if constexpr (std::is_same_v<D, Decimal>) {
        Value value;
        value.kind = Value::Kind::Decimal;
        value.text = v.text;
        return value;
    } else if constexpr (std::is_same_v<D, Enum>) {
        Value value;
        value.kind = Value::Kind::Enum;
        value.text = v.type;
        value.name = v.name;
        return value;
    } else {
        return arrayOf(v);
    }
}

/// The arguments of one call: a view of the values that the calling frame holds.
struct Values {
    const Value* data = nullptr;
    size_t size = 0;
};

/// The values of the arguments, made in place in the caller's frame.
template <class... A>
std::array<Value, sizeof...(A)> valuesOf(const A&... args) {
    return {valueOf(args)...};
}

template <size_t N>
Values view(const std::array<Value, N>& values) {
    return Values{values.data(), N};
}

/// Readers behind Ref::as; each refuses a value of another kind with an Error naming both.
GXHOST_API int64_t readSigned(const Ref& ref, Value::Kind kind);
GXHOST_API uint64_t readUnsigned(const Ref& ref, Value::Kind kind);
GXHOST_API double readReal(const Ref& ref);
GXHOST_API std::string readString(const Ref& ref);
GXHOST_API std::chrono::system_clock::time_point readTime(const Ref& ref);
GXHOST_API std::string readDecimal(const Ref& ref);
/// An array of scalars of the kind: its elements' bytes; of strings: `texts`.
GXHOST_API std::string readArray(const Ref& ref, Value::Kind element, size_t elementSize, std::vector<std::string>* texts);

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

}  // namespace detail

/// A subscription of a typed handler (Ref::on): the event handler stays until it goes. Move-only.
using Subscription = EventSubscription;

/// Owns one identifier of a managed object (or none, for null) in the default domain. Copies share
/// the identifier, which is freed once, when the last copy goes; a moved-from Ref is null. Any thread
/// may copy, use and destroy a Ref. The identifier can be handed to the raw calls (id()) while a Ref
/// holds it, or taken over for good (release()).
class GXHOST_API Ref {
public:
    Ref() = default;
    /// Takes over an identifier of the agent's domain (0: null); it is freed when the last copy goes.
    static Ref adopt(const Agent& agent, Id id);

    bool isNull() const noexcept { return !m_owner; }
    explicit operator bool() const noexcept { return !isNull(); }
    /// The identifier, still owned by the Ref (0 for null).
    Id id() const noexcept;
    /// Gives up ownership: the identifier is the caller's to free, and this Ref (not its copies,
    /// which then share nothing) is null. 0 for null.
    Id release();
    /// The object (null for null), for the raw Object calls.
    Object object() const;
    /// The full name of the object's class; "" for null.
    std::string typeName() const;
    /// The object's ToString(); "" for null.
    std::string toString() const;

    /// Calls an instance method, chosen from the arguments' types; the result (null for void).
    template <class... A>
    Ref call(const std::string& method, const A&... args) const {
        const auto values = detail::valuesOf(args...);
        return invoke(method, detail::view(values));
    }
    /// Reads an instance property or, when there is none of the name, a field.
    Ref get(const std::string& name) const;
    /// Writes an instance property or field.
    template <class V>
    void set(const std::string& name, const V& value) const {
        assign(name, detail::valueOf(value));
    }
    /// The indexer's value at the index values (get_Item).
    template <class... I>
    Ref item(const I&... index) const {
        const auto values = detail::valuesOf(index...);
        return invoke("get_Item", detail::view(values));
    }
    /// Sets the indexer: the index values, then the value (set_Item).
    template <class... A>
    void setItem(const A&... indexThenValue) const {
        const auto values = detail::valuesOf(indexThenValue...);
        invoke("set_Item", detail::view(values));
    }
    /// IDisposable.Dispose of the object; the identifier stays owned until the Ref goes.
    void dispose() const;

    /// The value as T: integers of every width (any integer value that fits, an enum's too), float,
    /// double, bool, char16_t, std::string (UTF-8), std::vector<T> of those from a T[],
    /// std::chrono::system_clock::time_point from a DateTime, Decimal, Ref itself, and
    /// std::optional<T> of those (nullopt for null). A null value, or one of another kind, throws Error.
    template <class T>
    T as() const {
        using D = std::decay_t<T>;
        if constexpr (detail::IsOptional<D>::value) {
            if (isNull())
                return std::nullopt;
            return as<typename D::value_type>();
        } else if constexpr (std::is_same_v<D, Ref>) {
            return *this;
        } else if constexpr (std::is_same_v<D, bool> || std::is_same_v<D, char16_t>) {
            return static_cast<D>(detail::readUnsigned(*this, detail::KindOf<D>::kind));
        } else if constexpr (std::is_floating_point_v<D>) {
            return static_cast<D>(detail::readReal(*this));
        } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
            return static_cast<D>(detail::readSigned(*this, detail::KindOf<detail::Exact<D>>::kind));
        } else if constexpr (std::is_integral_v<D>) {
            return static_cast<D>(detail::readUnsigned(*this, detail::KindOf<detail::Exact<D>>::kind));
        } else if constexpr (std::is_same_v<D, std::string>) {
            return detail::readString(*this);
        } else if constexpr (std::is_same_v<D, std::chrono::system_clock::time_point>) {
            return detail::readTime(*this);
        } else if constexpr (std::is_same_v<D, Decimal>) {
            return Decimal{detail::readDecimal(*this)};
        } else {
            static_assert(detail::IsVector<D>::value, "as<T>: no conversion to this type");
            using E = typename D::value_type;
            D items;
            if constexpr (std::is_same_v<E, std::string>) {
                detail::readArray(*this, detail::Value::Kind::String, 0, &items);
            } else if constexpr (std::is_same_v<E, bool>) {
                for (char c : detail::readArray(*this, detail::Value::Kind::Bool, 1, nullptr))
                    items.push_back(c != 0);
            } else {
                std::string bytes = detail::readArray(*this, detail::KindOf<detail::Exact<E>>::kind, sizeof(E), nullptr);
                items.resize(bytes.size() / sizeof(E));
                if (!bytes.empty())
                    std::char_traits<char>::copy(reinterpret_cast<char*>(items.data()), bytes.data(), bytes.size());
            }
            return items;
        }
    }

    /// The items of an IEnumerable, in order: for (gxhost::Ref item : list.each()) ...
    Items each() const;

    /// Subscribes the callable to the object's event; it runs on the raising thread with each of the
    /// handler's arguments as a Ref (or as the type its parameter names, converted as as<T> does).
    /// The returned subscription ends it when it goes, and keeps this object's identifier until then.
    template <class F>
    Subscription on(const std::string& event, F callable) const {
        return subscribe(event, [callable](const std::vector<Ref>& args) mutable { callWith(callable, args); });
    }

    /// Internal: the value that passes this object as an argument.
    detail::Value value() const;

private:
    struct Owner;
    explicit Ref(std::shared_ptr<Owner> owner) : m_owner(std::move(owner)) {}
    friend class Items;
    friend class Runtime;
    /// A Ref of the delegate's identifier that also keeps its callable, which ends when the last copy goes.
    static Ref ownDelegate(const Agent& agent, HostDelegate made);
    Ref invoke(const std::string& method, detail::Values args) const;
    /// A parameterless method of a core-library interface the object implements.
    Ref invokeInterface(const std::string& interfaceName, const std::string& method) const;
    void assign(const std::string& name, const detail::Value& value) const;
    Subscription subscribe(const std::string& event, std::function<void(const std::vector<Ref>&)> handler) const;

    template <class F, class R, class... P, size_t... I>
    static void apply(F& f, R (F::*)(P...) const, const std::vector<Ref>& args, std::index_sequence<I...>) {
        check(args.size(), sizeof...(P));
        f(args[I].template as<std::decay_t<P>>()...);
    }
    template <class F, class R, class... P, size_t... I>
    static void apply(F& f, R (F::*)(P...), const std::vector<Ref>& args, std::index_sequence<I...>) {
        check(args.size(), sizeof...(P));
        f(args[I].template as<std::decay_t<P>>()...);
    }
    template <class F, class R, class... P>
    static void dispatch(F& f, R (F::*m)(P...) const, const std::vector<Ref>& args) {
        apply(f, m, args, std::index_sequence_for<P...>{});
    }
    template <class F, class R, class... P>
    static void dispatch(F& f, R (F::*m)(P...), const std::vector<Ref>& args) {
        apply(f, m, args, std::index_sequence_for<P...>{});
    }
    template <class F>
    static void callWith(F& f, const std::vector<Ref>& args) {
        dispatch(f, &F::operator(), args);
    }
    /// Refuses a handler whose parameter count is not the event's.
    static void check(size_t given, size_t taken);

    std::shared_ptr<Owner> m_owner;
};

namespace detail {

/// What a typed delegate's callable returned, as the value handed to the invoker (Null for nothing).
class DelegateResult {
public:
    template <class T>
    void set(const T& v) {
        using D = std::decay_t<T>;
        if constexpr (IsOptional<D>::value) {
            if (v)
                set(*v);
            else
                value = Value{};
        } else {
            if constexpr (std::is_same_v<D, Ref>)
                kept = v;  // the value borrows the Ref's identifier
            value = valueOf(v);
        }
    }
    Value value;
    Ref kept;
};

/// The parameter types and result of a callable's call operator.
template <class M>
struct Signature;
template <class C, class R, class... P>
struct Signature<R (C::*)(P...) const> {
    using Result = R;
    using Parameters = std::tuple<std::decay_t<P>...>;
    static constexpr size_t arity = sizeof...(P);
};
template <class C, class R, class... P>
struct Signature<R (C::*)(P...)> : Signature<R (C::*)(P...) const> {};

/// Calls the callable with the arguments converted to its parameter types, and keeps its result.
template <class F, size_t... I>
void answer(F& f, const std::vector<Ref>& args, DelegateResult& result, std::index_sequence<I...>) {
    using S = Signature<decltype(&F::operator())>;
    if constexpr (std::is_void_v<typename S::Result>)
        f(args[I].template as<std::tuple_element_t<I, typename S::Parameters>>()...);
    else
        result.set(f(args[I].template as<std::tuple_element_t<I, typename S::Parameters>>()...));
}

}  // namespace detail

/// A typed delegate: each invocation converts the arguments to the callable's parameter types, as
/// Ref::as does (a Ref parameter takes the argument as it is), and its result, as an argument of a
/// typed call is converted; the delegate hands that object to its invoker unconverted, so it must be
/// of the delegate's result type (an int for Comparison<int>, a std::string for Func<..., String>).
/// The delegate's parameter count must be the callable's, and a delegate that returns a value needs
/// a callable that returns one; Error otherwise. By-reference parameters are not written back.
/// Threads: the callable runs on the invoking thread (a pool thread, several at once) and may call
/// the SDK there; it must not wait for the invoker.
/// Ownership: the Ref owns the delegate's identifier and the callable; when its last copy goes the
/// identifier is freed and the callable ends (as HostDelegate::end), so a library that kept the
/// delegate and invokes it later gets its result type's zero value. Keep the Ref as long as calls
/// should reach the callable. Arguments come as Refs of their own, freed when the call returns unless
/// the callable kept copies.
/// Failures: when the callable throws, the invoker gets a managed exception: the DNError of a
/// gxhost::Error that has one (its causes name what the failing call threw), else a new DNError with
/// the C++ exception's code and message.
template <class F>
Ref Runtime::delegate(const std::string& typeName, F callable, const Text& assembly) {
    using S = detail::Signature<decltype(&F::operator())>;
    return makeDelegate(typeName, assembly, S::arity, !std::is_void_v<typename S::Result>,
                        [callable](const std::vector<Ref>& args, detail::DelegateResult& result) mutable {
                            detail::answer(callable, args, result, std::make_index_sequence<S::arity>{});
                        });
}

/// The items of an IEnumerable (Ref::each), read one by one through its enumerator.
class GXHOST_API Items {
public:
    class GXHOST_API iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Ref;
        using difference_type = std::ptrdiff_t;
        using pointer = const Ref*;
        using reference = const Ref&;
        const Ref& operator*() const noexcept { return m_current; }
        const Ref* operator->() const noexcept { return &m_current; }
        iterator& operator++();
        bool operator==(const iterator& o) const noexcept { return m_done == o.m_done; }
        bool operator!=(const iterator& o) const noexcept { return !(*this == o); }

    private:
        friend class Items;
        iterator(Ref enumerator, bool done);
        Ref m_enumerator, m_current;
        bool m_done;
    };
    iterator begin() const;
    iterator end() const { return iterator(Ref(), true); }

private:
    friend class Ref;
    explicit Items(Ref source) : m_source(std::move(source)) {}
    Ref m_source;
};

inline Items Ref::each() const {
    return Items(*this);
}

/// A managed type by name, for its constructors and static members. Cheap to copy.
class GXHOST_API Type {
public:
    /// The type named `name` (its full name) in `assembly` (a display name, a simple name the cache
    /// holds, or none for the core library), reached through the agent.
    Type(const Agent& agent, std::string name, Text assembly = std::nullopt);
    const std::string& name() const noexcept { return m_name; }

    /// A new object, from the public constructor the arguments' types choose (see Overloads at the top).
    template <class... A>
    Ref create(const A&... args) const {
        const auto values = detail::valuesOf(args...);
        return construct(detail::view(values));
    }
    /// Calls a static method, chosen from the arguments' types.
    template <class... A>
    Ref call(const std::string& method, const A&... args) const {
        const auto values = detail::valuesOf(args...);
        return invoke(method, detail::view(values));
    }
    /// Reads a static property or, when there is none of the name, a static field.
    Ref get(const std::string& name) const;
    /// Writes a static property or field.
    template <class V>
    void set(const std::string& name, const V& value) const {
        assign(name, detail::valueOf(value));
    }

private:
    Ref construct(detail::Values args) const;
    Ref invoke(const std::string& method, detail::Values args) const;
    void assign(const std::string& name, const detail::Value& value) const;
    Object typeObject() const;
    Agent m_agent;
    std::string m_name;
    Text m_assembly;
};

}  // namespace gxhost
