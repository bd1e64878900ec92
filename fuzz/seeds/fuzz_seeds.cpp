// Writes the fuzz targets' seed corpora and the hand-made regression inputs: small valid inputs of every kind a
// target reads (so that the fuzzers start from the formats' real shapes), and the hostile shapes that broke the
// decoders before. Run by hand after changing a seed; the files are committed.
//
//   quellix_fuzz_seeds <fuzz folder>
#include "arena_settings/arena_settings.h"
#include "flac_file.h"
#include "identity/auth_requests.h"
#include "net/stream_frames.h"
#include "persistence/persisted_config.h"
#include "render/image_files.h"
#include "support/hostile_pictures.h"
#include "support/level_file_builder.h"
#include "support/lvz_builder.h"
#include "support/temp_dir.h"
#include "support/wire_builder.h"
#include "update/release_feed.h"
#include "update/release_source.h"
#include "update/seen_feeds.h"
#include "webtransport/http3_frames.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quellix::fuzz {

namespace {

using Bytes = std::vector<uint8_t>;
using render::RgbaImage;
using test::WireBuilder;

// Set once in main from the command line before any seed is written; every written path lies under
// it.
std::filesystem::path g_root;

// Creates the folder and truncates any existing file, so rerunning the tool replaces each seed
// with its bytes.
void write(std::string const& folder, std::string const& name, std::span<uint8_t const> bytes)
{
    auto const path = g_root / folder / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void append(Bytes& to, std::span<uint8_t const> from) { to.insert(to.end(), from.begin(), from.end()); }

// Little-endian, low byte first: 0x1234 is written as 34 12.
void put_u16(Bytes& to, uint16_t value)
{
    to.push_back(static_cast<uint8_t>(value));
    to.push_back(static_cast<uint8_t>(value >> 8));
}

// Four bytes, low byte first, as put_u16 does.
void put_u32(Bytes& to, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        to.push_back(static_cast<uint8_t>(value >> shift));
}

// Starts from opaque black, then gives each texel red x*16, green y*16, blue 90 and full alpha;
// the casts wrap past 255, so x = 16 gives red 0. Texel (2, 3) becomes 32, 48, 90, 255.
RgbaImage pattern(uint32_t width, uint32_t height)
{
    RgbaImage image = RgbaImage::filled(width, height, { 0, 0, 0, 255 });
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x)
            image.set_texel(x, y, { static_cast<uint8_t>(x * 16), static_cast<uint8_t>(y * 16), 90, 255 });
    }
    return image;
}

// An 8-bit run-length encoded bitmap of `width` x `height` with a four-colour palette: each row one run per
// 255 texels of a colour by row, then an end of line; an end of bitmap after the last row.
Bytes rle8_bitmap(uint32_t width, uint32_t height)
{
    Bytes data;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width;) {
            // A run holds at most 255 texels, so a row 304 wide becomes runs of 255 and 49.
            uint32_t const run = std::min<uint32_t>(255, width - x);
            data.push_back(static_cast<uint8_t>(run));
            // The palette index changes every fourth row and with each 255-texel chunk, kept
            // within the four colours by % 4; y = 5 at x = 255 gives (1 + 1) % 4 = 2.
            data.push_back(static_cast<uint8_t>((y / 4 + x / 255) % 4));
            x += run;
        }
        // The pair 0, 0 ends each row; the 0, 1 after the last row ends the bitmap.
        data.insert(data.end(), { 0, 0 });
    }
    data.insert(data.end(), { 0, 1 });
    Bytes bytes { 'B', 'M' };
    // 14 bytes of file header, 40 of info header and four palette entries of 4 bytes each: the
    // runs start at byte 70.
    uint32_t const offset = 14 + 40 + 4 * 4;
    // The file's size is the header and palette plus the run data, followed by the reserved 0 and
    // the offset to the runs.
    put_u32(bytes, offset + static_cast<uint32_t>(data.size()));
    put_u32(bytes, 0);
    put_u32(bytes, offset);
    // The info header: its size of 40, width, height, one plane, 8 bits per texel and compression
    // 1, the RLE8 kind this encoding uses.
    put_u32(bytes, 40);
    put_u32(bytes, width);
    put_u32(bytes, height);
    put_u16(bytes, 1);
    put_u16(bytes, 8);
    put_u32(bytes, 1);
    put_u32(bytes, static_cast<uint32_t>(data.size()));
    // 2835 texels per metre in both directions, then four colours used and 0 important colours.
    put_u32(bytes, 2835);
    put_u32(bytes, 2835);
    put_u32(bytes, 4);
    put_u32(bytes, 0);
    for (uint32_t colour : { 0x00102030u, 0x00405060u, 0x00A0B0C0u, 0x00FFFFFFu })
        put_u32(bytes, colour);
    append(bytes, data);
    return bytes;
}

