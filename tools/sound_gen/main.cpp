// The sound generator: synthesises the game's 60 stand-in sounds and writes them as FLAC files with the sound
// table's file names into one folder.
#include "flac_file.h"
#include "output_file.h"
#include "recipes.h"

#include <CLI/CLI.hpp>

#include <iostream>

namespace fs = std::filesystem;
using namespace quellix;

int main(int argc, char** argv)
{
    CLI::App app { "Synthesises the stand-in sounds." };
    fs::path out_dir;
    app.add_option("--out", out_dir, "folder the 60 FLAC files are written to")->required();
    CLI11_PARSE(app, argc, argv);

    for (std::size_t index = 0; index < sound::SOUND_CLIP_COUNT; ++index) {
        auto const id = static_cast<sound::SoundId>(index);
        auto const clip = sound_gen::render_sound(id);
        std::string error;
        auto const bytes = sound_gen::encode_flac(clip.samples, error);
        fs::path const path = out_dir / sound::sound_file_name(id);
        if (!bytes) {
            std::cerr << "sound_gen: encoding " << path.string() << ": " << error << "\n";
            return 1;
        }
        if (!asset_gen::write_if_changed(path, *bytes)) {
            std::cerr << "sound_gen: cannot write " << path.string() << "\n";
            return 1;
        }
    }
    return 0;
}
