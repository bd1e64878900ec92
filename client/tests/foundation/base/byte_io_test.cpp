#include "base/byte_reader.h"
#include "base/byte_writer.h"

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
    EXPECT_EQ(reader.read_u8().value(), 0x01);
    EXPECT_EQ(reader.read_u16().value(), 0x1234);
    EXPECT_EQ(reader.read_u32().value(), 0x12345678u);
    EXPECT_EQ(reader.read_i16().value(), -2);
    EXPECT_EQ(reader.read_f32().value(), 1.0f);
    EXPECT_EQ(reader.remaining(), 2u);
    auto const rest = reader.read_rest();
    EXPECT_EQ(rest.size(), 2u);
    EXPECT_TRUE(reader.at_end());
}

TEST(ByteReader, ShortInputFailsWithoutMoving)
{
    constexpr std::array<uint8_t, 3> bytes { 1, 2, 3 };
    ByteReader reader(bytes);
    EXPECT_EQ(reader.read_u32().error(), ReadError::ShortInput);
    EXPECT_EQ(reader.position(), 0u);
    EXPECT_EQ(reader.read_bytes(4).error(), ReadError::ShortInput);
    EXPECT_EQ(reader.skip(4).error(), ReadError::ShortInput);
    EXPECT_EQ(reader.read_u16().value(), 0x0201);
    EXPECT_EQ(reader.read_u16().error(), ReadError::ShortInput);
    EXPECT_EQ(reader.read_u8().value(), 3);
    EXPECT_EQ(reader.read_u8().error(), ReadError::ShortInput);
    EXPECT_EQ(reader.peek_u8().error(), ReadError::ShortInput);

    ByteReader empty(std::span<uint8_t const> {});
    EXPECT_TRUE(empty.read_bytes(0).has_value());
    EXPECT_EQ(empty.read_u8().error(), ReadError::ShortInput);
}

TEST(ByteWriter, WritesLittleEndianAndRefusesOverflowWholly)
{
    std::array<uint8_t, 7> buffer {};
    ByteWriter writer(buffer);
    ASSERT_TRUE(writer.write_u16(0xBEEF));
    ASSERT_TRUE(writer.write_i32(-2));
    EXPECT_EQ(writer.write_u16(1).error(), WriteError::Overflow);
    EXPECT_EQ(writer.position(), 6u);
    ASSERT_TRUE(writer.write_u8(9));
    EXPECT_EQ(writer.write_zeros(1).error(), WriteError::Overflow);
    constexpr std::array<uint8_t, 7> expected { 0xEF, 0xBE, 0xFE, 0xFF, 0xFF, 0xFF, 9 };
    EXPECT_EQ(buffer, expected);
}

TEST(ByteWriter, AppenderAndReaderRoundTrip)
{
    std::vector<uint8_t> bytes;
    ByteAppender appender(bytes);
    appender.write_u8(0xAB);
    appender.write_i16(-300);
    appender.write_u32(0xDEADBEEF);
    appender.write_i64(-1234567890123);
    appender.write_f64(0.1);
    appender.write_zeros(2);

    ByteReader reader(bytes);
    EXPECT_EQ(reader.read_u8().value(), 0xAB);
    EXPECT_EQ(reader.read_i16().value(), -300);
    EXPECT_EQ(reader.read_u32().value(), 0xDEADBEEFu);
    EXPECT_EQ(reader.read_i64().value(), -1234567890123);
    EXPECT_EQ(reader.read_f64().value(), 0.1);
    EXPECT_EQ(reader.read_u16().value(), 0);
    EXPECT_TRUE(reader.at_end());
}

}
}
