// The level file writer, read back by the program's level reader; the checksum and the embedding source.
#include "level_file.h"

#include "map/lvl.h"

#include <gtest/gtest.h>

namespace quellix::map_gen {

namespace {

// A bitmap stand-in: "BM", its own length as the size field, then filler.
std::vector<std::uint8_t> bitmap(std::uint32_t length)
{
    // Every byte is 0x5A except "BM" at the start and the length as a little-endian 32-bit field
    // at offsets 2 to 5, so 70 gives bytes 70, 0, 0, 0.
    std::vector<std::uint8_t> bytes(length, 0x5A);
    bytes[0] = 'B';
    bytes[1] = 'M';
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<std::size_t>(2 + i)] = static_cast<std::uint8_t>(length >> (8 * i));
    return bytes;
}

}

TEST(LevelFile, RecordsFollowTheBitmapAndReadBack)
{
    // Tile 1 at (5, 7), tile 171 at the far corner (1023, 1023), and tile 163 at (40, 41).
    std::vector<std::uint32_t> records { 5u | (7u << 12) | (1u << 24), 1023u | (1023u << 12) | (171u << 24),
        40u | (41u << 12) | (163u << 24) };
    auto file = level_file(bitmap(70), records);
    ASSERT_TRUE(file);
    // Records follow the 70 bitmap bytes at four bytes each: 70 + 3 * 4.
    ASSERT_EQ(file->size(), 70u + 12u);
    // Byte 70 holds x = 5 and byte 73 holds tile 1, so records are written low byte first.
    EXPECT_EQ((*file)[70], 5);
    EXPECT_EQ((*file)[73], 1);

    auto read = map::read_lvl("test.lvl", *file, std::nullopt);
    ASSERT_TRUE(read.has_value()) << map::to_string(read.error());
    EXPECT_EQ(read.value().dropped_records, 0u);
    map::Map const& m = read.value().map;
    EXPECT_EQ(m.grid.at(5, 7), 1);
    EXPECT_EQ(m.grid.at(1023, 1023), 171);
    EXPECT_EQ(m.grid.at(40, 41), 163);
    // Only the third record, whose tile 163 is in the door range 162 to 169, is expected among the
    // doors.
    EXPECT_EQ(m.doors, (map::TileRecordList { records[2] }));
}

TEST(LevelFile, RefusesABitmapWhoseSizeFieldIsNotItsLength)
{
    auto wrong = bitmap(70);
    // The size field now says 71 for 70 bytes.
    wrong[2] = 71;
    EXPECT_FALSE(level_file(wrong, {}).has_value());
    auto not_bmp = bitmap(70);
    not_bmp[0] = 'Q';
    EXPECT_FALSE(level_file(not_bmp, {}).has_value());
    // Three bytes cannot hold the four-byte size field.
    EXPECT_FALSE(level_file(std::vector<std::uint8_t> { 'B', 'M', 5 }, {}).has_value());
}

TEST(LevelFile, ChecksumIsZlibsCrc32AndTheSourceCarriesIt)
{
    std::string check = "123456789";
    std::vector<std::uint8_t> bytes(check.begin(), check.end());
    // 0xCBF43926 is the standard CRC-32 check value for "123456789", and empty input gives 0.
    EXPECT_EQ(crc32_of(bytes), 0xCBF43926u);
    EXPECT_EQ(crc32_of({}), 0u);

    std::string source = embedded_source(bytes, "tutorial_map/generated_data.h", "quellix::tutorial_map::generated");
    EXPECT_NE(source.find("#include \"tutorial_map/generated_data.h\""), std::string::npos);
    EXPECT_NE(source.find("namespace quellix::tutorial_map::generated {"), std::string::npos);
    // Bytes are written in decimal, '1' through '9' as 49 to 57, followed by a trailing comma.
    EXPECT_NE(source.find("LEVEL_FILE[9] = {\n    49, 50, 51, 52, 53, 54, 55, 56, 57,\n};"), std::string::npos);
    // 3421780262 is 0xCBF43926 in decimal.
    EXPECT_NE(source.find("LEVEL_FILE_CRC32 = 3421780262u;"), std::string::npos);
}

}
