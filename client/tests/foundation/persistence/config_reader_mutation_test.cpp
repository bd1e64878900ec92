// A fixed-seed mutation run of the config reader: damaged and hostile variants of real config texts must be
// read or refused cleanly, never crash, and whatever is read must write back to a text that reads the same.
#include "persistence/persisted_config.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace quellix::persistence {
namespace {

std::string fixture_text(char const* name)
{
    return test::read_text_file(std::filesystem::path(QUELLIX_PERSISTENCE_FIXTURES) / name);
}

/// Pieces that push the reader into its corners when spliced in.
constexpr std::string_view SPLICES[] = { "{", "}", "[", "]", ",", ":", "\"", "\\", "\\u", "\\ud800", "null", "true",
    "-", "0", "8.0", "1e999", "1e39", "-0", "256", "18446744073709551616", "\"ProxWeapons\"", "{\"Off\": null}",
    "\"show_fps\": true,", "\"schema\": 1,", "\xEF\xBB\xBF", "\xff", "\xc3", "\t", "\n", "\x01", "/*", "[[[[[[[[" };

std::string mutate(std::string text, std::mt19937& random)
{
    auto const pick = [&](std::size_t bound) {
        return bound == 0 ? std::size_t { 0 } : std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
    };
    auto const edits = 1 + pick(4);
    for (std::size_t edit = 0; edit < edits; ++edit) {
        auto const at = pick(text.size() + 1);
        switch (pick(6)) {
        case 0: // flip one bit
            if (at < text.size())
                text[at] = static_cast<char>(text[at] ^ (1 << pick(8)));
            break;
        case 1: // delete a span
            text.erase(std::min(at, text.size()), pick(16));
            break;
        case 2: // splice a piece in
            text.insert(std::min(at, text.size()), SPLICES[pick(std::size(SPLICES))]);
            break;
        case 3: { // repeat a span elsewhere
            auto const from = pick(text.size() + 1);
            auto const span = text.substr(std::min(from, text.size()), pick(64));
            text.insert(std::min(at, text.size()), span);
            break;
        }
        case 4: // cut the text short
            text.resize(std::min(at, text.size()));
            break;
        default: // nest deeply
            text.insert(std::min(at, text.size()), std::string(100 + pick(100), pick(2) ? '[' : '{'));
            break;
        }
    }
    return text;
}

TEST(ConfigReaderMutation, DamagedConfigsAreReadOrRefusedCleanly)
{
    std::vector<std::string> const seeds { fixture_text("first_config.json"), fixture_text("current_schema.json"),
        fixture_text("migrate_no_schema.json"), fixture_text("migrate_schema1.json") };
    std::mt19937 random(20240611);
    std::size_t read = 0;
    std::size_t refused = 0;
    for (int round = 0; round < 6000; ++round) {
        auto const text = mutate(seeds[static_cast<std::size_t>(round) % seeds.size()], random);
        auto config = parse_persisted_config(text);
        if (!config.has_value()) {
            ++refused;
            auto const message = json::to_string(config.error());
            EXPECT_FALSE(message.empty());
            EXPECT_NE(config.error().line, 0u) << message;
            continue;
        }
        ++read;
        config_post_load(*config);
        auto const written = config_text(*config);
        auto again = parse_persisted_config(written);
        ASSERT_TRUE(again.has_value()) << json::to_string(again.error()) << "\n" << written;
        EXPECT_EQ(config_text(*again), written);
    }
    // The run exercises both outcomes.
    EXPECT_GT(read, 100u);
    EXPECT_GT(refused, 1000u);
}

}
}
