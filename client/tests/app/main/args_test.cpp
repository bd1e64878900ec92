/*
 * Tests of the client's command line, each run through start_with, which calls prepare_launch with
 * a program name in front and captures what it writes to standard output and standard error.
 * prepare_launch returns either a LaunchConfig to start with or a StartupExit carrying a status.
 * Table-driven cases cover accepted command lines, refused ones with their status and message,
 * help and version output, and parse_bench_size on its own. description_of and examples_in read
 * the help text back, so the examples the help shows are themselves run through prepare_launch.
 * Each call uses fresh streams, so no state passes between cases.
 */
#include "main/args.h"
#include "main/build_launch_config.h"
#include "main/client_main.h"

#include "identity/auth_requests.h"
#include "main/build_info.h"

#include <cctype>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace quellix::main {
namespace {

// One start's result, plus everything written to each stream. Tests check that out stays empty on
// a refusal and that err stays empty for help.
struct Outcome {
    std::variant<LaunchConfig, StartupExit> result;
    std::string out;
    std::string err;
};

// Takes the arguments by value, so putting the program name in front leaves the caller's case
// table untouched. As in argv, element 0 is the program name and options start at element 1.
Outcome start_with(std::vector<char const*> arguments)
{
    arguments.insert(arguments.begin(), "quellixclient");
    std::ostringstream out;
    std::ostringstream err;
    auto result = prepare_launch(arguments, out, err);
    return { std::move(result), out.str(), err.str() };
}

TEST(Args, LaunchConfigurationOfAcceptedCommandLines)
{
    struct Case {
        char const* name;
        std::vector<char const*> arguments;
        std::string host;
        uint16_t port;
        std::string username;
        std::string password;
        bool show_connect_form;
        bool tutorial;
    };
    std::string const production = build_info::ZONE_HOST;
    std::string const dev_password = build_info::DEV_PASSWORD;
    Case const cases[] = {
        { "no options", {}, production, 5000, "quellix", dev_password, true, false },
        { "user name only", { "-u", "pilot" }, "127.0.0.1", 5000, "pilot", dev_password, false, false },
        { "password only", { "--password=secret" }, "127.0.0.1", 5000, "quellix", "secret", false, false },
        { "a value that begins with a dash goes after an equals sign", { "--password=-x", "--username=--u" },
            "127.0.0.1", 5000, "--u", "-x", false, false },
        { "after the value, options are read again", { "-u", "pilot", "--tutorial" }, "127.0.0.1", 5000, "pilot",
            dev_password, false, true },
        { "tutorial", { "--tutorial" }, "127.0.0.1", 5000, "quellix", dev_password, false, true },
        { "explicit ip wins", { "--tutorial", "--ip", "zone.example" }, "zone.example", 5000, "quellix", dev_password,
            false, true },
        { "ip with the form", { "--ip", "10.0.0.2" }, "10.0.0.2", 5000, "quellix", dev_password, true, false },
        { "port", { "--port", "5400" }, production, 5400, "quellix", dev_password, true, false },
        { "port with leading zero is decimal", { "--port=010" }, production, 10, "quellix", dev_password, true, false },
        { "bench is a developer start", { "--bench" }, "127.0.0.1", 5000, "quellix", dev_password, false, false },
        { "other builds' options change nothing",
            { "--tutorial", "--out", "o", "--fps", "30", "--seconds", "2.5", "--width", "640", "--height", "480",
                "--bench-ablate", "ssao", "--editor-lvl", "a.lvl" },
            "127.0.0.1", 5000, "quellix", dev_password, false, true },
    };
    // SCOPED_TRACE adds the case name to any failure in this pass. ASSERT_TRUE returns from the
    // whole test, so the first case refused by the parser stops the cases after it.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const outcome = start_with(c.arguments);
        ASSERT_TRUE(std::holds_alternative<LaunchConfig>(outcome.result)) << outcome.err;
        auto const& config = std::get<LaunchConfig>(outcome.result);
        EXPECT_EQ(config.host, c.host);
        EXPECT_EQ(config.port, c.port);
        EXPECT_EQ(config.username, c.username);
        EXPECT_EQ(config.password, c.password);
        EXPECT_EQ(config.show_connect_form, c.show_connect_form);
        EXPECT_EQ(config.tutorial, c.tutorial);
        // No command line accepted here sets online_field_1.
        EXPECT_FALSE(config.online_field_1.has_value());
    }
}

