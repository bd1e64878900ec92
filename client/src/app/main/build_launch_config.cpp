// Deriving the launch configuration from the parsed command line.
#include "main/build_launch_config.h"

#include "base/parse_int.h"
#include "base/unicode.h"

#include <fmt/format.h>

namespace quellix::main {

LaunchConfig build_launch_config(Args const& args, std::string const& production_host, std::string const& dev_password)
{
    // A developer start is any of --username, --password, --bench or --capture. Such a start, like
    // --tutorial, skips the connect form.
    bool const developer_start = args.username || args.password || args.bench || args.capture;

    LaunchConfig config;
    // Each side of the login falls back on its own. --password alone logs in as "quellix", and
    // --username alone uses the build's developer password.
    config.username = args.username.value_or(DEFAULT_DEV_USERNAME);
    config.password = args.password.value_or(dev_password);
    // --ip always wins. Otherwise a developer start or the tutorial uses the loopback host, and
    // only the connect form's start uses the production host.
    if (args.ip)
        config.host = *args.ip;
    else if (developer_start || args.tutorial)
        config.host = LOCAL_ZONE_HOST;
    else
        config.host = production_host;
    // --scene is kept only with --bench; without it the scene stays none.
    if (args.bench)
        config.scene = args.scene;
    config.auth_url = args.auth_url;
    config.port = args.port.value_or(DEFAULT_ZONE_PORT);
    config.bench = args.bench;
    config.tutorial = args.tutorial;
    config.show_connect_form = !developer_start && !args.tutorial;
    return config;
}

Result<BenchSize, std::string> parse_bench_size(std::string_view text)
{
    // The first x of either case splits the text, and each side is trimmed before parsing. For
    // example, " 1920 X 1080" gives 1920 by 1080, and "1920*1080" fails here.
    auto const separator = text.find_first_of("xX");
    if (separator == std::string_view::npos)
        return Unexpected(std::string("--bench-size wants WxH, e.g. 3420x2224"));

    auto const width = base::parse_decimal<uint32_t>(base::trim_white_space(text.substr(0, separator)));
    if (!width)
        return Unexpected(fmt::format("--bench-size width: {}", base::to_string(width.error())));
    auto const height = base::parse_decimal<uint32_t>(base::trim_white_space(text.substr(separator + 1)));
    if (!height)
        return Unexpected(fmt::format("--bench-size height: {}", base::to_string(height.error())));
    return BenchSize { *width, *height };
}

}
