// The game's 60 sound clips by number, their file names, and which clip a fired weapon or a chat message plays.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quellix::sound {

// The clips in number order.
#define QX_FOR_EACH_SOUND_ID(X)                                                                                        \
    X(Gun1)                                                                                                            \
    X(Gun2)                                                                                                            \
    X(Gun3)                                                                                                            \
    X(Gun4)                                                                                                            \
    X(Bomb1)                                                                                                           \
    X(Bomb2)                                                                                                           \
    X(Bomb3)                                                                                                           \
    X(Bomb4)                                                                                                           \
    X(Mine1)                                                                                                           \
    X(Mine2)                                                                                                           \
    X(Mine3)                                                                                                           \
    X(Mine4)                                                                                                           \
    X(EBomb1)                                                                                                          \
    X(EBomb2)                                                                                                          \
    X(EBomb3)                                                                                                          \
    X(EBomb4)                                                                                                          \
    X(Thor)                                                                                                            \
    X(Burst)                                                                                                           \
    X(Repel)                                                                                                           \
    X(Decoy)                                                                                                           \
    X(Rocket1)                                                                                                         \
    X(Rocket2)                                                                                                         \
    X(Explode0)                                                                                                        \
    X(Explode1)                                                                                                        \
    X(Explode2)                                                                                                        \
    X(EBombEx)                                                                                                         \
    X(Thrust)                                                                                                          \
    X(Rev)                                                                                                             \
    X(Warp)                                                                                                            \
    X(WarpPoint)                                                                                                       \
    X(Bounce)                                                                                                          \
    X(Brick)                                                                                                           \
    X(Cloak)                                                                                                           \
    X(Stealth)                                                                                                         \
    X(XRadar)                                                                                                          \
    X(Off)                                                                                                             \
    X(Antiwarp)                                                                                                        \
    X(Hum)                                                                                                             \
    X(MultiOn)                                                                                                         \
    X(MultiOff)                                                                                                        \
    X(Prize)                                                                                                           \
    X(Catch)                                                                                                           \
    X(Throw)                                                                                                           \
    X(BallBounce)                                                                                                      \
    X(Goal)                                                                                                            \
    X(Flag)                                                                                                            \
    X(Victory)                                                                                                         \
    X(Alarm)                                                                                                           \
    X(Bong2)                                                                                                           \
    X(Bong26)                                                                                                          \
    X(Bong30)                                                                                                          \
    X(Bong50)                                                                                                          \
    X(Bong51)                                                                                                          \
    X(Bong52)                                                                                                          \
    X(Bong70)                                                                                                          \
    X(Bong71)                                                                                                          \
    X(Bong72)                                                                                                          \
    X(Bong91)                                                                                                          \
    X(Bong92)                                                                                                          \
    X(Bong93)

/// One clip, or `None`. The value is the clip's number.
enum class SoundId : uint8_t {
#define QX_SOUND_ID_ENUMERATOR(name) name,
    QX_FOR_EACH_SOUND_ID(QX_SOUND_ID_ENUMERATOR)
#undef QX_SOUND_ID_ENUMERATOR
    /// No sound: what the choices below answer when nothing is to be played; never a clip.
    None,
};

/// Number of clips (60); `SoundId::None` is this number.
inline constexpr std::size_t SOUND_CLIP_COUNT = 60;
static_assert(static_cast<std::size_t>(SoundId::None) == SOUND_CLIP_COUNT);

/// The folder the clips are read from, relative to the game folder.
inline constexpr std::string_view SOUND_FOLDER = "www/sounds/";

/// The clip's variant name as log lines show it ("Gun1", "WarpPoint"); "None" for `SoundId::None`.
std::string_view sound_name(SoundId id);

/// The clip's file name in the sound folder ("gun1.flac", "warppnt.flac"); an empty text for `SoundId::None`.
std::string_view sound_file_name(SoundId id);

/// A fired weapon as the sound choice sees it.
struct FiredWeapon {
    /// The zone's weapon type: 1 bullet, 2 bouncing bullet, 3 bomb, 4 proximity bomb, 5 repel, 6 decoy,
    /// 7 burst, 8 thor; any other value is no weapon.
    uint8_t kind { 0 };
    /// 0 to 3; higher levels sound as level 3.
    uint8_t level { 0 };
    /// A bomb laid as a mine.
    bool mine { false };
    /// The firing ship's bombs are EMP bombs; wins over `mine`.
    bool emp { false };
};

/// The clip a fired weapon plays, or `SoundId::None`.
SoundId weapon_sound(FiredWeapon const& weapon);

/// The clip of a zone chat message's sound code, or `SoundId::None` for a code without one.
SoundId chat_sound(uint8_t sound_code);

}