// Without --bench, --bench-size is accepted and dropped without being parsed, so even "nonsense"
// is no error.
TEST(Args, BenchOnlyOptionsAreKeptOnlyWithBench)
{
    auto const without = start_with({ "--bench-size", "nonsense" });
    ASSERT_TRUE(std::holds_alternative<LaunchConfig>(without.result)) << without.err;
    EXPECT_FALSE(std::get<LaunchConfig>(without.result).scene.has_value());
    EXPECT_FALSE(std::get<LaunchConfig>(without.result).bench_size.has_value());

    // With --bench, the size may have blanks around it and a capital X: " 3420 X 2224 " parses as
    // 3420 by 2224.
    auto const with = start_with({ "--bench", "--scene", "kitchen_sink", "--bench-size", " 3420 X 2224 " });
    ASSERT_TRUE(std::holds_alternative<LaunchConfig>(with.result)) << with.err;
    auto const& config = std::get<LaunchConfig>(with.result);
    EXPECT_EQ(config.scene, "kitchen_sink");
    EXPECT_EQ(config.bench_size, (BenchSize { 3420, 2224 }));
    EXPECT_TRUE(config.bench);
}

// Two kinds of refusal. Parse errors exit with status 2 and print the usage text after the
// message. Checks made after parsing exit with status 1 and print only their message. The cases
// also fix the order of those later checks: --editor is refused before --capture, and a bad
// --bench-size is reported before --capture is refused.
TEST(Args, RefusedCommandLines)
{
    struct Case {
        char const* name;
        std::vector<char const*> arguments;
        int status;
        char const* message;
    };
    // A value starting with a dash is read as an option: "--port -1" reports a missing PORT, while
    // "--port=-1" reaches the number check. Login lengths count bytes: 26 letters plus 7 digits
    // make 33, and 17 two-byte letters make 34.
    Case const cases[] = {
        { "port out of range", { "--port", "70000" }, 2, "--port" },
        { "port not a number", { "--port", "abc" }, 2, "--port" },
        { "negative port", { "--port=-1" }, 2, "--port" },
        { "hexadecimal port", { "--port", "0x10" }, 2, "--port" },
        { "unknown option", { "--zzz" }, 2, "--zzz" },
        { "missing value", { "--ip" }, 2, "--ip: 1 required IP missing" },
        { "an option where a value belongs", { "--ip", "--editor" }, 2, "--ip: 1 required IP missing" },
        { "an option where a short option's value belongs", { "-u", "--tutorial" }, 2,
            "--username: 1 required USERNAME missing" },
        { "a short option where a value belongs", { "--tutorial", "--password", "-u", "pilot" }, 2,
            "--password: 1 required PASSWORD missing" },
        { "a dash where a number belongs", { "--port", "-1" }, 2, "--port: 1 required PORT missing" },
        { "repeated option", { "--port", "1", "--port", "2" }, 2, "--port" },
        { "fps beyond 32 bits", { "--fps", "4294967296" }, 2, "--fps" },
        { "seconds not a number", { "--seconds", "soon" }, 2, "--seconds" },
        { "height not a number", { "--height", "tall" }, 2, "--height" },
        { "capture replay alone", { "--capture-replay", "x" }, 2, "--capture" },
        { "a scene without the bench", { "--scene", "busy", "--tutorial" }, 2, "--scene requires --bench" },
        { "a name longer than a zone login holds", { "-u", "abcdefghijklmnopqrstuvwxyz0123456" }, 2,
            "--username: 33 bytes long; a zone login takes at most 32 bytes" },
        { "a name of 17 two-byte letters",
            { "--username=\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
              "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9" },
            2, "--username: 34 bytes long" },
        { "a password longer than a zone login holds", { "-p", "0123456789012345678901234567890123456789" }, 2,
            "--password: 40 bytes long; a zone login takes at most 32 bytes" },
        { "editor", { "--editor" }, 1, "--editor requires --features editor\n" },
        { "editor before capture", { "--capture", "--editor" }, 1, "--editor requires --features editor\n" },
        { "capture", { "--capture" }, 1, "--capture requires the modern renderer feature\n" },
        { "capture replay parses, then capture is refused", { "--capture", "--stills", "--capture-replay", "r" }, 1,
            "--capture requires the modern renderer feature\n" },
        { "bench size before capture", { "--capture", "--bench", "--bench-size", "100" }, 1,
            "--bench-size wants WxH, e.g. 3420x2224\n" },
        { "bench size without height", { "--bench", "--bench-size", "100x" }, 1, "--bench-size height: empty\n" },
        { "bench size two x", { "--bench", "--bench-size", "1x2x3" }, 1, "--bench-size height: invalid digit\n" },
        { "negative bench width", { "--bench", "--bench-size=-5x10" }, 1, "--bench-size width: invalid digit\n" },
        { "bench width too large", { "--bench", "--bench-size", "4294967296x1" }, 1,
            "--bench-size width: too large\n" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const outcome = start_with(c.arguments);
        ASSERT_TRUE(std::holds_alternative<StartupExit>(outcome.result));
        EXPECT_EQ(std::get<StartupExit>(outcome.result).status, c.status);
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
        // A status-1 message must be the whole of err. A status-2 message need only appear in err,
        // along with the usage line.
        if (c.status == 1)
            EXPECT_EQ(outcome.err, c.message);
        else
            EXPECT_NE(outcome.err.find("Usage: quellixclient"), std::string::npos) << outcome.err;
        // Neither kind of refusal writes anything to standard output.
        EXPECT_TRUE(outcome.out.empty());
    }
    // A login's refusal names its length, never its text, which may be a password; one that fits is taken.
    auto const secret = start_with({ "--password=a-secret-far-too-long-for-any-zone-login" });
    // The refused password's text must not appear in err.
    EXPECT_EQ(secret.err.find("far-too-long"), std::string::npos) << secret.err;
    // Exactly 32 bytes is the limit and is accepted for both name and password.
    std::string const longest(32, 'n');
    auto const fits = start_with({ "-u", longest.c_str(), "-p", longest.c_str() });
    ASSERT_TRUE(std::holds_alternative<LaunchConfig>(fits.result)) << fits.err;
    EXPECT_EQ(std::get<LaunchConfig>(fits.result).username, longest);
}

// --version and -h both exit with status 0 and write to out, not err.
TEST(Args, HelpAndVersionGoToStandardOutput)
{
    auto const version = start_with({ "--version" });
    ASSERT_TRUE(std::holds_alternative<StartupExit>(version.result));
    EXPECT_EQ(std::get<StartupExit>(version.result).status, 0);
    EXPECT_NE(version.out.find("0.1.5 ("), std::string::npos) << version.out;
    EXPECT_NE(version.out.find(") features: classic,sound"), std::string::npos) << version.out;

    auto const help = start_with({ "-h" });
    ASSERT_TRUE(std::holds_alternative<StartupExit>(help.result));
    EXPECT_EQ(std::get<StartupExit>(help.result).status, 0);
    for (char const* option : { "--username", "--password", "--ip", "--port", "--auth-url", "--bench", "--scene",
             "--bench-size", "--tutorial", "--version" }) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    EXPECT_NE(help.out.find("Boot the offline \"first flight\" tutorial"), std::string::npos);
    EXPECT_NE(help.out.find("`http://127.0.0.1:8787`"), std::string::npos);
    EXPECT_NE(help.out.find("A value that begins with a dash goes after an equals sign, as in --password=-x."),
        std::string::npos);
    EXPECT_TRUE(help.err.empty());
}

// The description of one option in the help: what follows its names and value on its line, or on the next line
// when the names fill the column.
std::string description_of(std::string const& help, std::string const& names)
{
    // Scans the help line by line for the first line whose first non-blank text begins with names.
    std::istringstream lines(help);
    std::string line;
    while (std::getline(lines, line)) {
        auto const start = line.find_first_not_of(' ');
        if (start == std::string::npos || line.compare(start, names.size(), names) != 0)
            continue;
        auto const after = line.substr(start + names.size());
        // The names must be followed by a blank or the end of the line. Otherwise "--bench" would
        // match the line of "--bench-size", leaving "-size" after it.
        if (!after.empty() && after[0] != ' ')
            continue;
        // Past the value name, at the first run of two blanks.
        auto const gap = after.find("  ");
        std::string description;
        // The description starts at the first non-blank character after the first double blank.
        // For example, "  --port PORT  The zone server's UDP port" gives "The zone server's UDP
        // port".
        if (gap != std::string::npos)
            description = after.substr(after.find_first_not_of(' ', gap));
        // An empty result, or one that is only a "Needs:" note, means the description wraps onto
        // the next line, which is taken with its leading blanks removed.
        if (description.empty() || description.starts_with("Needs:")) {
            std::getline(lines, description);
            description = description.substr(description.find_first_not_of(' '));
        }
        return description;
    }
    // The empty string stands for "no entry". The test at 388 relies on this to show that other
    // builds' options have no line of their own.
    return {};
}

// The values an option's description shows in backticks, in order.
std::vector<std::string> examples_in(std::string const& description)
{
    std::vector<std::string> examples;
    // Pairs backticks from the left: each opening one is matched with the next, and the search
    // then resumes after the closing one. For example, "a `x` b `y`" gives {"x", "y"}.
    for (auto open = description.find('`'); open != std::string::npos; open = description.find('`', open + 1)) {
        auto const close = description.find('`', open + 1);
        // A final unpaired backtick is ignored, along with the text after it.
        if (close == std::string::npos)
            break;
        examples.push_back(description.substr(open + 1, close - open - 1));
        open = close;
    }
    return examples;
}

// Runs every value the help shows in backticks for an option, to check that the value is accepted
// as written.
TEST(Args, TheHelpsExamplesWorkAsWritten)
{
    auto const help = start_with({ "--help" });
    ASSERT_TRUE(std::holds_alternative<StartupExit>(help.result));
    struct Case {
        char const* names;
        std::vector<char const*> before;
        /// The examples of a value begin so; other backticked words (a folder, a variable) are not values.
        std::string_view value_start;
        std::size_t examples;
    };
    // The before arguments supply what an option requires; for example, --scene is refused without
    // --bench. An empty value_start keeps every backticked word, since every string starts with
    // "".
    Case const cases[] = {
        { "--ip", {}, "", 1 },
        { "--auth-url", {}, "http", 1 },
        { "--scene", { "--bench" }, "", 2 },
        { "--bench-size", { "--bench" }, "", 1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.names);
        auto examples = examples_in(description_of(help.out, c.names));
        std::erase_if(examples, [&](std::string const& example) { return !example.starts_with(c.value_start); });
        // The count checks that the help shows exactly this many examples, so a dropped or extra
        // one fails here.
        EXPECT_EQ(examples.size(), c.examples) << help.out;
        for (auto const& example : examples) {
            SCOPED_TRACE(example);
            auto arguments = c.before;
            arguments.push_back(c.names);
            arguments.push_back(example.c_str());
            auto const outcome = start_with(arguments);
            ASSERT_TRUE(std::holds_alternative<LaunchConfig>(outcome.result)) << outcome.err;
            auto const& launch = std::get<LaunchConfig>(outcome.result);
            // The sign-in address is stored verbatim and must pass is_allowed_auth_address.
            if (std::string_view(c.names) == "--auth-url") {
                ASSERT_EQ(launch.auth_url, example);
                // The sign-in sends to it, rather than refusing it as an address that is not safe.
                EXPECT_TRUE(identity::is_allowed_auth_address(*launch.auth_url));
            }
        }
    }
}

// Each option's description, found by description_of, must contain a phrase saying what the option
// does in this build.
TEST(Args, HelpDescribesEveryOptionAsThisBuildTakesIt)
{
    auto const help = start_with({ "--help" });
    ASSERT_TRUE(std::holds_alternative<StartupExit>(help.result));
    struct Case {
        char const* names;
        char const* says;
    };
    Case const cases[] = {
        { "-u,--username", "connect form" },
        { "-p,--password", "password" },
        { "--ip", "zone server's address" },
        { "--port", "zone server's UDP port" },
        { "--auth-url", "sign-in service" },
        { "--bench", "benchmark scenes" },
        { "--scene", "With --bench" },
        { "--bench-size", "With --bench" },
        { "--tutorial", "tutorial" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.names);
        EXPECT_NE(description_of(help.out, c.names).find(c.says), std::string::npos) << help.out;
    }
    // The options other builds act on have no entry of their own: one line names them all.
    std::vector<std::string> other_builds_lines;
    std::istringstream lines(help.out);
    // Exactly one help line may mention --stills: the line listing other builds' options.
    for (std::string line; std::getline(lines, line);) {
        if (line.find("--stills") != std::string::npos)
            other_builds_lines.push_back(line);
    }
    ASSERT_EQ(other_builds_lines.size(), 1u) << help.out;
    auto const& other_builds = other_builds_lines[0];
    EXPECT_TRUE(other_builds.starts_with("Options of other builds")) << other_builds;
    for (char const* option : { "--capture", "--capture-replay", "--out", "--fps", "--seconds", "--width", "--height",
             "--bench-ablate", "--stills", "--editor", "--editor-lvl" }) {
        SCOPED_TRACE(option);
        EXPECT_EQ(description_of(help.out, option), "");
        bool named = false;
        // An occurrence counts only if the next character is neither a dash nor a letter. This
        // stops "--capture-replay" from counting for "--capture", and "--editor-lvl" from counting
        // for "--editor". At the end of the line, operator[] yields '\0', which counts.
        for (auto at = other_builds.find(option); at != std::string::npos && !named;
             at = other_builds.find(option, at + 1)) {
            char const after = other_builds[at + std::string_view(option).size()];
            named = after != '-' && !std::isalpha(static_cast<unsigned char>(after));
        }
        EXPECT_TRUE(named) << other_builds;
    }
    // Help is read over a shoulder and pasted into chats: the build's developer password stays out of it.
    EXPECT_EQ(help.out.find(build_info::DEV_PASSWORD), std::string::npos) << help.out;
    // Nothing speaks of another build's renderer, platform or tools as if they were this one's.
    for (char const* other : { "Native modern build", "Retina", "MacBook", "ffmpeg", "mp4", "web version",
             "both renderer builds", "Run from", "ssao", "MSAA" }) {
        EXPECT_EQ(help.out.find(other), std::string::npos) << other;
    }
    // Nor of a sign-in service's folder that neither the program nor its sources hold.
    EXPECT_EQ(help.out.find("auth/"), std::string::npos) << help.out;
}

// parse_bench_size ignores surrounding whitespace and reads X as x. It accepts a leading plus sign
// and zero. Each error names the side that failed: text with no x is refused as a whole, and a
// blank or minus sign inside a number is an invalid digit.
TEST(Args, BenchSizeParsing)
{
    struct Case {
        char const* text;
        std::optional<BenchSize> size;
        char const* error;
    };
    Case const cases[] = {
        { "3420x2224", BenchSize { 3420, 2224 }, "" },
        { "\t3420 X 2224\n", BenchSize { 3420, 2224 }, "" },
        { "+0x0", BenchSize { 0, 0 }, "" },
        { "3420", std::nullopt, "--bench-size wants WxH, e.g. 3420x2224" },
        { "x10", std::nullopt, "--bench-size width: empty" },
        { "10x", std::nullopt, "--bench-size height: empty" },
        { "10x-1", std::nullopt, "--bench-size height: invalid digit" },
        { "10x1 0", std::nullopt, "--bench-size height: invalid digit" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const result = parse_bench_size(c.text);
        if (c.size) {
            ASSERT_TRUE(result.has_value()) << result.error();
            EXPECT_EQ(*result, *c.size);
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), c.error);
        }
    }
}

}
}
