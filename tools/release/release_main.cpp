// quellix_release: `keygen` makes the release key pair; `publish` packages a game folder and adds it to a signed
// feed folder.
#include "release_tool.h"

#include <CLI/CLI.hpp>
#include <cstdio>

int main(int argc, char** argv)
{
    using namespace quellix::release_tool;
    CLI::App app { "Makes release keys and publishes releases of the game to a signed feed" };
    app.require_subcommand(1);

    std::string secret_key_file;
    std::string public_key_file;
    auto* keygen = app.add_subcommand("keygen", "Write a new release key pair");
    keygen->add_option("--secret-key", secret_key_file, "File for the secret key (never replaced)")->required();
    keygen->add_option("--public-key", public_key_file, "File for the public key (release-key.pub)")->required();

    PublishOptions publish_options;
    std::string game_folder;
    std::string feed_folder;
    std::string minimum_version;
    auto* publish = app.add_subcommand("publish", "Package a game folder and publish it to a feed folder");
    publish->add_option("--folder", game_folder, "The game folder to package")->required();
    publish->add_option("--version", publish_options.version, "The release's semantic version")->required();
    publish->add_option("--secret-key", secret_key_file, "The secret key file")->required();
    publish->add_option("--feed", feed_folder, "The feed folder to publish into")->required();
    publish->add_option("--channel", publish_options.channel, "The update channel")->capture_default_str();
    publish->add_option("--minimum-version", minimum_version, "Versions below it may no longer connect");

    CLI11_PARSE(app, argc, argv);

    if (keygen->parsed()) {
        if (auto made = make_key_pair(secret_key_file, public_key_file); !made) {
            std::fprintf(stderr, "quellix_release: %s\n", made.error().c_str());
            return 1;
        }
        std::printf("wrote %s and %s\n", secret_key_file.c_str(), public_key_file.c_str());
        return 0;
    }

    publish_options.game_folder = game_folder;
    publish_options.feed_folder = feed_folder;
    publish_options.secret_key_file = secret_key_file;
    if (!minimum_version.empty())
        publish_options.minimum_version = minimum_version;
    auto const published = publish_release(publish_options);
    if (!published) {
        std::fprintf(stderr, "quellix_release: %s\n", published.error().c_str());
        return 1;
    }
    std::printf("published %s to %s\n", published->c_str(), feed_folder.c_str());
    return 0;
}
