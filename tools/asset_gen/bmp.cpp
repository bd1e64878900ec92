// Median-cut quantisation and the BMP writer.
#include "bmp.h"

#include <map>
#include <stdexcept>

namespace quellix::asset_gen {

namespace {

// Holds the distinct colours of one median-cut box with their texel counts. quantize splits these
// boxes until the palette is full, and each box becomes one palette entry.
struct Bucket {
    std::vector<std::pair<Rgb8, std::uint32_t>> colors;
};

// Maps channel number 0, 1, 2 to red, green, blue; any other k reads blue.
int channel(Rgb8 c, int k) { return k == 0 ? c.r : (k == 1 ? c.g : c.b); }

// Count-weighted average of the bucket's colours, rounded to nearest. Every bucket quantize builds
// is non-empty, so weight is never zero here.
Rgb8 bucket_mean(Bucket const& bucket)
{
    double sum[3] = { 0, 0, 0 };
    double weight = 0;
    for (auto const& [color, count] : bucket.colors) {
        for (int k = 0; k < 3; ++k)
            sum[k] += channel(color, k) * static_cast<double>(count);
        weight += count;
    }
    Rgb8 mean { static_cast<std::uint8_t>(sum[0] / weight + 0.5), static_cast<std::uint8_t>(sum[1] / weight + 0.5),
        static_cast<std::uint8_t>(sum[2] / weight + 0.5) };
    // Averaging non-black colours can still round to black: (0,0,1), (1,0,0) and (0,1,0) once each
    // give thirds that round to 0. The substitute keeps index 0 the only black entry, so no art
    // colour becomes the colour key.
    if (mean.is_black())
        mean = { 6, 6, 6 };
    return mean;
}

// Returns the channel with the largest max-minus-min spread and stores that spread in range.
// Starting range at -1 means a single-colour bucket still picks channel 0, and ties keep the lower
// channel.
int widest_channel(Bucket const& bucket, int& range)
{
    int best = 0;
    range = -1;
    for (int k = 0; k < 3; ++k) {
        int lo = 255;
        int hi = 0;
        for (auto const& entry : bucket.colors) {
            lo = std::min(lo, channel(entry.first, k));
            hi = std::max(hi, channel(entry.first, k));
        }
        if (hi - lo > range) {
            range = hi - lo;
            best = k;
        }
    }
    return best;
}

// Squared distance with channel weights 3, 4, 2, so a green difference costs most and a blue one
// least; only the fallback lookup uses it.
int distance(Rgb8 a, Rgb8 b)
{
    int dr = a.r - b.r;
    int dg = a.g - b.g;
    int db = a.b - b.b;
    return dr * dr * 3 + dg * dg * 4 + db * db * 2;
}

// Packs a colour as 0xRRGGBB to key the maps; quantize unpacks keys again with the same shifts.
std::uint32_t key(Rgb8 c) { return static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 | c.b; }

}

IndexedImage quantize(SheetImage const& image, std::vector<Rgb8> const& exact)
{
    // Counts each non-black colour that is not in exact; black and exact colours get fixed palette
    // slots instead of buckets.
    std::map<std::uint32_t, std::uint32_t> histogram;
    std::map<std::uint32_t, bool> is_exact;
    for (Rgb8 c : exact)
        is_exact[key(c)] = true;
    for (Rgb8 c : image.texels())
        if (!c.is_black() && !is_exact.contains(key(c)))
            ++histogram[key(c)];

    IndexedImage out;
    out.width = image.width();
    out.height = image.height();
    // Slot 0 is the default Rgb8, which index_of later resolves for every black texel. Exact
    // colours follow in key order, so their indices don't depend on the order of the exact vector.
    std::vector<Rgb8> palette { Rgb8 {} };
    for (auto const& [k, flag] : is_exact)
        palette.push_back(
            { static_cast<std::uint8_t>(k >> 16), static_cast<std::uint8_t>(k >> 8), static_cast<std::uint8_t>(k) });
    if (palette.size() > 256)
        throw std::runtime_error("too many exact colours for one palette");

    // Buckets get the slots that are left; the loop below stops once their count reaches room.
    std::size_t room = 256 - palette.size();
    std::vector<Bucket> buckets;
    if (!histogram.empty()) {
        Bucket all;
        for (auto const& [k, count] : histogram)
            all.colors.push_back({ { static_cast<std::uint8_t>(k >> 16), static_cast<std::uint8_t>(k >> 8),
                                       static_cast<std::uint8_t>(k) },
                count });
        buckets.push_back(std::move(all));
    }
    // Each pass splits one bucket into two non-empty ones. The loop also ends early when no bucket
    // has two colours left.
    while (!buckets.empty() && buckets.size() < room) {
        // Split the bucket with the widest spread, weighted by how many texels it covers.
        std::size_t pick = buckets.size();
        double best = 0;
        for (std::size_t i = 0; i < buckets.size(); ++i) {
            if (buckets[i].colors.size() < 2)
                continue;
            int range = 0;
            widest_channel(buckets[i], range);
            double texels = 0;
            for (auto const& entry : buckets[i].colors)
                texels += entry.second;
            // Example: a bucket spreading 100 across 400 texels scores 2000 and beats one
            // spreading 150 across 100 texels (1500), so wide, heavily used boxes split first.
            double score = static_cast<double>(range) * std::sqrt(texels);
            if (score > best) {
                best = score;
                pick = i;
            }
        }
        // Every bucket holds a single colour, so further splits cannot add useful entries.
        if (pick == buckets.size())
            break;
        int range = 0;
        int k = widest_channel(buckets[pick], range);
        auto& colors = buckets[pick].colors;
        std::sort(colors.begin(), colors.end(),
            [k](auto const& a, auto const& b) { return channel(a.first, k) < channel(b.first, k); });
        std::uint64_t total = 0;
        for (auto const& entry : colors)
            total += entry.second;
        std::uint64_t running = 0;
        // Cuts after the first prefix holding at least half the texels, but never after the last
        // colour, so the upper bucket is never empty. Example: sorted counts 1, 1, 10 give running
        // 1 then 2 against a total of 12, so cut becomes 2 and the upper bucket holds only the
        // colour with 10.
        std::size_t cut = 1;
        for (std::size_t i = 0; i + 1 < colors.size(); ++i) {
            running += colors[i].second;
            cut = i + 1;
            if (running * 2 >= total)
                break;
        }
        Bucket upper;
        upper.colors.assign(colors.begin() + static_cast<std::ptrdiff_t>(cut), colors.end());
        colors.resize(cut);
        buckets.push_back(std::move(upper));
    }

    // Black and the exact colours map to their own fixed slots here.
    std::map<std::uint32_t, std::uint8_t> index_of;
    for (std::size_t i = 0; i < palette.size(); ++i)
        index_of[key(palette[i])] = static_cast<std::uint8_t>(i);
    std::size_t first_art = palette.size();
    for (auto const& bucket : buckets)
        palette.push_back(bucket_mean(bucket));
    // Every colour of a bucket maps to that bucket's mean; first_art + b finds the mean because
    // the means were appended in bucket order.
    for (std::size_t b = 0; b < buckets.size(); ++b)
        for (auto const& entry : buckets[b].colors)
            index_of[key(entry.first)] = static_cast<std::uint8_t>(first_art + b);

    for (std::size_t i = 0; i < palette.size(); ++i)
        out.palette[i] = palette[i];
    out.indices.resize(image.texels().size());
    for (std::size_t i = 0; i < image.texels().size(); ++i) {
        Rgb8 c = image.texels()[i];
        auto found = index_of.find(key(c));
        if (found != index_of.end()) {
            out.indices[i] = found->second;
            continue;
        }
        // Only reached for a colour no bucket holds, which cannot happen; fall back to the nearest.
        std::size_t best = first_art;
        for (std::size_t p = first_art; p < palette.size(); ++p)
            if (distance(palette[p], c) < distance(palette[best], c))
                best = p;
        out.indices[i] = static_cast<std::uint8_t>(best);
    }
    return out;
}

namespace {

// Low byte first, as BMP stores all its integers little-endian.
void put_u16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    put_u16(out, v & 0xFFFF);
    put_u16(out, v >> 16);
}

// One row in the RLE8 form: runs of two or more equal indices are encoded runs, stretches of three or
// more differing indices go in absolute mode (padded to an even length), anything shorter as runs of one.
void encode_rle_row(std::uint8_t const* row, int width, std::vector<std::uint8_t>& out)
{
    int x = 0;
    while (x < width) {
        // A run is capped at 255 because its count is one byte.
        int run = 1;
        while (x + run < width && run < 255 && row[x + run] == row[x])
            ++run;
        if (run >= 2) {
            out.push_back(static_cast<std::uint8_t>(run));
            out.push_back(row[x]);
            x += run;
            continue;
        }
        // The literal stretch stops before a pair of equal indices, so that pair can start an
        // encoded run, or at 255 bytes.
        int literal = 1;
        while (x + literal < width && literal < 255) {
            if (x + literal + 1 < width && row[x + literal] == row[x + literal + 1])
                break;
            ++literal;
        }
        // Absolute mode needs at least three bytes, because a zero byte followed by 0, 1 or 2 is
        // an escape (end of line, end of bitmap, delta). One or two indices therefore go out as
        // runs of length one. Example: row 5,5,5,7,8,9,9 becomes 3 5, then 1 7 and 1 8, then 2 9.
        if (literal < 3) {
            for (int i = 0; i < literal; ++i) {
                out.push_back(1);
                out.push_back(row[x + i]);
            }
        } else {
            out.push_back(0);
            out.push_back(static_cast<std::uint8_t>(literal));
            out.insert(out.end(), row + x, row + x + literal);
            // Absolute data must end on a 16-bit boundary, hence the pad byte after an odd count.
            if (literal % 2 != 0)
                out.push_back(0);
        }
        x += literal;
    }
}

}

