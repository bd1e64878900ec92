// The option table on CLI11. Numeric options are read as text and checked by our own strict decimal parser:
// CLI11 would take "010" as octal and "0x10" as hexadecimal, which a port number must not be.
#include "main/args.h"

#include "base/parse_int.h"
#include "main/build_info.h"
#include "net/packet/c2s.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>

namespace quellix::main {

namespace {

template <typename T>
CLI::Validator decimal_check()
{
    return CLI::Validator(
        [](std::string& text) -> std::string {
            auto const parsed = base::parse_decimal<T>(text);
            if (parsed)
                return {};
            return fmt::format("{} is not a number from 0 to {} ({})", text, std::numeric_limits<T>::max(),
                base::to_string(parsed.error()));
        },
        "", "");
}

template <typename T>
T checked_decimal(std::string const& text)
{
    // The validator has accepted the text already.
    return base::parse_decimal<T>(text).value();
}

// The sign-in takes https anywhere and plain http only to this machine's loopback address written out; the example
// is such an address, for a service run on this machine.
std::string auth_url_help()
{
    return "The sign-in service the connect form uses, for a zone that is not the production one: an https address, "
           "or plain http to a service on this machine at 127.0.0.1 or [::1], such as `http://127.0.0.1:8787`. "
           "`QUELLIX_AUTH_URL` does the same";
}

// A zone login holds the name and the password in fields of their own: one that does not fit is refused here, before
// the window opens, rather than by the session after the zone was reached. The text itself is not repeated: it may be
// a password.
CLI::Validator login_text_check()
{
    return CLI::Validator(
        [](std::string& text) -> std::string {
            if (text.size() <= net::packet::LOGIN_TEXT_BYTES)
                return {};
            return fmt::format(
                "{} bytes long; a zone login takes at most {} bytes", text.size(), net::packet::LOGIN_TEXT_BYTES);
        },
        "", "");
}

// Options of the table that other builds of the program act on: this build refuses two of them and parses the
// rest without using them. They have no entry in the help, whose footer names them together.
constexpr char const* OTHER_BUILDS_HELP
    = "Options of other builds, which this one refuses (--capture, --editor) or ignores (--capture-replay, --out, "
      "--fps, --seconds, --width, --height, --bench-ablate, --stills, --editor-lvl).";

// The help without the entries of other builds' options. (CLI11's hidden group would also take their names out of
// the parser's error messages.)
class HelpFormatter final : public CLI::Formatter {
public:
    CLI::Option* leave_out(CLI::Option* option)
    {
        m_left_out.insert(option);
        return option;
    }

