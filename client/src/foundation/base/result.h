// Result<T, E>: a value or an error, spelled like std::expected, which libstdc++ 12 lacks in C++20.
#pragma once

#include "base/verify.h"

#include <type_traits>
#include <utility>
#include <variant>

namespace quellix::base {

/// The error alternative of a Result, as std::unexpected is for std::expected.
template <typename E>
class Unexpected {
public:
    // Explicit, so a bare E never turns into an error by accident; callers write Unexpected(e).
    constexpr explicit Unexpected(E error)
        : m_error(std::move(error))
    {
    }

    constexpr E const& error() const& { return m_error; }
    constexpr E& error() & { return m_error; }
    // The rvalue overload lets TRY move the error out instead of copying it.
    constexpr E&& error() && { return std::move(m_error); }

private:
    E m_error;
};

// Lets Unexpected(ParseIntError::Empty) deduce Unexpected<ParseIntError> without naming the type.
template <typename E>
Unexpected(E) -> Unexpected<E>;

/// Either a value of T or an error of E. Reading the wrong alternative is a broken invariant.
template <typename T, typename E>
class [[nodiscard]] Result {
public:
    using value_type = T;
    using error_type = E;

    // Takes anything T can be built from. Result and Unexpected<E> are excluded so copies use the
    // copy constructor and an error is never stored as a value. Index 0 of the variant holds the
    // value.
    template <typename U = T>
    requires std::is_constructible_v<T, U&&> &&(!std::is_same_v<std::remove_cvref_t<U>, Result>)&&(
        !std::is_same_v<std::remove_cvref_t<U>, Unexpected<E>>)constexpr Result(U&& value)
        : m_storage(std::in_place_index<0>, std::forward<U>(value))
    {
    }

    // Accepts an error of another type G when E can be built from it, so a Result can be returned
    // as a Result whose E converts from it.
    template <typename G>
    requires std::is_constructible_v<E, G const&>
    constexpr Result(Unexpected<G> const& error)
        : m_storage(std::in_place_index<1>, error.error())
    {
    }

    template <typename G>
    requires std::is_constructible_v<E, G&&>
    constexpr Result(Unexpected<G>&& error)
        : m_storage(std::in_place_index<1>, std::move(error).error())
    {
    }

    // Index 0 is the value and index 1 the error; every constructor picks one of the two
    // explicitly.
    constexpr bool has_value() const { return m_storage.index() == 0; }
    constexpr explicit operator bool() const { return has_value(); }

    constexpr T& value() &
    {
        // Reading the value of a failed Result goes through QX_VERIFY before std::get.
        QX_VERIFY(has_value());
        return std::get<0>(m_storage);
    }
    constexpr T const& value() const&
    {
        QX_VERIFY(has_value());
        return std::get<0>(m_storage);
    }
    constexpr T&& value() &&
    {
        QX_VERIFY(has_value());
        return std::get<0>(std::move(m_storage));
    }

    constexpr E& error() &
    {
        QX_VERIFY(!has_value());
        return std::get<1>(m_storage);
    }
    constexpr E const& error() const&
    {
        QX_VERIFY(!has_value());
        return std::get<1>(m_storage);
    }
    constexpr E&& error() &&
    {
        QX_VERIFY(!has_value());
        return std::get<1>(std::move(m_storage));
    }

    constexpr T& operator*() & { return value(); }
    constexpr T const& operator*() const& { return value(); }
    constexpr T&& operator*() && { return std::move(*this).value(); }
    constexpr T* operator->() { return &value(); }
    constexpr T const* operator->() const { return &value(); }

    template <typename U>
    constexpr T value_or(U&& fallback) const&
    {
        // Does not verify. On error the fallback is converted to T with static_cast and returned
        // by value.
        return has_value() ? std::get<0>(m_storage) : static_cast<T>(std::forward<U>(fallback));
    }

private:
    std::variant<T, E> m_storage;
};

/// Result of an operation that gives nothing but may fail.
template <typename E>
class [[nodiscard]] Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    // A default-built Result<void, E> is a success. m_error is value-initialised, so this form
    // needs E to be default-constructible.
    constexpr Result() = default;

    template <typename G>
    requires std::is_constructible_v<E, G const&>
    constexpr Result(Unexpected<G> const& error)
        : m_error(error.error())
        , m_failed(true)
    {
    }

    template <typename G>
    requires std::is_constructible_v<E, G&&>
    constexpr Result(Unexpected<G>&& error)
        : m_error(std::move(error).error())
        , m_failed(true)
    {
    }

    constexpr bool has_value() const { return !m_failed; }
    constexpr explicit operator bool() const { return has_value(); }
    // Only checks for success; there is nothing to return.
    constexpr void value() const { QX_VERIFY(has_value()); }

    constexpr E& error() &
    {
        QX_VERIFY(m_failed);
        return m_error;
    }
    constexpr E const& error() const&
    {
        QX_VERIFY(m_failed);
        return m_error;
    }
    constexpr E&& error() &&
    {
        QX_VERIFY(m_failed);
        return std::move(m_error);
    }

private:
    E m_error {};
    bool m_failed { false };
};

}

namespace quellix {
using base::Result;
using base::Unexpected;
}

// The inner macro pastes, and the outer one makes sure __COUNTER__ is expanded to its number
// before pasting.
#define QX_CONCAT_INNER(a, b) a##b
#define QX_CONCAT(a, b) QX_CONCAT_INNER(a, b)

/// Evaluates a Result; on error returns that error from the enclosing function, else yields the value. Each
/// expansion names its temporary apart, so a TRY inside a lambda inside a TRY shadows nothing.
#define TRY(expression) QX_TRY_NAMED(expression, QX_CONCAT(_qx_try_result_, __COUNTER__))

// A GNU statement expression: the block's value is its last statement, and the return inside
// leaves the enclosing function. auto&& binds a temporary Result and extends its lifetime to the
// block. The function's own Result must be constructible from Unexpected of the error type.
#define QX_TRY_NAMED(expression, result)                                                                               \
    __extension__({                                                                                                    \
        auto&& result = (expression);                                                                                  \
        if (!result.has_value())                                                                                       \
            return ::quellix::base::Unexpected(std::move(result).error());                                             \
        std::move(result).value();                                                                                     \
    })
