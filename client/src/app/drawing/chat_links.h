// Places in the drawn chat, as the pointer meets them: a position in its text, and the rows' links.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quellix::app {

/// A place in the chat text: the drawn line's y (interface units) and a byte column of its text.
struct ChatPos {
    uint32_t line { 0 };
    uint32_t column { 0 };
    bool operator==(ChatPos const&) const = default;
};

/// One drawn chat row's links: the row's origin and cell size in interface pixels, and its link spans.
struct LinkRow {
    struct Span {
        uint32_t first_column;
        uint32_t end_column;
        std::string link;
    };
    float x { 0.0f };
    float y { 0.0f };
    float cell_width { 0.0f };
    float row_height { 0.0f };
    std::vector<Span> spans;
};

/// The link under an interface position: a row whose vertical range holds y and a span whose range
/// x + column * cell width holds x.
std::optional<std::string> link_at(std::span<LinkRow const> rows, float x, float y);

}
