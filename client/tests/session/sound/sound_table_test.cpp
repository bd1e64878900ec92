/*
 * Checks the sound table's lookups against fixed cases: each clip id's file name and display name,
 * the clip a fired weapon makes from its kind, level and two flags, and the clip a chat code
 * selects. Inputs outside each known range must give SoundId::None, whose file name is empty while
 * its display name is "None".
 */
#include "sound/sound_table.h"

#include "base/unicode.h"

#include <gtest/gtest.h>
#include <string>

namespace quellix::sound {
namespace {

TEST(SoundTable, FileNamesAreTheLowerCaseNamesExceptThreeShortOnes)
{
    EXPECT_EQ(sound_file_name(SoundId::Brick), "wall.flac");
    EXPECT_EQ(sound_file_name(SoundId::WarpPoint), "warppnt.flac");
    EXPECT_EQ(sound_file_name(SoundId::BallBounce), "ballbnc.flac");
    EXPECT_EQ(sound_file_name(SoundId::None), "");
    EXPECT_EQ(sound_name(SoundId::None), "None");
    // Every index below SOUND_CLIP_COUNT is cast straight to an id. Apart from the three short
    // names, each file name is the ASCII-lowercased display name plus ".flac", so Gun1 gives
    // "gun1.flac".
    for (std::size_t index = 0; index < SOUND_CLIP_COUNT; ++index) {
        auto const id = static_cast<SoundId>(index);
        if (id == SoundId::Brick || id == SoundId::WarpPoint || id == SoundId::BallBounce)
            continue;
        SCOPED_TRACE(sound_name(id));
        EXPECT_EQ(sound_file_name(id), base::ascii_lowercase(sound_name(id)) + ".flac");
    }
    EXPECT_EQ(sound_name(SoundId::Gun1), "Gun1");
    EXPECT_EQ(sound_name(SoundId::Bong93), "Bong93");
    EXPECT_EQ(static_cast<int>(SoundId::Alarm), 47);
}

TEST(SoundTable, WeaponSounds)
{
    struct Case {
        FiredWeapon weapon;
        SoundId expected;
    };
    // The first two fields are the kind and level the trace prints. Kinds 0, 9 and 255 give None.
    // Level picks among numbered clips: kind 1 level 3 gives Gun4, and kind 2 level 7 still gives
    // Gun4.
    Case const cases[] = {
        { { 1, 0, false, false }, SoundId::Gun1 },
        { { 1, 3, false, false }, SoundId::Gun4 },
        { { 2, 7, false, false }, SoundId::Gun4 },
        { { 3, 1, false, false }, SoundId::Bomb2 },
        { { 3, 0, true, false }, SoundId::Mine1 },
        { { 4, 3, true, false }, SoundId::Mine4 },
        { { 3, 0, false, true }, SoundId::EBomb1 },
        // An EMP mine sounds as an EMP bomb.
        { { 4, 2, true, true }, SoundId::EBomb3 },
        { { 5, 0, false, false }, SoundId::Repel },
        { { 6, 0, false, false }, SoundId::Decoy },
        { { 7, 0, false, false }, SoundId::Burst },
        { { 8, 3, false, false }, SoundId::Thor },
        { { 0, 0, false, false }, SoundId::None },
        { { 9, 0, false, false }, SoundId::None },
        { { 255, 0, true, true }, SoundId::None },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << int(test.weapon.kind) << " level " << int(test.weapon.level));
        EXPECT_EQ(weapon_sound(test.weapon), test.expected);
    }
    // Pins the EMP mine's clip to the number 14 as well as to its name.
    EXPECT_EQ(static_cast<int>(weapon_sound({ 4, 2, true, true })), 14);
}

TEST(SoundTable, ChatSounds)
{
    struct Case {
        uint8_t code;
        SoundId expected;
    };
    // Only listed codes map; 0, 1, 3, 105 and 255 give None, and 103 and 104 leave the Bong clips
    // for Victory and Goal.
    Case const cases[] = {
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
        { 0, SoundId::None },
        { 1, SoundId::None },
        { 3, SoundId::None },
        { 105, SoundId::None },
        { 255, SoundId::None },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(int(test.code));
        EXPECT_EQ(chat_sound(test.code), test.expected);
    }
    // Ties the chat lookup to the file-name table: code 103's clip loads from "victory.flac".
    EXPECT_EQ(sound_file_name(chat_sound(103)), "victory.flac");
}

}
}