std::vector<std::uint8_t> encode_bmp(IndexedImage const& image, BmpCompression compression)
{
    std::vector<std::uint8_t> pixels;
    auto width = static_cast<std::size_t>(image.width);
    // Rows go out bottom row first, which the positive height in the header declares.
    for (int y = image.height - 1; y >= 0; --y) {
        std::uint8_t const* row = image.indices.data() + static_cast<std::size_t>(y) * width;
        if (compression == BmpCompression::None) {
            pixels.insert(pixels.end(), row, row + width);
            // Uncompressed rows are padded to a multiple of four bytes; a width of 10 gets two
            // zero bytes. Each row starts on an aligned total, so padding the whole buffer's size
            // pads just this row.
            while (pixels.size() % 4 != 0)
                pixels.push_back(0);
        } else {
            encode_rle_row(row, image.width, pixels);
            // Each compressed row ends with 0 0 (end of line). Row y == 0, the last one written,
            // ends with 0 1 (end of bitmap) instead.
            pixels.push_back(0);
            pixels.push_back(y == 0 ? 1 : 0);
        }
    }

    // 14 + 40 + 1024 = 1078 bytes come before the pixel data.
    constexpr std::uint32_t HEADERS = 14 + 40 + 256 * 4;
    std::vector<std::uint8_t> out;
    out.reserve(HEADERS + pixels.size());
    out.push_back('B');
    out.push_back('M');
    // File size, then the reserved field, then the offset of the pixel data.
    put_u32(out, static_cast<std::uint32_t>(HEADERS + pixels.size()));
    put_u32(out, 0);
    put_u32(out, HEADERS);
    // Information header size, width, height, one plane, 8 bits per pixel.
    put_u32(out, 40);
    put_u32(out, static_cast<std::uint32_t>(image.width));
    put_u32(out, static_cast<std::uint32_t>(image.height));
    put_u16(out, 1);
    put_u16(out, 8);
    // Compression 0 for none or 1 for RLE8, then the byte size of the pixel data.
    put_u32(out, compression == BmpCompression::None ? 0 : 1);
    put_u32(out, static_cast<std::uint32_t>(pixels.size()));
    put_u32(out, 2835);
    put_u32(out, 2835);
    // 256 palette colours used; 0 important colours means all of them count.
    put_u32(out, 256);
    put_u32(out, 0);
    // Each palette entry is written blue, green, red, then a zero byte.
    for (Rgb8 c : image.palette) {
        out.push_back(c.b);
        out.push_back(c.g);
        out.push_back(c.r);
        out.push_back(0);
    }
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

}
