#include "base/crc32.h"

#include <gtest/gtest.h>

#include <span>
#include <string_view>
#include <vector>

namespace quellix::base {
namespace {

std::span<uint8_t const> bytes_of(std::string_view text)
{
    return { reinterpret_cast<uint8_t const*>(text.data()), text.size() };
}

// The standard CRC-32's check value, and the same CRC-32 however the bytes are cut into pieces.
TEST(Crc32, TheStandardCheckValueWholeOrInPieces)
{
    Crc32 check;
    check.add(bytes_of("123456789"));
    EXPECT_EQ(check.value(), 0xCBF43926u);
    EXPECT_EQ(Crc32 {}.value(), 0u) << "of nothing";
    std::vector<uint8_t> file(100'000);
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<uint8_t>(i * 2654435761u >> 11);
    Crc32 all;
    all.add(file);
    uint32_t const whole = all.value();
    for (std::size_t const piece : { std::size_t { 1 }, std::size_t { 7 }, std::size_t { 4096 }, file.size() }) {
        SCOPED_TRACE(piece);
        Crc32 crc;
        for (std::size_t done = 0; done < file.size(); done += piece)
            crc.add(std::span(file).subspan(done, std::min(piece, file.size() - done)));
        EXPECT_EQ(crc.value(), whole);
    }
}

}
}
