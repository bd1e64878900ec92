// Text that others chose (a zone's map, file and arena names, chat, addresses), made harmless before a log or the
// chat log takes it: a log is read in terminals and editors, where such text must not steer the terminal, forge
// lines or reorder what is shown around it.
#pragma once

#include <cstddef>
#include <fmt/format.h>
#include <string>
#include <string_view>

namespace quellix::base {

/// The most characters one outside text takes in a log line, its escapes included. Every name a zone gives (player,
/// arena and file names, at most 24 bytes on the wire) shows whole, and an address shows its host and the start of
/// its path; a line that names such a text stays within about 200 columns. Without the cut, a 255-byte address
/// padded with blanks could carry a forged "[... ERROR ...]" line that a terminal wraps onto a row of its own.
inline constexpr std::size_t MAX_LOGGED_TEXT_CHARACTERS = 64;

/// True for the characters that append_neutralised shows as an escape: the C0 controls, DEL, the C1 controls
/// (U+0080-U+009F), the bidi controls and the line and paragraph separators U+2028 and U+2029.
bool is_neutralised(char32_t code_point);

/// Appends `text` (UTF-8) with every character is_neutralised names written as an escape a reader can see:
/// "\x1b" for ESC, "\x9b" for U+009B, "\u{202e}" for U+202E, and the backslash itself as "\\", so that an escape
/// never reads the same as the text that spells it. A byte that is not part of well-formed UTF-8 is written as
/// "\xNN" too. Everything else, printable text beyond ASCII included, is kept as it is, so the result is
/// well-formed UTF-8 that holds no control character.
void append_neutralised(std::string& out, std::string_view text);

/// append_neutralised, cut so that what it appends for `text` takes at most `max_characters` characters before the
/// mark of a cut: "\..." and how many bytes of `text` were left out ("\...(191 more bytes)"). Text that fits is
/// appended whole, without a mark. The mark begins with a single backslash, which the text itself can never give.
void append_neutralised(std::string& out, std::string_view text, std::size_t max_characters);

/// Text for a log line, neutralised and cut at MAX_LOGGED_TEXT_CHARACTERS when (and only when) the line is formatted:
/// `LOG.info("Map: {}", base::Neutralised { name })`.
struct Neutralised {
    std::string_view text;
};

/// `text` as a Neutralised shows it in a log line.
std::string neutralised_for_log(std::string_view text);

}

template <>
struct fmt::formatter<quellix::base::Neutralised> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(quellix::base::Neutralised const& value, FormatContext& context) const
    {
        return fmt::formatter<std::string_view>::format(quellix::base::neutralised_for_log(value.text), context);
    }
};