void picture_seeds()
{
    auto const image = pattern(5, 4);
    write("corpus/picture", "rgba.png", test::encode_png(image));
    auto with_clear = image;
    // Makes texel (0, 0) fully clear, so the palette form has to carry an alpha value.
    with_clear.set_texel(0, 0, { 0, 0, 0, 0 });
    write("corpus/picture", "palette.png", test::encode_png_form(with_clear, test::PngForm::Palette));
    write("corpus/picture", "grey16.png", test::encode_png_form(image, test::PngForm::Grey16));
    write("corpus/picture", "interlaced.png", test::encode_png_form(pattern(9, 9), test::PngForm::InterlacedRgb));
    write("corpus/picture", "baseline.jpg", test::encode_jpeg(pattern(8, 8)));
    write("corpus/picture", "progressive.jpg", test::encode_jpeg_with(pattern(24, 16), true, false));
    write("corpus/picture", "full_chroma.jpg", test::encode_jpeg_with(pattern(16, 8), false, true));
    write("corpus/picture", "grey.jpg", test::jpeg_with_little_data(16, 16));
    write("corpus/picture", "rgba.bmp", test::encode_bmp(image));
    write("corpus/picture", "rle8.bmp", rle8_bitmap(20, 6));

    // Regression inputs: each name gives the hostile shape that its helper builds.
    write("regressions/picture", "jpeg_huffman_counts_past_256", test::jpeg_with_overfull_huffman_table());
    write("regressions/picture", "png_data_chunk_of_1_5_gib", test::png_with_huge_data_chunk());
    write("regressions/picture", "png_4096_square_in_a_few_hundred_bytes", test::png_declaring_4096_square());
    write("regressions/picture", "jpeg_4096_square_with_little_data", test::jpeg_with_little_data(4096, 4096));
    write("regressions/picture", "jpeg_data_ends_early", test::jpeg_with_little_data(96, 96));
    write("regressions/picture", "bmp_4096_square_without_texels", test::bmp_declaring_without_data(4096, 4096));
    // A valid bitmap of the largest size whose runs end at once: the most a picture within the limits holds.
    Bytes largest = rle8_bitmap(4096, 1);
    // Bytes 22 and 23 are the low half of the height (2 + 4 + 4 + 4 bytes of file header, then the
    // header size and the width), so the height becomes 0x1000 = 4096 while the runs cover only
    // the first row.
    largest[22] = 0x00;
    largest[23] = 0x10;
    write("regressions/picture", "rle8_4096_square_ending_at_once", largest);
}

void tileset_seeds()
{
    // Puts a picture at the start of a level file; all tileset seeds use the same 304 by 160 size.
    auto const tiles = [](std::vector<uint8_t> picture) { return test::level_file_starting_with(std::move(picture)); };
    write("corpus/tileset", "rle8_bitmap.lvl", tiles(rle8_bitmap(304, 160)));
    write("corpus/tileset", "png.lvl", tiles(test::encode_png(pattern(304, 160))));
    write("corpus/tileset", "jpeg.lvl", tiles(test::encode_jpeg(pattern(304, 160))));
    // A level file with walls only and no picture in front.
    write("corpus/tileset", "no_tileset.lvl", test::LevelFileBuilder().wall_rect(0, 0, 3, 3).bytes());

    write("regressions/tileset", "jpeg_huffman_counts_past_256.lvl",
        tiles(test::jpeg_with_overfull_huffman_table(304, 160)));
    write("regressions/tileset", "jpeg_tileset_with_little_data.lvl", tiles(test::jpeg_with_little_data(304, 1024)));
    write("regressions/tileset", "png_4096_square.lvl", tiles(test::png_declaring_4096_square()));
}

void level_file_seeds()
{
    using test::LevelFileBuilder;
    // Walls, a door, a goal and tiles, with two tiles near the far corner at 1020.
    write("corpus/level_file", "walls_doors_goal.lvl",
        LevelFileBuilder()
            .wall_rect(0, 0, 3, 3)
            .door(5, 5, 1)
            .goal(6, 6)
            .tile(7, 7, 219)
            .tile(1020, 1020, 220)
            .bytes());
    // A tileset with safe-zone and brick tiles, one entry built by out_of_range, and a door at
    // 1023, 1023.
    write("corpus/level_file", "tileset_and_edges.lvl",
        LevelFileBuilder()
            .tileset(54)
            .safe_zone(1, 1)
            .brick_tile(2, 2)
            .out_of_range(2000, 3)
            .door(1023, 1023, 7)
            .bytes());
    // A single tile at 1022, 1023 after the tileset.
    write("corpus/level_file", "corner.lvl", LevelFileBuilder().tileset(6).tile(1022, 1023, 219).bytes());
}

void lvz_seeds()
{
    using test::LvzBuilder;
    using test::LvzObjectWords;
    // Three objects (two map objects and one screen object) and two image entries named after the
    // sections "a.bmp" and "b.png" that the archive below carries.
    auto const definitions = test::lvz_definition_block(
        { LvzObjectWords::map_object(1, 5, 5, 0, 2, 10, 1), LvzObjectWords::screen_object(2, 3, -4, 11, 8, 1, 6, 0, 2),
            LvzObjectWords::map_object(3, 100, 200, 1, 4, 0, 0) },
        { { 2, 2, 40, "a.bmp" }, { 1, 1, 0, "b.png" } });
    Bytes const picture = test::encode_png(pattern(4, 4));
    // One section stored raw and one deflated, so the reader's two section paths both get a seed.
    auto const archive = LvzBuilder()
                             .definitions(definitions)
                             .raw_section("a.bmp", 0, test::encode_bmp(pattern(4, 4)))
                             .deflated_section("b.png", 7, picture)
                             .bytes();
    // No script: the archive alone.
    Bytes plain { 0 };
    // The target reads a first byte giving the number of script steps; 0 here, so the archive
    // follows at once.
    append(plain, archive);
    write("corpus/lvz", "archive.lvz", plain);
    // A script of a toggle, a change, a mode switch, ticks and a rebuild.
    Bytes scripted { 5 };
    // Each step's first byte picks its kind in the order the comment above names them: 0 toggle, 1
    // change, 2 mode, 3 ticks, 4 rebuild.
    Bytes const toggle { 0, 1, 0x01, 0x00 };
    Bytes change { 1, 0, 0x03 };
    append(change, test::encode_lvz_object(LvzObjectWords::map_object(1, 50, 60, 1, 2, 5, 0)));
    Bytes const mode { 2, 2 };
    Bytes const ticks { 3, 30 };
    Bytes const rebuild { 4, 1 };
    // Each of the five steps goes in with its length as a little-endian u16 first, after the
    // leading count of 5.
    for (Bytes const* step : std::initializer_list<Bytes const*> { &toggle, &change, &mode, &ticks, &rebuild }) {
        put_u16(scripted, static_cast<uint16_t>(step->size()));
        append(scripted, *step);
    }
    append(scripted, archive);
    write("corpus/lvz", "scripted.lvz", scripted);
    // The archive of definitions only, again with no script.
    Bytes definitions_only { 0 };
    append(definitions_only, LvzBuilder().definitions(definitions, true).bytes());
    write("corpus/lvz", "definitions_only.lvz", definitions_only);
}

