// The clip names and file names, and the weapon and chat sound choices.
#include "sound/sound_table.h"

#include <algorithm>

namespace quellix::sound {

namespace {

// The X-macro expands each enumerator to its own name as a string, in enum order, so
// SOUND_NAMES[i] names SoundId i.
constexpr std::array<std::string_view, SOUND_CLIP_COUNT> SOUND_NAMES {
#define QX_SOUND_ID_NAME(name) #name,
    QX_FOR_EACH_SOUND_ID(QX_SOUND_ID_NAME)
#undef QX_SOUND_ID_NAME
};

// Each clip's file is its name in lower case, except the three whose files have shorter names.
constexpr std::array<std::string_view, SOUND_CLIP_COUNT> SOUND_FILE_NAMES { "gun1.flac", "gun2.flac", "gun3.flac",
    "gun4.flac", "bomb1.flac", "bomb2.flac", "bomb3.flac", "bomb4.flac", "mine1.flac", "mine2.flac", "mine3.flac",
    "mine4.flac", "ebomb1.flac", "ebomb2.flac", "ebomb3.flac", "ebomb4.flac", "thor.flac", "burst.flac", "repel.flac",
    "decoy.flac", "rocket1.flac", "rocket2.flac", "explode0.flac", "explode1.flac", "explode2.flac", "ebombex.flac",
    "thrust.flac", "rev.flac", "warp.flac", "warppnt.flac", "bounce.flac", "wall.flac", "cloak.flac", "stealth.flac",
    "xradar.flac", "off.flac", "antiwarp.flac", "hum.flac", "multion.flac", "multioff.flac", "prize.flac", "catch.flac",
    "throw.flac", "ballbnc.flac", "goal.flac", "flag.flac", "victory.flac", "alarm.flac", "bong2.flac", "bong26.flac",
    "bong30.flac", "bong50.flac", "bong51.flac", "bong52.flac", "bong70.flac", "bong71.flac", "bong72.flac",
    "bong91.flac", "bong92.flac", "bong93.flac" };

// The level is clamped to 3, and the four clips of each family must stay consecutive in the enum.
// For example, Gun1 at level 7 gives Gun1 + 3 = Gun4.
SoundId offset(SoundId first, uint8_t level)
{
    return static_cast<SoundId>(static_cast<uint8_t>(first) + std::min<uint8_t>(level, 3));
}

struct ChatSoundCode {
    uint8_t code;
    SoundId sound;
};

// Chat codes are sparse, so they are kept as pairs and looked up by a linear scan. Any code not
// listed gives None.
constexpr std::array<ChatSoundCode, 14> CHAT_SOUNDS { {
    { 2, SoundId::Bong2 },
    { 26, SoundId::Bong26 },
    { 30, SoundId::Bong30 },
    { 50, SoundId::Bong50 },
    { 51, SoundId::Bong51 },
    { 52, SoundId::Bong52 },
    { 70, SoundId::Bong70 },
    { 71, SoundId::Bong71 },
    { 72, SoundId::Bong72 },
    { 91, SoundId::Bong91 },
    { 92, SoundId::Bong92 },
    { 93, SoundId::Bong93 },
    { 103, SoundId::Victory },
    { 104, SoundId::Goal },
} };

}

std::string_view sound_name(SoundId id)
{
    auto const index = static_cast<std::size_t>(id);
    // None and any larger value fall outside the table and give "None" instead of reading past the
    // array.
    return index < SOUND_CLIP_COUNT ? SOUND_NAMES[index] : std::string_view("None");
}

std::string_view sound_file_name(SoundId id)
{
    auto const index = static_cast<std::size_t>(id);
    // None has no file, so an empty view is returned for it and for any index past the table.
    return index < SOUND_CLIP_COUNT ? SOUND_FILE_NAMES[index] : std::string_view();
}

SoundId weapon_sound(FiredWeapon const& weapon)
{
    switch (weapon.kind) {
    // Bullets and bouncing bullets share the four gun clips.
    case 1:
    case 2:
        return offset(SoundId::Gun1, weapon.level);
    case 3:
    case 4:
        // EMP is tested before mine, so an EMP mine plays the EBomb clips. For example, kind 3,
        // level 2 with mine set and emp clear gives Mine3.
        if (weapon.emp)
            return offset(SoundId::EBomb1, weapon.level);
        return offset(weapon.mine ? SoundId::Mine1 : SoundId::Bomb1, weapon.level);
    case 5:
        return SoundId::Repel;
    case 6:
        return SoundId::Decoy;
    case 7:
        return SoundId::Burst;
    case 8:
        return SoundId::Thor;
    default:
        return SoundId::None;
    }
}

SoundId chat_sound(uint8_t sound_code)
{
    for (auto const& entry : CHAT_SOUNDS) {
        if (entry.code == sound_code)
            return entry.sound;
    }
    return SoundId::None;
}

}
