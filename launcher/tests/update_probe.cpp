// A stand-in client for the end-to-end test of updates. It runs the update check of the installation it lies in,
// as the client's login form starts it (the feed from QUELLIX_UPDATE_URL), with the release key of the test (the
// file QUELLIX_PROBE_KEY_FILE names), and writes to the file QUELLIX_PROBE_RECORD names, one a line: "version"
// and its installed version, "cwd" and its working folder, "args" and its arguments, then each status it saw.
#include "base/env.h"
#include "base/log.h"
#include "platform/file_io.h"
#include "support/update_status_names.h"
#include "update/installation.h"
#include "update/update_check.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using namespace quellix;

bool is_final(update::UpdateStatus const& status)
{
    return std::holds_alternative<update::update_status::UpToDate>(status)
        || std::holds_alternative<update::update_status::Ready>(status)
        || std::holds_alternative<update::update_status::Failed>(status);
}

}

int main(int argc, char** argv)
{
    // As the client does once it has shown its first frame: the probe has no window, and running is all it shows.
    (void)update::confirm_running_update();
    auto const record = base::env_var("QUELLIX_PROBE_RECORD");
    auto const key_file = base::env_var("QUELLIX_PROBE_KEY_FILE");
    if (!record || !key_file)
        return 2;
    base::install_log_sink(std::make_unique<base::StderrLogSink>());

    std::string text;
    auto const installation = update::locate_running_installation();
    text += "version " + (installation ? update::to_string(installation->version) : "none") + "\n";
    text += "cwd " + std::filesystem::current_path().string() + "\n";
    text += "args";
    for (int i = 1; i < argc; ++i)
        text += std::string(" ") + argv[i];
    text += "\n";

    auto config = update::default_update_check_config();
    config.key_text = platform::read_file(*key_file, 4096).value_or(std::string {});
    auto check = update::start_update_check(std::move(config));
    if (!check.is_running())
        text += "disabled\n";
    std::string shown = test::status_name(check.latest());
    while (check.is_running() && test::poll_until_status_changes(check, shown)) {
        shown = test::status_name(check.latest());
        text += "status " + shown + "\n";
        if (is_final(check.latest()))
            break;
    }
    return platform::replace_file(*record, text).has_value() ? 0 : 3;
}