// Each body is the same 31 bytes after its type byte: u8 1, u16 2, u32 3, then 24 bytes of 1.
void server_packet_seeds()
{
    // Every type with a body of a plain pattern, and the shaped ones the parser's long lists come from.
    for (int type = 1; type <= 66; ++type) {
        WireBuilder w(static_cast<uint8_t>(type));
        w.u8(1).u16(2).u32(3).fill(24, 1);
        write("corpus/server_packet", "type_" + std::to_string(type), w.build());
    }
    // Three arrival records, each with its own first byte, two 20-byte texts and 21 bytes of 1,
    // and a 0 byte before every record but the first.
    WireBuilder arrivals(3);
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            arrivals.u8(0);
        arrivals.u8(static_cast<uint8_t>(i)).u8(0).fixed_text("Pilot", 20).fixed_text("Squad", 20).fill(21, 1);
    }
    write("corpus/server_packet", "arrivals", arrivals.build());
    // The text holds the byte 0x80, which is not ASCII, in the middle of the message.
    write("corpus/server_packet", "chat", WireBuilder(7).u8(2).u8(0).u16(3).nul_text("hello \x80 there").build());
    auto const& record = arena_settings::default_arena_settings_record();
    // The default arena settings record goes in as its own seed, byte for byte.
    write("corpus/server_packet", "settings", std::span<uint8_t const>(record.data(), record.size()));
    WireBuilder files(41);
    for (int i = 0; i < 3; ++i)
        files.fixed_text("file.lvz", 16).u32(0x1234'5678).u32(1000);
    write("corpus/server_packet", "lvz_list", files.build());
    WireBuilder arenas(47);
    // Five arenas whose signed 16-bit values run -2, -1, 0, 1, 2, so negative values get a seed
    // too.
    for (int i = 0; i < 5; ++i)
        arenas.nul_text("arena").i16(static_cast<int16_t>(i - 2));
    write("corpus/server_packet", "arena_list", arenas.build());
}

// A datagram of the link target: flags (bit 0: encrypt as the zone does) and the plain packet.
void datagram(Bytes& to, Bytes const& packet, bool encrypt = true)
{
    // The flag byte, the packet's length as a little-endian u16, then the packet.
    to.push_back(encrypt ? 1 : 0);
    put_u16(to, static_cast<uint16_t>(packet.size()));
    append(to, packet);
}

// Wraps a packet in the 00 03 header with its u32 id written low byte first.
Bytes reliable(uint32_t id, Bytes const& inner)
{
    Bytes bytes { 0x00, 0x03 };
    put_u32(bytes, id);
    append(bytes, inner);
    return bytes;
}

void link_seeds()
{
    Bytes const chat = WireBuilder(7).u8(2).u8(0).u16(3).nul_text("hi").build();
    Bytes in_order;
    // The same chat sent reliably with ids 0, 1 and 2.
    for (uint32_t id = 0; id < 3; ++id)
        datagram(in_order, reliable(id, chat));
    write("corpus/link", "reliable_in_order", in_order);

    Bytes out_of_order;
    // Ids out of order, one duplicate (1) and one far ahead (70).
    for (uint32_t id : { 2u, 0u, 1u, 1u, 70u })
        datagram(out_of_order, reliable(id, chat));
    write("corpus/link", "reliable_out_of_order", out_of_order);

    // Three chats, each behind a one-byte length, which fits only because the chat is short; the
    // cluster is sent once plain and once inside reliable id 0.
    Bytes cluster { 0x00, 0x0E };
    for (int i = 0; i < 3; ++i) {
        cluster.push_back(static_cast<uint8_t>(chat.size()));
        append(cluster, chat);
    }
    Bytes clusters;
    datagram(clusters, cluster);
    datagram(clusters, reliable(0, cluster));
    write("corpus/link", "clusters", clusters);

    Bytes chunks;
    Bytes body { 0x00, 0x08 };
    body.insert(body.end(), 100, 0x41);
    // The last piece carries the chat packet 7, 2, 0, 3 0, "x" 0, the same bytes
    // WireBuilder(7).u8(2).u8(0).u16(3).nul_text("x") builds, after the 00 09 header.
    Bytes tail { 0x00, 0x09, 7, 2, 0, 3, 0, 'x', 0 };
    datagram(chunks, reliable(0, body));
    datagram(chunks, reliable(1, body));
    datagram(chunks, reliable(2, tail));
    write("corpus/link", "chunked_message", chunks);

    // Each of three reliable pieces declares 300 in all and carries 100 bytes of its own index, so
    // the three fill the declared 300; then a bare 00 0B, not made reliable, follows.
    Bytes stream;
    for (uint32_t piece = 0; piece < 3; ++piece) {
        Bytes part { 0x00, 0x0A };
        put_u32(part, 300);
        part.insert(part.end(), 100, static_cast<uint8_t>(piece));
        datagram(stream, reliable(piece, part));
    }
    datagram(stream, Bytes { 0x00, 0x0B });
    write("corpus/link", "stream_and_cancel", stream);

    // An ack of id 0, a sync of 1000 and two zeros, and a bare 00 07 sent with the encrypt flag
    // off.
    Bytes control;
    Bytes ack { 0x00, 0x04 };
    put_u32(ack, 0);
    datagram(control, ack);
    Bytes sync { 0x00, 0x05 };
    put_u32(sync, 1000);
    put_u32(sync, 0);
    put_u32(sync, 0);
    datagram(control, sync);
    datagram(control, Bytes { 0x00, 0x07 }, false);
    write("corpus/link", "acks_sync_disconnect", control);
}

