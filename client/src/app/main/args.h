// The client's command line: a fixed table of options, parsed once at start. The same table serves the other
// renderer builds of the program, so it holds options this build refuses or ignores.
#pragma once

#include <CLI/App.hpp>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace quellix::main {

/// The parsed command line. An option without default that was not given is absent.
struct Args {
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<std::string> ip;
    std::optional<uint16_t> port;
    std::optional<std::string> auth_url;
    bool bench { false };
    bool capture { false };
    std::optional<std::string> scene;
    std::optional<std::string> bench_size;
    bool editor { false };
    bool tutorial { false };
};

/// "0.1.5 (<commit>) features: classic,sound".
std::string version_text();

/// What the option table parses into: the record, and the port as text, which parse_args converts once the table's
/// checks have passed. The options only other builds act on are checked and dropped: nothing here reads them.
struct ArgsBinding {
    Args args;
    std::optional<std::string> port_text;
};

/// The command "quellixclient" with the option table, for parsing and for formatting errors and help.
std::unique_ptr<CLI::App> args_command(ArgsBinding& binding);

/// How parsing ended when it did not give Args: the process should end with this status.
struct ArgsExit {
    int status;
};

/// Parses the arguments (argv[0] is the program). Help and version go to `out` and give status 0; a parse
/// error goes to `err` with a usage line and gives status 2.
std::variant<Args, ArgsExit> parse_args(std::span<char const* const> argv, std::ostream& out, std::ostream& err);

/// Exit status of a command line the parser refuses.
inline constexpr int USAGE_EXIT_STATUS = 2;

}
