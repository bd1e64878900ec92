// Deriving the launch configuration (launch/launch_config.h) from the parsed command line.
#pragma once

#include "base/result.h"
#include "launch/launch_config.h"
#include "main/args.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quellix::main {

using app::BenchSize;
using app::DEFAULT_DEV_USERNAME;
using app::DEFAULT_ZONE_PORT;
using app::LaunchConfig;
using app::LOCAL_ZONE_HOST;

/// The launch configuration of `args`, with the default settings. `production_host` is the zone used
/// without --ip when the connect form is shown; `dev_password` the password of a developer start without one.
LaunchConfig build_launch_config(Args const& args, std::string const& production_host, std::string const& dev_password);

/// The bench size of a --bench-size text "WxH" (either x may be capital, blanks around each number are
/// ignored). The error is the message to print: "--bench-size wants WxH, e.g. 3420x2224", or
/// "--bench-size width: <reason>" / "--bench-size height: <reason>".
Result<BenchSize, std::string> parse_bench_size(std::string_view text);

}
