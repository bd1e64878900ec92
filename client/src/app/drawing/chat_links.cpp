// The link under the pointer.
#include "drawing/chat_links.h"

namespace quellix::app {

std::optional<std::string> link_at(std::span<LinkRow const> rows, float x, float y)
{
    for (auto const& row : rows) {
        // Rows are half-open in y, so a point on the line between two rows matches only the lower
        // row.
        if (!(y >= row.y && y < row.y + row.row_height))
            continue;
        for (auto const& span : row.spans) {
            float const left = row.x + static_cast<float>(span.first_column) * row.cell_width;
            float const right = row.x + static_cast<float>(span.end_column) * row.cell_width;
            // The first span that holds x wins, and end_column is exclusive: with columns 2 to 5,
            // cell width 8 and row x 10, the span covers 26 <= x < 50.
            if (x >= left && x < right)
                return span.link;
        }
    }
    return std::nullopt;
}

}
