// The map generator: turns a map source into a level file (the default tileset, then the tile records), reads
// the file back as the program will, and writes it, the C++ source that embeds it, and a picture of it.
#include "level_file.h"
#include "map_picture.h"
#include "map_source.h"

#include "bmp.h"
#include "output_file.h"
#include "sheets.h"
#include "tileset.h"

#include "map/lvl.h"

#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>
#include <sstream>

namespace fs = std::filesystem;
using namespace quellix;
using namespace quellix::map_gen;

namespace {

int failure(std::string const& message)
{
    // Every error goes to stderr with the tool's prefix, and 1 becomes the exit status.
    std::cerr << "map_gen: " << message << "\n";
    return 1;
}

MapArt painted_art(asset_gen::SheetImage tileset)
{
    MapArt art;
    art.tileset = std::move(tileset);
    // Object kinds 1 to 4 and the sheets the game view draws them with.
    constexpr std::array<std::pair<std::size_t, unsigned>, 4> SHEET_OF_KIND { { { 1, 7 }, { 2, 9 }, { 3, 8 },
        { 4, 10 } } };
    for (auto [kind, sheet] : SHEET_OF_KIND) {
        // Each kind keeps its painted sheet with the frame size of its layout.
        auto const& layout = asset_gen::sheet_layouts()[sheet];
        art.objects[kind] = { asset_gen::paint_map_object_sheet(layout), layout.frame_width(), layout.frame_height() };
    }
    return art;
}

}

int main(int argc, char** argv)
{
    CLI::App app { "Generates a level file from a map source." };
    fs::path source_path;
    fs::path level_path;
    fs::path embedded_path;
    fs::path picture_path;
    std::string header = "generated_data.h";
    std::string name_space = "generated";
    std::string map_name = "map.lvl";
    int tile_pixels = 8;
    // Only --source is required; each output below is skipped when its path is left empty.
    app.add_option("--source", source_path, "the map source")->required();
    app.add_option("--level", level_path, "the level file to write");
    app.add_option("--embedded-source", embedded_path, "the C++ source that embeds the level file");
    app.add_option("--header", header, "the header the embedding source includes");
    app.add_option("--namespace", name_space, "the namespace of the embedded arrays");
    app.add_option("--name", map_name, "the file name the map is read under");
    app.add_option("--picture", picture_path, "a PNG of the map's regions and an overview");
    app.add_option("--picture-tile-pixels", tile_pixels, "pixels per tile in the picture (16, 8 or 4)")
        ->check(CLI::IsMember({ 4, 8, 16 }));
    // Returns from main on a parse error or --help.
    CLI11_PARSE(app, argc, argv);

    std::ifstream in(source_path, std::ios::binary);
    if (!in)
        return failure("cannot read " + source_path.string());
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    auto source = parse_map_source(text.str(), error);
    if (!source)
        return failure(source_path.string() + ": " + error);
    auto records = tile_records(*source, error);
    if (!records)
        return failure(source_path.string() + ": " + error);

    asset_gen::SheetImage tileset = asset_gen::paint_tileset();
    // The tileset is quantized and RLE8-encoded as a BMP; level_file returns nothing when the
    // BMP's size field differs from its length.
    auto level
        = level_file(asset_gen::encode_bmp(asset_gen::quantize(tileset), asset_gen::BmpCompression::Rle8), *records);
    if (!level)
        return failure("the tileset bitmap's size field does not match its length");

    // Read the file back as the program will: it must load whole.
    auto read = map::read_lvl(map_name, *level, std::nullopt);
    if (!read.has_value())
        return failure("the level file does not read back: " + map::to_string(read.error()));
    // Any record that was dropped on reading fails the run, instead of producing a map with
    // missing tiles.
    if (read.value().dropped_records != 0)
        return failure("the level file has records outside the map");

    if (!level_path.empty() && !asset_gen::write_if_changed(level_path, std::string(level->begin(), level->end())))
        return failure("cannot write " + level_path.string());
    if (!embedded_path.empty()
        && !asset_gen::write_if_changed(embedded_path, embedded_source(*level, header, name_space)))
        return failure("cannot write " + embedded_path.string());
    if (!picture_path.empty()) {
        // Each region with some space around it, then the overview of them all in the radar's colours.
        constexpr std::uint32_t MARGIN = 6;
        std::vector<Panel> panels;
        // Starts inverted, with the low corner at the map side and the high corner at 0, so the
        // first region's min and max take its own rectangle.
        TileRect all { map::MAP_SIDE_TILES, map::MAP_SIDE_TILES, 0, 0 };
        for (Region const& region : source->regions) {
            // The low edges clamp at 0 instead of wrapping the unsigned values, e.g. x = 4 gives 0
            // and x = 10 gives 4.
            TileRect area { region.x > MARGIN ? region.x - MARGIN : 0, region.y > MARGIN ? region.y - MARGIN : 0,
                region.x + region.width() + MARGIN, region.y + region.height() + MARGIN };
            panels.push_back({ area, PanelStyle::Tiles });
            all = { std::min(all.x0, area.x0), std::min(all.y0, area.y0), std::max(all.x1, area.x1),
                std::max(all.y1, area.y1) };
        }
        // The overview is added only when there are regions; otherwise 'all' would still be
        // inverted.
        if (!source->regions.empty())
            panels.push_back({ all, PanelStyle::Radar, 2 });
        std::error_code ec;
        // Errors from creating the directories are ignored here; writing the picture then reports
        // them.
        if (picture_path.has_parent_path())
            fs::create_directories(picture_path.parent_path(), ec);
        // The tileset is moved into the art here; it is not used after this point.
        if (!write_map_picture(picture_path, read.value().map, painted_art(std::move(tileset)), panels, tile_pixels))
            return failure("cannot write " + picture_path.string());
    }
    return 0;
}
