// One PNG showing every generated picture with its name, for people to look at.
#pragma once

#include "image.h"
#include "pcf_font.h"

#include <filesystem>
#include <string>
#include <vector>

namespace quellix::asset_gen {

struct Exhibit {
    std::string label;
    SheetImage const* image;
};

/// Lays the pictures out in rows on a dark backdrop (transparent texels show the backdrop) with their labels
/// and writes the PNG. Returns false when the file cannot be written.
bool write_contact_sheet(std::filesystem::path const& path, std::vector<Exhibit> const& exhibits,
    PcfFont const& label_font, int width, int scale = 1);

}
