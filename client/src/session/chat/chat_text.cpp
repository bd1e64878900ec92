// Wrap positions, link detection and selection text of chat lines.
#include "chat/chat_text.h"

#include "base/unicode.h"

#include <algorithm>
#include <array>
#include <limits>

namespace quellix::chat {

namespace {

/// Links end before these: punctuation that closes a sentence or a bracket around the link.
bool is_trailing_punctuation(char c)
{
    constexpr std::string_view TRAILING = "!\"'),.:;>?]}";
    return TRAILING.find(c) != std::string_view::npos;
}

constexpr std::size_t MIN_LINK_BYTES = 9;

}

std::vector<ChatLineRange> wrap_chat_text(std::string_view text, std::size_t width)
{
    // Cutting the text to 65535 bytes keeps every offset within the uint16_t fields of
    // ChatLineRange.
    text = base::cut_to_bytes(text, std::numeric_limits<uint16_t>::max());
    auto const range = [](std::size_t start, std::size_t end) {
        return ChatLineRange { static_cast<uint16_t>(start), static_cast<uint16_t>(end) };
    };
    if (text.empty() || width == 0)
        return { range(0, text.size()) };
    std::vector<ChatLineRange> lines;
    std::size_t start = 0;
    while (text.size() - start > width) {
        // The window starts one byte past `start` because a line after a soft break begins at that
        // space, and searching from `start` would find it again and give an empty line forever.
        // Example: "ab cd ef" at width 4 gives [0,2). The window from the space at 2 is "cd e",
        // which gives [2,5). The rest gives [5,8).
        auto const window = text.substr(start + 1, width);
        auto const space = window.rfind(' ');
        if (space != std::string_view::npos) {
            auto const end = start + 1 + space;
            lines.push_back(range(start, end));
            start = end;
            continue;
        }
        // More than `width` bytes remain, so end is below text.size() and text[end] can be read
        // while stepping back off continuation bytes to a lead byte.
        auto end = start + width;
        while (end > start && base::is_utf8_continuation(text[end]))
            --end;
        if (end == start) {
            // A width narrower than the first character still takes that whole character.
            end = start + 1;
            while (end < text.size() && base::is_utf8_continuation(text[end]))
                ++end;
        }
        lines.push_back(range(start, end));
        start = end;
    }
    lines.push_back(range(start, text.size()));
    return lines;
}

std::vector<LinkSegment> split_chat_segments(std::string_view text)
{
    std::vector<LinkSegment> links;
    std::size_t position = 0;
    while (position < text.size()) {
        // Both schemes start with "http": the bytes before its next occurrence start no link.
        position = text.find("http", position);
        if (position == std::string_view::npos)
            break;
        auto const rest = text.substr(position);
        // A bare "http" starts no link, and moving one byte on lets the next find look past it.
        if (!rest.starts_with("http://") && !rest.starts_with("https://")) {
            ++position;
            continue;
        }
        auto end = position;
        while (end < text.size() && !is_ascii_space(text[end]))
            ++end;
        // This trims a closing bracket or full stop after the link, as when a link is written
        // inside parentheses at the end of a sentence.
        while (end > position && is_trailing_punctuation(text[end - 1]))
            --end;
        if (end - position < MIN_LINK_BYTES) {
            ++position;
            continue;
        }
        links.push_back(LinkSegment { std::string(text.substr(position, end - position)), position, end });
        // Resuming at the link's end keeps links from overlapping.
        position = end;
    }
    return links;
}

std::string_view char_range(std::string_view text, std::size_t from, std::size_t to)
{
    // Clamping `to` before `from` keeps from at or below to, so the returned length never wraps.
    to = std::min(to, text.size());
    from = std::min(from, to);
    while (from > 0 && base::is_utf8_continuation(text[from]))
        --from;
    while (to < text.size() && base::is_utf8_continuation(text[to]))
        ++to;
    return text.substr(from, to - from);
}

std::optional<std::pair<std::size_t, std::size_t>> selected_columns(
    ChatSelection const& selection, int32_t line_y, std::size_t line_length)
{
    auto const clamp
        = [&](uint64_t column) { return static_cast<std::size_t>(std::min<uint64_t>(column, line_length)); };
    auto const& a = selection.anchor;
    auto const& b = selection.end;
    std::size_t from = 0;
    std::size_t to = 0;
    if (a.y == b.y) {
        if (line_y != a.y)
            return std::nullopt;
        // Both ends are clamped to the line, so a point past the line's end selects up to that
        // end.
        from = clamp(std::min(a.column, b.column));
        to = clamp(std::max(a.column, b.column));
    } else {
        // Top and bottom go by y, not by which point is the anchor, so dragging upward selects the
        // same as dragging down.
        auto const& top = a.y < b.y ? a : b;
        auto const& bottom = a.y < b.y ? b : a;
        if (line_y == top.y) {
            from = clamp(top.column);
            to = line_length;
        } else if (line_y == bottom.y) {
            to = clamp(bottom.column);
        } else if (line_y > top.y && line_y < bottom.y) {
            to = line_length;
        } else {
            return std::nullopt;
        }
    }
    // Equal columns, as from a click without a drag, select nothing.
    if (from >= to)
        return std::nullopt;
    return std::pair { from, to };
}

std::string chat_selection_text(std::span<DrawnChatLine const> lines, ChatSelection const& selection)
{
    struct Part {
        int32_t y;
        std::string_view text;
    };
    std::vector<Part> parts;
    for (auto const& line : lines) {
        if (auto const columns = selected_columns(selection, line.y, line.text.size()))
            parts.push_back({ line.y, char_range(line.text, columns->first, columns->second) });
    }
    // The stable sort keeps lines of equal y in their drawing order.
    std::stable_sort(parts.begin(), parts.end(), [](Part const& a, Part const& b) { return a.y < b.y; });
    std::string text;
    for (auto const& part : parts) {
        // A line feed goes before every part but the first, so an empty selected part still keeps
        // its line break.
        if (!text.empty() || &part != &parts.front())
            text += '\n';
        text += part.text;
    }
    return text;
}

}