    std::string make_option(CLI::Option const* option, bool is_positional) const override
    {
        return m_left_out.contains(option) ? std::string() : CLI::Formatter::make_option(option, is_positional);
    }

private:
    std::set<CLI::Option const*> m_left_out;
};

// The developer password is the build's and is not shown: help is pasted into chats and bug reports.
constexpr char const* USERNAME_HELP
    = "Started with neither --username nor --password, the client shows the connect form instead: sign in by "
      "email, as on the website. Either one skips the form and logs in with the name and password given (by "
      "default the name `quellix` and the build's developer password), which is for developers";

// CLI11 takes the argument after an option that wants a value as that value even when it is another option, so
// that `--ip --editor` would name a zone "--editor". Here a separate value never begins with a dash (such a value
// goes after an equals sign, `--password=-x`), and an option followed by another one misses its value, with the
// parser's own error for a missing value.
std::optional<CLI::ArgumentMismatch> value_taken_from_next_option(CLI::App& command, std::span<char const* const> argv)
{
    for (std::size_t i = 1; i < argv.size(); ++i) {
        std::string const argument = argv[i];
        if (argument == "--")
            break;
        bool const whole_option = argument.starts_with("--") || (argument.size() == 2 && argument[0] == '-');
        auto const* option = whole_option ? command.get_option_no_throw(argument) : nullptr;
        if (option == nullptr || option->get_items_expected_max() == 0)
            continue;
        // The next argument is this option's value.
        ++i;
        if (i < argv.size() && argv[i][0] == '-')
            return CLI::ArgumentMismatch::TypedAtLeast(option->get_name(), 1, option->get_type_name());
    }
    return std::nullopt;
}

}

std::string version_text()
{
    return fmt::format("{} ({}) features: classic,sound", build_info::VERSION, build_info::COMMIT);
}

std::unique_ptr<CLI::App> args_command(ArgsBinding& binding)
{
    auto app = std::make_unique<CLI::App>("", "quellixclient");
    auto help = std::make_shared<HelpFormatter>();
    app->formatter(help);
    auto& args = binding.args;

    app->add_option("-u,--username", args.username, USERNAME_HELP)->type_name("USERNAME")->check(login_text_check());
    app->add_option("-p,--password", args.password,
           "The password of that developer login; like --username it skips the connect form")
        ->type_name("PASSWORD")
        ->check(login_text_check());
    app->add_option("--ip", args.ip,
           "The zone server's address — a hostname or a literal IP. Defaults to the production zone with the "
           "connect form, and to `127.0.0.1` with --username/--password")
        ->type_name("IP");
    app->add_option("--port", binding.port_text, "The zone server's UDP port, 0 to 65535 (default 5000)")
        ->type_name("PORT")
        ->check(decimal_check<uint16_t>());
    app->add_option("--auth-url", args.auth_url, auth_url_help())->type_name("AUTH_URL");
    auto* bench = app->add_flag("--bench", args.bench,
        "Draw the renderer's benchmark scenes (busy, then stress) in a window instead of the game, print what "
        "each frame costs, and exit");
    auto* capture = help->leave_out(app->add_flag("--capture", args.capture));
    // The options this build ignores are checked like the others and then dropped: they bind to nothing.
    auto* capture_replay = help->leave_out(app->add_option("--capture-replay")->type_name("CAPTURE_REPLAY"));
    help->leave_out(app->add_option("--out")->type_name("OUT"));
    help->leave_out(app->add_option("--fps")->type_name("FPS")->check(decimal_check<uint32_t>()));
    help->leave_out(app->add_option("--seconds")->type_name("SECONDS")->check(CLI::Number));
    help->leave_out(app->add_option("--width")->type_name("WIDTH")->check(decimal_check<uint32_t>()));
    help->leave_out(app->add_option("--height")->type_name("HEIGHT")->check(decimal_check<uint32_t>()));
    auto* scene = app->add_option("--scene", args.scene, "With --bench: draw only this scene, `busy` or `stress`")
                      ->type_name("SCENE");
    app->add_option("--bench-size", args.bench_size,
           "With --bench: the window's size in pixels, e.g. `1920x1080` (default 800x600)")
        ->type_name("WxH");
    help->leave_out(app->add_option("--bench-ablate")->type_name("LIST"));
    auto* stills = help->leave_out(app->add_flag("--stills"));
    help->leave_out(app->add_flag("--editor", args.editor));
    app->add_flag("--tutorial", args.tutorial,
        "Boot the offline \"first flight\" tutorial: a guided first flight, no server needed");
    help->leave_out(app->add_option("--editor-lvl")->type_name("EDITOR_LVL"));

    capture_replay->needs(capture)->needs(stills);
    // Only the bench draws scenes: without it the scene would be dropped without a word.
    scene->needs(bench);
    app->footer(fmt::format(
        "A value that begins with a dash goes after an equals sign, as in --password=-x.\n{}", OTHER_BUILDS_HELP));
    app->set_version_flag("-V,--version", "quellixclient " + version_text());
    app->failure_message([](CLI::App const*, CLI::Error const& error) {
        return fmt::format(
            "error: {}\n\nUsage: quellixclient [OPTIONS]\n\nFor more information, try '--help'.\n", error.what());
    });
    return app;
}

std::variant<Args, ArgsExit> parse_args(std::span<char const* const> argv, std::ostream& out, std::ostream& err)
{
    ArgsBinding binding;
    auto command = args_command(binding);
    if (auto refused = value_taken_from_next_option(*command, argv)) {
        (void)command->exit(*refused, out, err);
        return ArgsExit { USAGE_EXIT_STATUS };
    }
    try {
        command->parse(static_cast<int>(argv.size()), argv.data());
    } catch (CLI::ParseError const& error) {
        int const status = command->exit(error, out, err);
        return ArgsExit { status == 0 ? 0 : USAGE_EXIT_STATUS };
    }

    auto& args = binding.args;
    if (binding.port_text)
        args.port = checked_decimal<uint16_t>(*binding.port_text);
    return std::move(binding.args);
}

}