void config_file_seeds()
{
    // The folder comes from a compile-time definition, so the tool reads the same fixtures the
    // persistence tests use.
    std::filesystem::path const fixtures = std::filesystem::path(QUELLIX_PERSISTENCE_FIXTURES);
    for (char const* name : { "first_config.json", "current_schema.json", "migrate_schema1.json", "schema8.json" }) {
        auto const text = test::read_text_file(fixtures / name);
        // A leading 0 picks the config file reader; the session file below gets 1.
        Bytes bytes { 0 };
        bytes.insert(bytes.end(), text.begin(), text.end());
        write("corpus/config_files", std::string("config_") + name, bytes);
    }
    auto const session = persistence::session_text({ "pilot@example.org", "Pilot", "token-1234" });
    Bytes bytes { 1 };
    bytes.insert(bytes.end(), session.begin(), session.end());
    write("corpus/config_files", "session.json", bytes);
}

// A step of the session target: framing, packet, then the clock's step.
void session_step(Bytes& to, uint8_t framing, Bytes const& packet, uint8_t step = 9)
{
    // The framing byte, the packet's length as a little-endian u16, the packet, then the clock's
    // step (9 unless given).
    to.push_back(framing);
    put_u16(to, static_cast<uint16_t>(packet.size()));
    append(to, packet);
    to.push_back(step);
}

void session_seeds()
{
    // An arrival, a chat and a packet of type 40, built with the builder's field widths.
    Bytes const arrival
        = WireBuilder(3).u8(1).u8(0).fixed_text("Other", 20).fixed_text("Squad", 20).fill(4).u16(2).fill(15).build();
    Bytes const chat = WireBuilder(7).u8(2).u8(0).u16(2).nul_text("hello").build();
    Bytes const position
        = WireBuilder(40).u8(0).u16(100).u16(2).u16(8'000).u16(0).u8(0).u8(0).u16(8'000).u16(0).u16(0).build();
    Bytes playing { 1 };
    session_step(playing, 1, arrival);
    session_step(playing, 2, chat);
    session_step(playing, 0, position);
    // The last step moves the clock by 30 instead of 9.
    session_step(playing, 3, chat, 30);
    write("corpus/session", "arrival_chat_position", playing);

    // 200 arenas make the list far longer than the five in the server packet seed, followed by the
    // whole settings record.
    Bytes big { 1 };
    WireBuilder arenas(47);
    for (int i = 0; i < 200; ++i)
        arenas.nul_text("arena").i16(static_cast<int16_t>(i));
    session_step(big, 4, arenas.build());
    auto const& record = arena_settings::default_arena_settings_record();
    session_step(big, 4, Bytes(record.begin(), record.end()));
    write("corpus/session", "chunked_lists_and_settings", big);

    // Two short packets, of types 13 and 6, after a first byte of 8 rather than 1.
    Bytes spectator { 8 };
    session_step(spectator, 1, WireBuilder(13).u16(2).u16(1).build());
    session_step(spectator, 1, WireBuilder(6).u8(1).u16(2).u16(1).u16(0).u16(0).build());
    write("corpus/session", "spectate_deaths", spectator);
}

}

void write_text(std::string const& folder, std::string const& name, std::string_view text)
{
    // Passes the text's bytes as they are, with no terminator added.
    write(folder, name, { reinterpret_cast<uint8_t const*>(text.data()), text.size() });
}

void sign_in_reply_seeds()
{
    write_text("corpus/sign_in_reply", "signed_in", R"({"token":"tok-5e1f09","displayName":"Ace Pilot"})");
    write_text("corpus/sign_in_reply", "claim", R"({"claim":"c-91ab","token":"t"})");
    // A 32-character token, one shorter than the 33 in the regression below, with a display name
    // that starts with a character outside ASCII.
    write_text("corpus/sign_in_reply", "longest_pair",
        "{\"token\":\"" + std::string(32, 't') + "\",\"displayName\":\"\u00c5sa " + std::string(26, 'n') + "\"}");
    write_text("corpus/sign_in_reply", "escaped_controls", R"({"token":"a\u0000b","displayName":"P\u0085"})");
    // 200 opening and 200 closing brackets: nesting deep but well within the size cap.
    write_text("corpus/sign_in_reply", "nested", std::string(200, '[') + std::string(200, ']'));
    // Replies that were taken before: a valid value nested deep just past the size a reply may have, and a pair
    // the zone login cannot carry.
    std::size_t const depth = identity::MAX_AUTH_REPLY_BYTES / 2 + 1;
    write_text("regressions/sign_in_reply", "nested_past_the_cap", std::string(depth, '[') + std::string(depth, ']'));
    write_text("regressions/sign_in_reply", "token_past_the_login_field",
        "{\"token\":\"" + std::string(33, 't') + "\",\"displayName\":\"Pilot\"}");
}

