// LaunchConfig: everything the window application needs to start. The entry derives it from the command line;
// the application copies it whenever a running state or a session is built.
#pragma once

#include "persistence/game_settings.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quellix::app {

/// The render target size pinned by --bench-size, in physical pixels.
struct BenchSize {
    uint32_t width { 0 };
    uint32_t height { 0 };
    bool operator==(BenchSize const&) const = default;
};

/// Copied whenever a running state or a session is built; plain copies are deep.
struct LaunchConfig {
    std::string username;
    std::string password;
    /// Filled only by the online preparation of a running session.
    std::optional<std::string> online_field_1;
    std::optional<std::string> online_field_2;
    /// Always present when built from the command line.
    std::optional<std::string> host;
    std::optional<std::string> scene;
    std::optional<std::string> auth_url;
    persistence::GameSettings settings;
    std::optional<BenchSize> bench_size;
    /// Always present when built from the command line.
    std::optional<uint16_t> port;
    bool bench { false };
    bool tutorial { false };
    bool show_connect_form { false };
};

/// Developer user name used when --password is given alone.
inline constexpr char const* DEFAULT_DEV_USERNAME = "quellix";
inline constexpr uint16_t DEFAULT_ZONE_PORT = 5000;
inline constexpr char const* LOCAL_ZONE_HOST = "127.0.0.1";

}
