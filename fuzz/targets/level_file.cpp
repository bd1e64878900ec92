// A zone's level file: read whole, and what the map keeps from it grows at most with the file.
#include "map/lvl.h"
#include "support/fuzz_target.h"

namespace quellix::fuzz {

QUELLIX_FUZZ_TARGET(level_file)
{
    auto const level = map::read_lvl("fuzz.lvl", input, std::nullopt);
    if (!level)
        return;
    std::size_t listed = level->map.doors.size();
    for (auto const& list : level->map.object_lists)
        listed += list.size();
    // Every listed tile and dropped record was a 4-byte record of the file.
    FUZZ_CHECK(listed + level->dropped_records <= input.size() / 4);
}

}
