// Lookups in the fixed name tables of the input vocabulary, where an enumerator's number is its table index.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace quellix::input {

/// The enumerator whose stored name is `name`, matched exactly; none for any other text.
template <typename Enum, std::size_t N>
constexpr std::optional<Enum> enum_from_name(std::array<std::string_view, N> const& names, std::string_view name)
{
    for (std::size_t index = 0; index < N; ++index) {
        if (names[index] == name)
            return static_cast<Enum>(index);
    }
    return std::nullopt;
}

}
