// Text that others chose (a zone's map, file and arena names, chat, addresses), made harmless before a log or the
// chat log takes it: a log is read in terminals and editors, where such text must not steer the terminal, forge
// lines or reorder what is shown around it.
#pragma once

#include <fmt/format.h>
#include <string>
#include <string_view>

namespace quellix::base {

/// True for the characters that append_neutralised shows as an escape: the C0 controls, DEL, the C1 controls
/// (U+0080-U+009F), the bidi controls and the line and paragraph separators U+2028 and U+2029.
bool is_neutralised(char32_t code_point);

/// Appends `text` (UTF-8) with every character is_neutralised names written as an escape a reader can see:
/// "\x1b" for ESC, "\x9b" for U+009B, "\u{202e}" for U+202E. A byte that is not part of well-formed UTF-8 is written
/// as "\xNN" too. Everything else, printable text beyond ASCII included, is kept as it is, so the result is
/// well-formed UTF-8 that holds no control character.
void append_neutralised(std::string& out, std::string_view text);

/// `text` as append_neutralised writes it.
std::string neutralised(std::string_view text);

/// Text for a log line, neutralised when (and only when) the line is formatted: `LOG.info("Map: {}",
/// base::Neutralised { name })`.
struct Neutralised {
    std::string_view text;
};

}

template <>
struct fmt::formatter<quellix::base::Neutralised> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(quellix::base::Neutralised const& value, FormatContext& context) const
    {
        return fmt::formatter<std::string_view>::format(quellix::base::neutralised(value.text), context);
    }
};
