// The chat's text geometry that needs no picture: word-wrap positions, link segments, the selection's columns on
// each drawn line, and the selected text for the clipboard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quellix::chat {

/// The white space that separates a chat line's words and commands: space, tab, line feed, form feed and carriage
/// return; no other byte does.
constexpr bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

/// One wrapped line: byte offsets into the message text.
struct ChatLineRange {
    uint16_t start { 0 };
    uint16_t end { 0 };
    bool operator==(ChatLineRange const&) const = default;
};

/// Wraps text to `width` bytes a line: at the last space that keeps the line within the width (the next line
/// starts at that space, which the drawer trims), else cut hard at a character boundary, at least one character a
/// line. An empty text or a width of 0 gives one line of the whole text. Only the first 65535 bytes are wrapped.
std::vector<ChatLineRange> wrap_chat_text(std::string_view text, std::size_t width);

/// A link in a text: its bytes `start` to `end`.
struct LinkSegment {
    std::string text;
    std::size_t start { 0 };
    std::size_t end { 0 };
    bool operator==(LinkSegment const&) const = default;
};

/// The links of a text: "http://" or "https://" up to the next ASCII white space, without trailing punctuation
/// (! " ' ) , . : ; > ? ] }), longer than 8 bytes.
std::vector<LinkSegment> split_chat_segments(std::string_view text);

/// The part of `text` between two byte columns, widened to whole characters and clamped to the text.
std::string_view char_range(std::string_view text, std::size_t from, std::size_t to);

/// A point of a chat selection: a byte column of a drawn line and that line's y in interface pixels.
struct ChatSelectionPoint {
    uint64_t column { 0 };
    int32_t y { 0 };
    bool operator==(ChatSelectionPoint const&) const = default;
};

/// The anchor where the drag began and the moving end.
struct ChatSelection {
    ChatSelectionPoint anchor;
    ChatSelectionPoint end;
    bool operator==(ChatSelection const&) const = default;
};

/// The selected columns [from, to) of a drawn line at `line_y` holding `line_length` bytes: on a one-line
/// selection the columns between the points; otherwise the top line from its point to the end, the bottom line
/// from the start to its point, the lines between whole. None when the line is outside or the range empty.
std::optional<std::pair<std::size_t, std::size_t>> selected_columns(
    ChatSelection const& selection, int32_t line_y, std::size_t line_length);

/// What the drawing records of each chat line it drew in a frame, for the pointer: links and selection.
struct DrawnChatLine {
    std::string text;
    std::vector<LinkSegment> links;
    int32_t x { 0 };
    int32_t y { 0 };
    int32_t glyph_width { 0 };
    int32_t line_height { 0 };
    /// The width of the sender's name and its "> " drawn before `x`; 0 on a line without one.
    int32_t head_width { 0 };
};

/// The selected text of a frame's drawn lines: each line's selected part (whole characters), older lines
/// (smaller y) first, joined by line feeds.
std::string chat_selection_text(std::span<DrawnChatLine const> lines, ChatSelection const& selection);

}
