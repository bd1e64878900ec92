// Decoding through SDL and reading the file header fields.
#include "assets/bmp_image.h"

#include <fstream>
#include <iterator>

namespace quellix::test {

namespace {

// Reads a little-endian 32-bit field, so header bytes 36 04 00 00 give 1078; a field that would
// run past the end of the bytes reads as 0.
std::uint32_t u32_at(std::span<std::uint8_t const> bytes, std::size_t at)
{
    if (bytes.size() < at + 4)
        return 0;
    return std::uint32_t { bytes[at] } | std::uint32_t { bytes[at + 1] } << 8 | std::uint32_t { bytes[at + 2] } << 16
        | std::uint32_t { bytes[at + 3] } << 24;
}

}

BmpImage decode_bmp(std::span<std::uint8_t const> bytes)
{
    BmpImage image;
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    // With 1 as its second argument SDL_LoadBMP_RW closes the memory stream itself, and the
    // unique_ptr frees the surface on every return below.
    std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> surface(SDL_LoadBMP_RW(rw, 1), SDL_FreeSurface);
    // Only palette surfaces are read, so a refused or non-palette bitmap comes back with width 0.
    if (!surface || !surface->format->palette)
        return image;
    image.width = surface->w;
    image.height = surface->h;
    image.bits_per_pixel = surface->format->BitsPerPixel;
    // Offsets 10, 22 and 30 are the BMP header's pixel-data offset, height and compression fields.
    image.pixel_offset = u32_at(bytes, 10);
    image.header_height = static_cast<std::int32_t>(u32_at(bytes, 22));
    image.compression = u32_at(bytes, 30);
    SDL_Palette const* palette = surface->format->palette;
    image.texels.resize(static_cast<std::size_t>(image.width * image.height));
    auto const* pixels = static_cast<std::uint8_t const*>(surface->pixels);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            // Each texel is a one-byte palette index; rows are stepped by pitch, not width,
            // because the surface may pad them.
            std::uint8_t index = pixels[y * surface->pitch + x];
            // An index past the palette's end reads as black.
            SDL_Color c = index < palette->ncolors ? palette->colors[index] : SDL_Color { 0, 0, 0, 0 };
            image.texels[static_cast<std::size_t>(y * image.width + x)] = { c.r, c.g, c.b };
        }
    return image;
}

std::vector<std::uint8_t> read_file(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

}
