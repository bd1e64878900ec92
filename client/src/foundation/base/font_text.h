// UTF-8 text turned into what the bitmap fonts can draw: the Windows-1252 letters they hold, ASCII
// transliterations of common characters they lack, nothing for the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quellix::base {

/// True when the fonts hold a glyph for this Windows-1252 byte: printable ASCII and the 67 letters
/// 0x8A, 0x8E, 0x9A, 0x9E, 0x9F, 0xC0-0xD6, 0xD8-0xF6 and 0xF8-0xFF.
bool is_font_glyph_byte(uint8_t byte);

/// The short ASCII stand-in of a character the fonts may lack (for example "(tm)" for the trade mark sign,
/// "ss" for the sharp s), or none.
std::optional<std::string_view> transliterate(char32_t code_point);

/// Windows-1252 bytes for the fonts and the wire: printable ASCII and the font's letters pass, every other
/// character becomes its transliteration or is dropped (control characters, line feed and tab included).
/// Malformed UTF-8 counts as U+FFFD, which is dropped.
std::string to_cp1252(std::string_view text);

/// How many characters of `text` `to_cp1252` leaves out for want of a glyph and a transliteration, control
/// characters (line feed and tab among them, which have nothing to show) not counted.
std::size_t left_out_of_cp1252(std::string_view text);

/// Bytes 0x20-0x7E only: printable ASCII passes, every other character becomes its transliteration or is
/// dropped, so accented letters become plain ones.
std::string to_printable_ascii(std::string_view text);

/// The number of glyph cells `text` takes when drawn; always the byte length of `to_cp1252(text)`.
std::size_t glyph_count(std::string_view text);

/// Text that others chose (chat, player, squad and arena names, a zone's centre messages) made to stay on the one
/// row it is drawn on: the text renderer starts a new row at a line feed, which would paint the rest over the row
/// below, and the other controls draw nothing while they take a column of the chat's wrapping, links and
/// selection. Each line break (a carriage return and a line feed together or either alone, the vertical tab, the
/// form feed, U+0085, U+2028, U+2029) and each tab becomes one space, as the chat log shows them; every other
/// control character (the C0 controls, DEL and the C1 controls) is left out. Everything else, a byte that is not
/// UTF-8 included, is kept as it is.
std::string one_row_text(std::string_view text);

}
