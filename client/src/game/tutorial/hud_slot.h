// The HUD's anchor slots: which HUD element each of the ten screen rectangles of a HUD layout stands for. The
// view and the application fill them every frame, the session hands them to the tutorial, which places its
// guide by them; both sides index them by these names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quellix::tutorial {

/// A HUD element's slot in a HUD layout, in the layout's order.
enum class HudSlot : uint8_t {
    Radar,
    Energy,
    Items,
    Chat,
    Statbox,
    Burst,
    Repel,
    Thor,
    Rocket,
    Menu,
};

inline constexpr std::size_t HUD_SLOTS = 10;
static_assert(static_cast<std::size_t>(HudSlot::Menu) + 1 == HUD_SLOTS);

/// One value per HUD slot, read and written by its slot; a plain index still reaches each in order.
template <typename T>
struct HudSlotArray : std::array<T, HUD_SLOTS> {
    using std::array<T, HUD_SLOTS>::operator[];
    constexpr T& operator[](HudSlot slot) { return (*this)[static_cast<std::size_t>(slot)]; }
    constexpr T const& operator[](HudSlot slot) const { return (*this)[static_cast<std::size_t>(slot)]; }
};

}
