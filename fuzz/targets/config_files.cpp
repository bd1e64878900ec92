// The files the client keeps in its data folder, which anyone with access to it may have edited: the config and
// the saved session. Any text is read or refused with an error that names its line; a text that reads writes
// back to one that reads the same.
//
// Input: one byte choosing the file (even: the config, odd: the session), then the file's text.
#include "persistence/persisted_config.h"
#include "support/fuzz_input.h"
#include "support/fuzz_target.h"

#include <string_view>

namespace quellix::fuzz {

namespace {

void config_file(std::string_view text)
{
    auto config = persistence::parse_persisted_config(text);
    if (!config) {
        FUZZ_CHECK(config.error().line != 0);
        FUZZ_CHECK(!persistence::json::to_string(config.error()).empty());
        return;
    }
    persistence::config_post_load(*config);
    auto const written = persistence::config_text(*config);
    auto const again = persistence::parse_persisted_config(written);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(persistence::config_text(*again) == written);
}

void session_file(std::string_view text)
{
    auto const session = persistence::parse_saved_session(text);
    if (!session) {
        FUZZ_CHECK(session.error().line != 0);
        return;
    }
    auto const again = persistence::parse_saved_session(persistence::session_text(*session));
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *session);
}

}

QUELLIX_FUZZ_TARGET(config_files)
{
    FuzzInput fuzz(input);
    bool const session = (fuzz.u8() & 1) != 0;
    auto const bytes = fuzz.rest();
    std::string_view const text(reinterpret_cast<char const*>(bytes.data()), bytes.size());
    if (session)
        session_file(text);
    else
        config_file(text);
}

}
