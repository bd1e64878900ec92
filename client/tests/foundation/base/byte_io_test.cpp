#include "base/byte_reader.h"
#include "base/byte_writer.h"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <vector>

namespace quellix::base {
namespace {

TEST(ByteReader, ReadsLittleEndianValues)
{
    constexpr std::array<uint8_t, 15> bytes { 0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF, 0x00, 0x00, 0x80,
        0x3F, 0xAA, 0xBB };
    ByteReader reader(bytes);
    EXPECT_EQ(reader.read_bytes(1).value()[0], 0x01);
    EXPECT_EQ(reader.read_u16().value(), 0x1234);
    EXPECT_EQ(reader.read_u32().value(), 0x12345678u);
    // A negative 16-bit value and a float come out as their bit patterns.
    EXPECT_EQ(reader.read_u16().value(), 0xFFFE);
    EXPECT_EQ(reader.read_u32().value(), 0x3F80'0000u);
    EXPECT_EQ(reader.remaining(), 2u);
    auto const rest = reader.rest();
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0], 0xAA);
    EXPECT_EQ(rest[1], 0xBB);
    ASSERT_TRUE(reader.skip(2));
    EXPECT_EQ(reader.remaining(), 0u);
    EXPECT_TRUE(reader.rest().empty());
}

TEST(ByteReader, ShortInputFailsWithoutMoving)
{
    constexpr std::array<uint8_t, 3> bytes { 1, 2, 3 };
    ByteReader reader(bytes);
    EXPECT_EQ(reader.read_u32().error(), ReadError::ShortInput);
    EXPECT_EQ(reader.remaining(), 3u);
    EXPECT_EQ(reader.read_bytes(4).error(), ReadError::ShortInput);
    EXPECT_EQ(reader.skip(4).error(), ReadError::ShortInput);
    EXPECT_EQ(reader.remaining(), 3u);
    EXPECT_EQ(reader.read_u16().value(), 0x0201);
    EXPECT_EQ(reader.read_u16().error(), ReadError::ShortInput);
    EXPECT_EQ(reader.read_bytes(1).value()[0], 3);
    EXPECT_EQ(reader.read_bytes(1).error(), ReadError::ShortInput);
    EXPECT_EQ(reader.skip(1).error(), ReadError::ShortInput);

    ByteReader empty(std::span<uint8_t const> {});
    EXPECT_TRUE(empty.read_bytes(0).has_value());
    EXPECT_TRUE(empty.skip(0).has_value());
    EXPECT_EQ(empty.read_u16().error(), ReadError::ShortInput);
}

TEST(ByteWriter, WritesLittleEndianAndRefusesOverflowWholly)
{
    std::array<uint8_t, 7> buffer {};
    ByteWriter writer(buffer);
    ASSERT_TRUE(writer.write_u16(0xBEEF));
    ASSERT_TRUE(writer.write_u32(0xFFFF'FFFEu));
    EXPECT_EQ(writer.write_u16(1).error(), WriteError::Overflow);
    EXPECT_EQ(writer.remaining(), 1u);
    constexpr std::array<uint8_t, 1> nine { 9 };
    ASSERT_TRUE(writer.write_bytes(nine));
    constexpr std::array<uint8_t, 1> zero { 0 };
    EXPECT_EQ(writer.write_bytes(zero).error(), WriteError::Overflow);
    EXPECT_EQ(writer.write_u32(0).error(), WriteError::Overflow);
    EXPECT_EQ(writer.remaining(), 0u);
    constexpr std::array<uint8_t, 7> expected { 0xEF, 0xBE, 0xFE, 0xFF, 0xFF, 0xFF, 9 };
    EXPECT_EQ(buffer, expected);
}

TEST(ByteWriter, WriterAndReaderRoundTrip)
{
    std::vector<uint8_t> bytes(12, 0xCC);
    ByteWriter writer(bytes);
    constexpr std::array<uint8_t, 2> marks { 0xAB, 0x00 };
    ASSERT_TRUE(writer.write_bytes(marks));
    ASSERT_TRUE(writer.write_u16(static_cast<uint16_t>(-300)));
    ASSERT_TRUE(writer.write_u32(0xDEADBEEF));
    ASSERT_TRUE(writer.write_u32(0x8000'0001u));
    EXPECT_EQ(writer.remaining(), 0u);

    ByteReader reader(bytes);
    auto const read_marks = reader.read_bytes(2).value();
    EXPECT_TRUE(std::equal(read_marks.begin(), read_marks.end(), marks.begin(), marks.end()));
    EXPECT_EQ(static_cast<int16_t>(reader.read_u16().value()), -300);
    EXPECT_EQ(reader.read_u32().value(), 0xDEADBEEFu);
    EXPECT_EQ(reader.read_u32().value(), 0x8000'0001u);
    EXPECT_EQ(reader.remaining(), 0u);
}

}
}