// Each seed: the byte choosing the file, then its text.
void release_feed_seed(std::string const& name, uint8_t kind, std::string_view text)
{
    // The first byte picks the reader: 0 for the policy, 1 for the release list, 2 for the seen
    // feeds and 3 for a signature, as the calls below use them.
    Bytes bytes { kind };
    bytes.insert(bytes.end(), text.begin(), text.end());
    write("corpus/release_feed", name, bytes);
}

void release_feed_seeds()
{
    // The version carries a prerelease part and build metadata, so the parser's full form gets a
    // seed.
    update::Policy policy { update::parse_semver("0.1.6-beta.2+build.7").value(), 1'712'345'678 };
    release_feed_seed("policy", 0, update::write_policy(policy));
    release_feed_seed("policy_older_form", 0, "{\"minimum_version\": \"0.1.5\"}\n");
    update::ReleaseAsset asset;
    asset.package_id = "quellix";
    asset.version = "0.1.6";
    asset.type = "Full";
    asset.file_name = "quellix-0.1.6-full.tar.gz";
    asset.sha256 = std::string(64, 'a');
    asset.size = 123'456;
    asset.notes_markdown = "Fixes.";
    release_feed_seed(
        "release_list", 1, update::write_release_feed(update::ReleaseFeed { { asset, asset }, 1'712'345'678 }));
    release_feed_seed("release_list_older_form", 1, update::write_release_feed(update::ReleaseFeed { { asset }, 0 }));
    release_feed_seed("seen_feeds", 2,
        update::write_seen_feeds(
            { { "linux", std::string(64, 'b'), 1'712'345'678 }, { "beta", std::string(64, 'c'), 3 } }));
    // The key of the fuzz target's signature check.
    auto const key = update::signing_key_from_seed_text(std::string(64, '7')).value();
    release_feed_seed("signature", 3, update::sign_release_file(key, "policy.linux.json", "{}"));
    // A serial one past the largest the files may carry.
    Bytes past { 1 };
    // 18446744073709551616 is 2^64, one past the largest unsigned 64-bit value.
    std::string_view const text = R"({"feed_serial": 18446744073709551616, "Assets": []})";
    past.insert(past.end(), text.begin(), text.end());
    write("regressions/release_feed", "feed_serial_past_64_bits", past);
}

// --- WebTransport ---

// One event of the webtransport_http3 target: the event (top three bits: 0 data, 3 data and the stream's end,
// 4 reset, 5 close, 6 datagram) and the stream (0 the request's, 1 to 24 the zone's unidirectional ones), then
// the bytes.
enum : uint8_t {
    // The event sits in the top three bits, leaving the low five for the stream number; H3_END is
    // 3 << 5 = 0x60.
    H3_DATA = 0 << 5,
    H3_END = 3 << 5,
    H3_RESET = 4 << 5,
    H3_CLOSE = 5 << 5,
    H3_DATAGRAM = 6 << 5,
};
constexpr uint8_t H3_REQUEST = 0;
constexpr uint8_t H3_CONTROL = 1;
constexpr uint8_t H3_ENCODER = 2;
constexpr uint8_t H3_DECODER = 3;
constexpr uint8_t H3_OTHER = 4;

void http3_event(Bytes& to, uint8_t event, uint8_t stream, Bytes const& bytes = {})
{
    // Event and stream share one byte, then the length as a little-endian u16 and the bytes.
    to.push_back(static_cast<uint8_t>(event | stream));
    put_u16(to, static_cast<uint16_t>(bytes.size()));
    append(to, bytes);
}

Bytes varint_then(uint64_t value, Bytes const& rest = {})
{
    Bytes bytes;
    net::http3::append_varint(bytes, value);
    append(bytes, rest);
    return bytes;
}

// The zone's control stream: its type, then its settings.
Bytes zone_control(std::vector<net::http3::Setting> const& settings)
{
    return varint_then(net::http3::STREAM_CONTROL, net::http3::build_settings_frame(settings));
}

std::vector<net::http3::Setting> webtransport_settings()
{
    // A dynamic table capacity of 0 (no table), extended CONNECT, datagrams, and up to 4
    // WebTransport sessions.
    return { { net::http3::SETTING_QPACK_MAX_TABLE_CAPACITY, 0 }, { net::http3::SETTING_ENABLE_CONNECT_PROTOCOL, 1 },
        { net::http3::SETTING_H3_DATAGRAM, 1 }, { net::http3::SETTING_WEBTRANSPORT_MAX_SESSIONS, 4 } };
}

// QPACK field sections without a dynamic table: the prefix (no insert count, base 0), then field lines.
Bytes field_section(Bytes const& lines)
{
    Bytes section { 0x00, 0x00 };
    append(section, lines);
    return section;
}
// ":status" with a value of three digits, as a literal with the static table's name (entry 24).
Bytes literal_status(std::string_view digits)
{
    // The value's length is one byte; the callers pass three digits.
    Bytes line { 0x5F, 24 - 15, static_cast<uint8_t>(digits.size()) };
    line.insert(line.end(), digits.begin(), digits.end());
    return line;
}
// A field line with a literal name and value.
Bytes literal_field(std::string_view name, std::string_view value)
{
    // The name's length goes in as its size less 7 and the value's as one byte; the one name used
    // here, 28 characters, is stored as 21.
    Bytes line { 0x27, static_cast<uint8_t>(name.size() - 7) };
    line.insert(line.end(), name.begin(), name.end());
    line.push_back(static_cast<uint8_t>(value.size()));
    line.insert(line.end(), value.begin(), value.end());
    return line;
}
// The static table's ":status 200" (entry 25) and ":status 404" (27).
constexpr uint8_t STATUS_200 = 0xC0 | 25;
constexpr uint8_t STATUS_404 = 0xC0 | 27;

// Wraps a field section in a HEADERS frame.
Bytes headers_frame(Bytes const& section) { return net::http3::build_frame(net::http3::FRAME_HEADERS, section); }

void webtransport_http3_seeds()
{
    // The whole session: the zone's streams and settings, a 200 answer, datagrams, a capsule of no interest and
    // the session's close.
    Bytes session;
    // The zone's control, encoder and decoder streams open before the 200 answer on the request
    // stream.
    http3_event(session, H3_DATA, H3_CONTROL, zone_control(webtransport_settings()));
    http3_event(session, H3_DATA, H3_ENCODER, varint_then(net::http3::STREAM_QPACK_ENCODER));
    http3_event(session, H3_DATA, H3_DECODER, varint_then(net::http3::STREAM_QPACK_DECODER));
    http3_event(session, H3_DATA, H3_REQUEST, headers_frame(field_section({ STATUS_200 })));
    // Two datagrams of different shapes on stream 0.
    http3_event(session, H3_DATAGRAM, 0, { 0x00, 0x00, 0x02, 0x11, 0x22 });
    http3_event(session, H3_DATAGRAM, 0, { 0x01, 0x00, 0x0E });
    // A capsule of type 0x4D that the client has no use for, then the close capsule with four zero
    // bytes and "bye".
    Bytes capsules = net::http3::build_frame(0x4D, Bytes { 1, 2, 3 });
    Bytes close_message { 0, 0, 0, 0 };
    close_message.insert(close_message.end(), { 'b', 'y', 'e' });
    append(capsules, net::http3::build_frame(net::http3::CAPSULE_CLOSE_WEBTRANSPORT_SESSION, close_message));
    http3_event(session, H3_DATA, H3_REQUEST, net::http3::build_frame(net::http3::FRAME_DATA, capsules));
    write("corpus/webtransport_http3", "session", session);

    // Interim answers, the answer in pieces with literal fields, frames of other types on the control stream, a
    // stream of no use, ends and closes.
    Bytes pieces;
    Bytes const control = zone_control(webtransport_settings());
    // The control stream split after byte 3, so its settings frame arrives in two events.
    http3_event(pieces, H3_DATA, H3_CONTROL, Bytes(control.begin(), control.begin() + 3));
    http3_event(pieces, H3_DATA, H3_CONTROL, Bytes(control.begin() + 3, control.end()));
    http3_event(pieces, H3_DATA, H3_CONTROL, net::http3::build_frame(0x07, varint_then(0)));
    http3_event(pieces, H3_DATA, H3_CONTROL, net::http3::build_frame(0x21, Bytes { 9, 9 }));
    // A stream that opens with type 0x21 and ends at once, then a close event on the same stream.
    http3_event(pieces, H3_END, H3_OTHER, varint_then(0x21, Bytes { 1, 2, 3 }));
    http3_event(pieces, H3_CLOSE, H3_OTHER);
    // An interim 103 answer, then the 200 with a literal field; both HEADERS frames are split
    // after byte 4 across two events.
    Bytes answer = headers_frame(field_section(literal_status("103")));
    Bytes accepted = literal_status("200");
    append(accepted, literal_field("sec-webtransport-http3-draft", "draft02"));
    append(answer, headers_frame(field_section(accepted)));
    http3_event(pieces, H3_DATA, H3_REQUEST, Bytes(answer.begin(), answer.begin() + 4));
    http3_event(pieces, H3_DATA, H3_REQUEST, Bytes(answer.begin() + 4, answer.end()));
    http3_event(pieces, H3_END, H3_REQUEST);
    write("corpus/webtransport_http3", "answer_in_pieces", pieces);

    Bytes refused;
    http3_event(refused, H3_DATA, H3_CONTROL, zone_control(webtransport_settings()));
    http3_event(refused, H3_DATA, H3_REQUEST, headers_frame(field_section({ STATUS_404 })));
    write("corpus/webtransport_http3", "refused", refused);

    Bytes no_webtransport;
    // Settings with datagrams only and none of the WebTransport ones.
    http3_event(no_webtransport, H3_DATA, H3_CONTROL, zone_control({ { net::http3::SETTING_H3_DATAGRAM, 1 } }));
    write("corpus/webtransport_http3", "settings_without_webtransport", no_webtransport);

    Bytes reset;
    http3_event(reset, H3_DATA, H3_CONTROL, zone_control(webtransport_settings()));
    // The control stream is reset right after its settings.
    http3_event(reset, H3_RESET, H3_CONTROL);
    write("corpus/webtransport_http3", "control_reset", reset);

    // A dynamic table the client does not allow, and a frame declaring more than the cap.
    Bytes table;
    // Encoder stream bytes after the stream type, although the client's settings allow a table
    // capacity of 0.
    http3_event(table, H3_DATA, H3_ENCODER, varint_then(net::http3::STREAM_QPACK_ENCODER, Bytes { 0x3F, 0xE1, 0x1F }));
    write("corpus/webtransport_http3", "dynamic_table", table);
    Bytes too_long;
    // A settings frame that declares one byte more than the cap and carries nothing after the
    // declared length.
    http3_event(too_long, H3_DATA, H3_CONTROL,
        varint_then(net::http3::STREAM_CONTROL,
            varint_then(net::http3::FRAME_SETTINGS, varint_then(net::http3::MAX_FRAME_PAYLOAD + 1))));
    write("corpus/webtransport_http3", "frame_past_the_cap", too_long);
}

// One event of the webtransport_stream target: 0 a piece of the stream, 2 a datagram (after its age), 3 the clock
// moves, 4 the connection reads, 6 the stream ends, 7 it fails.
void stream_piece(Bytes& to, Bytes const& bytes)
{
    // Kind 0, the length as a little-endian u16, then the bytes.
    to.push_back(0);
    put_u16(to, static_cast<uint16_t>(bytes.size()));
    append(to, bytes);
}
void stream_datagram(Bytes& to, uint8_t age, Bytes const& bytes)
{
    // Kind 2, the age, the length, then the datagram.
    to.push_back(2);
    to.push_back(age);
    put_u16(to, static_cast<uint16_t>(bytes.size()));
    append(to, bytes);
}
void stream_read(Bytes& to) { to.push_back(4); }
void stream_clock(Bytes& to, uint16_t ms)
{
    // Kind 3 and the milliseconds the clock moves.
    to.push_back(3);
    put_u16(to, ms);
}

Bytes data_frame(std::size_t length, uint8_t control = 0)
{
    // The length as a u32 low byte first, the control byte, then payload bytes i * 7, which wrap
    // past 255.
    Bytes frame;
    put_u32(frame, static_cast<uint32_t>(length));
    frame.push_back(control);
    for (std::size_t i = 0; i < length; ++i)
        frame.push_back(static_cast<uint8_t>(i * 7));
    return frame;
}

void webtransport_stream_seeds()
{
    Bytes whole;
    // One 1028-byte frame whole, two datagrams aged 0 and 200, a read, 600 ms on the clock, one
    // more datagram, and a read.
    stream_piece(whole, data_frame(1028));
    stream_datagram(whole, 0, { 0x00, 0x0E, 0x01 });
    stream_datagram(whole, 200, { 0x00, 0x0E, 0x02 });
    stream_read(whole);
    stream_clock(whole, 600);
    stream_datagram(whole, 0, { 0x03, 0x04 });
    stream_read(whole);
    write("corpus/webtransport_stream", "frame_and_datagrams", whole);

    Bytes split;
    Bytes const frame = data_frame(600);
    // Split after byte 3, inside the 4-byte length, and after byte 300, with a read after each
    // piece.
    stream_piece(split, Bytes(frame.begin(), frame.begin() + 3));
    stream_read(split);
    stream_piece(split, Bytes(frame.begin() + 3, frame.begin() + 300));
    stream_read(split);
    stream_piece(split, Bytes(frame.begin() + 300, frame.end()));
    stream_read(split);
    // Kind 6: the stream ends, then one more read.
    split.push_back(6);
    stream_read(split);
    write("corpus/webtransport_stream", "frame_in_three_pieces_then_the_end", split);

    // Frames of length 0, 20 with control 1, 30 and 514, all sent in one piece.
    Bytes mixed = data_frame(0);
    append(mixed, data_frame(20, 1));
    append(mixed, data_frame(30));
    append(mixed, data_frame(514));
    Bytes several;
    stream_piece(several, mixed);
    stream_read(several);
    // Kind 7: the stream fails, then one more read.
    several.push_back(7);
    stream_read(several);
    write("corpus/webtransport_stream", "frames_of_every_control_then_a_failure", several);

    // The largest length a frame may declare, then one past it.
    Bytes largest;
    Bytes header;
    // Only a header declaring the cap, with no payload.
    put_u32(header, net::MAX_STREAM_FRAME_PAYLOAD);
    header.push_back(0);
    stream_piece(largest, header);
    stream_read(largest);
    write("corpus/webtransport_stream", "largest_declared", largest);
    Bytes past;
    Bytes past_header;
    // A header one past the cap, then more frames after it.
    put_u32(past_header, net::MAX_STREAM_FRAME_PAYLOAD + 1);
    past_header.push_back(0);
    stream_piece(past, past_header);
    stream_read(past);
    stream_piece(past, data_frame(3));
    stream_read(past);
    write("corpus/webtransport_stream", "past_the_cap", past);

    // Frames of an unknown kind in several pieces, nothing else: a read dropped one a piece and kept the rest.
    Bytes unknown_kinds;
    // Two empty frames with control bytes 9 and 2, sent three times as separate pieces before a
    // single read.
    Bytes two_unknown = data_frame(0, 9);
    append(two_unknown, data_frame(0, 2));
    for (int i = 0; i < 3; ++i)
        stream_piece(unknown_kinds, two_unknown);
    stream_read(unknown_kinds);
    write("regressions/webtransport_stream", "unknown_frames_in_many_pieces", unknown_kinds);
}

// --- Sound files ---

Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A RIFF WAVE file of 16-bit samples.
Bytes wave_file(uint16_t channels, uint32_t rate, std::size_t frames)
{
    // Sine samples scaled to 8000, cast through int16_t so negative values keep their two's
    // complement bytes.
    Bytes data;
    for (std::size_t i = 0; i < frames * channels; ++i)
        put_u16(data, static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(0.05 * static_cast<double>(i)))));
    Bytes file = text_bytes("RIFF");
    // 36 counts the WAVE tag, the 24-byte format chunk and the data chunk's 8-byte header.
    put_u32(file, static_cast<uint32_t>(36 + data.size()));
    append(file, text_bytes("WAVEfmt "));
    put_u32(file, 16);
    put_u16(file, 1);
    put_u16(file, channels);
    put_u32(file, rate);
    // The byte rate is rate * channels * 2 and the block align is channels * 2, both for 16-bit
    // samples.
    put_u32(file, rate * channels * 2);
    put_u16(file, static_cast<uint16_t>(channels * 2));
    put_u16(file, 16);
    append(file, text_bytes("data"));
    put_u32(file, static_cast<uint32_t>(data.size()));
    append(file, data);
    return file;
}

void sound_bank_seeds()
{
    // 600 float samples of a sine at amplitude 0.5.
    sound_gen::Samples tone(600);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float>(0.5 * std::sin(0.07 * static_cast<double>(i)));
    std::string error;
    auto const flac = sound_gen::encode_flac(tone, error);
    // The seeds written before this function stay on disk; the process exits with 1 and writes no
    // sound seeds.
    if (!flac) {
        std::fprintf(stderr, "the FLAC seed could not be made: %s\n", error.c_str());
        std::exit(1);
    }
    Bytes const flac_bytes(flac->begin(), flac->end());
    write("corpus/sound_bank", "mono.flac", flac_bytes);
    // The first half of the encoded file, cut in the middle.
    write("corpus/sound_bank", "cut_short.flac", Bytes(flac_bytes.begin(), flac_bytes.begin() + flac_bytes.size() / 2));
    write("corpus/sound_bank", "mono.wav", wave_file(1, 22050, 200));
    write("corpus/sound_bank", "stereo.wav", wave_file(2, 44100, 150));
    write("corpus/sound_bank", "six_channels.wav", wave_file(6, 44100, 10));
    // A valid WAVE file at 4000 per second, which the file's name calls too low.
    write("corpus/sound_bank", "rate_too_low.wav", wave_file(1, 4000, 10));
    write("corpus/sound_bank", "no_samples.wav", wave_file(1, 22050, 0));
    // Starts with the ID3 tag text, not with a sound file's header.
    write("corpus/sound_bank", "not_a_sound", text_bytes("ID3\x03 not a sound file"));

    // Files for which the FLAC library allocated what a metadata block declared before reading it: a seek table
    // of 16 MiB in a few bytes (22 MiB allocated), and a comment block claiming three billion comments, which the
    // library gives up on and reads the audio after it as one more block, of 12 MiB.
    constexpr std::size_t STREAM_INFO_END = 4 + 4 + 34;
    // Walks the metadata blocks from byte 4: each header's top bit marks the last block and its
    // next three bytes give the length, so the stream info's length of 34 moves frames from 4 to
    // 42. frames ends at the first audio frame.
    std::size_t frames = 4;
    for (bool last = false; !last;) {
        last = (flac_bytes[frames] & 0x80) != 0;
        frames += 4
            + (std::size_t { flac_bytes[frames + 1] } << 16 | std::size_t { flac_bytes[frames + 2] } << 8
                | flac_bytes[frames + 3]);
    }
    Bytes stream_info(flac_bytes.begin(), flac_bytes.begin() + STREAM_INFO_END);
    // Clears the stream info header's last-block bit (type 0 stays), so the blocks appended below
    // are read as metadata.
    stream_info[4] = 0x00;
    Bytes seek_table = stream_info;
    append(seek_table, Bytes { 0x83, 0xFF, 0xFF, 0xFF, 0x0A, 0x3A, 0x05, 0x89, 0x00, 0x00 });
    write("regressions/sound_bank", "flac_seek_table_of_16_mib", seek_table);
    Bytes derailed = stream_info;
    append(
        derailed, Bytes { 0x84, 0x00, 0x00, 0x0C, 0x04, 0x00, 0x00, 0x00, 'v', 'e', 'n', 'd', 0x7A, 0x08, 0xEE, 0xB4 });
    append(derailed, Bytes { 0xAF, 0xC5, 0x06, 0x8F });
    // The encoder's audio frames follow the comment block's bytes.
    derailed.insert(derailed.end(), flac_bytes.begin() + static_cast<std::ptrdiff_t>(frames), flac_bytes.end());
    write("regressions/sound_bank", "flac_comments_then_a_12_mib_block", derailed);
}

}

int main(int argc, char** argv)
{
    using namespace quellix::fuzz;
    // Exits with 2 and writes nothing unless exactly one folder is given.
    if (argc != 2) {
        std::fprintf(stderr, "usage: quellix_fuzz_seeds <fuzz folder>\n");
        return 2;
    }
    // Must be set before any seeds function runs, since write() builds every path from it.
    g_root = argv[1];
    picture_seeds();
    tileset_seeds();
    level_file_seeds();
    lvz_seeds();
    server_packet_seeds();
    link_seeds();
    config_file_seeds();
    session_seeds();
    sign_in_reply_seeds();
    release_feed_seeds();
    webtransport_http3_seeds();
    webtransport_stream_seeds();
    sound_bank_seeds();
    return 0;
}
