// An lvz archive and the zone's records on its objects: the archive read in slices (sections inflated within their
// caps), then a script of the zone's show, hide and change records, mode switches, timer ticks and rebuilds run on the
// object model, and the draw list taken. What the archive holds stays within its caps, and every drawn object is
// one of the model's.
//
// Input: a script length n (the first byte, at most 32), n steps, then the archive's bytes.
#include "lvz/archive.h"
#include "lvz/lvz_objects.h"
#include "support/fuzz_input.h"
#include "support/fuzz_target.h"

#include <array>
#include <optional>
#include <vector>

namespace quellix::fuzz {

namespace {

constexpr std::size_t MAX_SCRIPT_STEPS = 32;
constexpr std::size_t MAX_RECORDS_PER_STEP = 16;
constexpr std::size_t ARCHIVE_SLICE_BYTES = 4096;

void run_step(lvz::LvzState& state, FuzzInput& script)
{
    switch (script.u8() % 6) {
    case 0: {
        std::vector<uint16_t> toggles(1 + script.u8() % MAX_RECORDS_PER_STEP);
        for (auto& toggle : toggles)
            toggle = script.u16();
        lvz::queue_lvz_toggle(state, toggles);
        break;
    }
    case 1: {
        std::vector<lvz::LvzModifyRecord> records(1 + script.u8() % MAX_RECORDS_PER_STEP);
        for (auto& record : records) {
            record.change_mask = script.u8();
            std::array<uint8_t, lvz::OBJECT_DEFINITION_BYTES> definition {};
            auto const bytes = script.bytes(definition.size());
            std::copy(bytes.begin(), bytes.end(), definition.begin());
            record.definition = lvz::decode_object_definition(definition);
        }
        lvz::queue_lvz_modify(state, records);
        break;
    }
    case 2:
        lvz::lvz_objects_by_mode(state, static_cast<lvz::LvzDisplayMode>(script.u8()));
        break;
    case 3:
        for (uint8_t ticks = script.u8(); ticks > 0; --ticks)
            lvz::tick_lvz_timers(state);
        break;
    case 4:
        lvz::rebuild_lvz_objects(state, (script.u8() & 1) != 0);
        break;
    default:
        lvz::clear_lvz(state);
        break;
    }
}

}

QUELLIX_FUZZ_TARGET(lvz)
{
    FuzzInput fuzz(input);
    std::size_t const steps = fuzz.u8() % (MAX_SCRIPT_STEPS + 1);
    // Each step is read from its own span so that the archive's bytes do not depend on what the steps consumed.
    std::vector<std::span<uint8_t const>> script;
    for (std::size_t i = 0; i < steps; ++i)
        script.push_back(fuzz.record(2 + MAX_RECORDS_PER_STEP * (1 + lvz::OBJECT_DEFINITION_BYTES)));
    auto const archive_bytes = fuzz.rest();

    // Read in slices as the session reads it, so that every place a slice can end is reached.
    lvz::LvzReader reader(archive_bytes, {});
    std::optional<Result<lvz::LvzContainer, lvz::LvzError>> read;
    while (!read) {
        std::size_t budget = ARCHIVE_SLICE_BYTES;
        read = reader.advance(budget);
    }
    auto& container = *read;
    lvz::LvzState state;
    if (container) {
        std::size_t held = container->objects.size() * lvz::OBJECT_DEFINITION_BYTES;
        for (auto const& file : container->files) {
            FUZZ_CHECK(file.bytes.size() <= lvz::MAX_SECTION_BYTES);
            held += file.bytes.size();
        }
        FUZZ_CHECK(held <= lvz::MAX_ARCHIVE_INFLATED_BYTES + archive_bytes.size());
        state.archives.push_back(std::make_shared<lvz::LvzContainer const>(std::move(*container)));
    }
    lvz::rebuild_lvz_objects(state, true);
    for (auto const step : script) {
        FuzzInput step_input(step);
        run_step(state, step_input);
        FUZZ_CHECK(state.pending.size() <= lvz::MAX_PENDING_LVZ_UPDATES);
    }
    std::vector<lvz::LvzDrawItem> items;
    lvz::lvz_draw_list(state, items);
    for (auto const& item : items) {
        FUZZ_CHECK(item.object < state.objects.size());
        FUZZ_CHECK(item.column < item.columns && item.row < item.rows);
    }
}

}
