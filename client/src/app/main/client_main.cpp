// The start-up order is fixed: working folder, command line, refusals, launch configuration, logging, crash
// report, quit signals, event loop, application; then the application is dropped before the entry returns.
#include "main/client_main.h"

#include "app/app.h"
#include "app/sign_in_service.h"
#include "app/sound_engine.h"
#include "app_events/app_event.h"
#include "base/clock.h"
#include "base/env.h"
#include "base/log.h"
#include "base/verify.h"
#include "drawing/frame_diagnostics.h"
#include "drawing/game_view_drawing.h"
#include "drawing/renderer_seams.h"
#include "hud/ship_hud.h"
#include "launch/app_native_probe.h"
#include "main/build_info.h"
#include "main/crash_report.h"
#include "main/main_log_targets.h"
#include "menu_models/menu_models.h"
#include "persistence/data_dir.h"
#include "platform/desktop_notifications.h"
#include "platform/file_io.h"
#include "platform/file_lock.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/quit_signals.h"
#include "platform/sound_library_messages.h"
#include "platform/zone_files.h"
#include "session_slot/custom_graphics_folder.h"
#include "session_slot/zone_sessions.h"
#include "text_hud/text_hud.h"
#include "update/installation.h"
#include "update/update_check.h"
#include "update/update_log_targets.h"
#include "vulkan_renderer/bench_app.h"
#include "vulkan_renderer/startup_prefetch.h"

#include <chrono>
#include <iostream>
#include <thread>

namespace quellix::main {

namespace {

constexpr char const* WWW_FOLDER = "www";
constexpr char const* LOG_FILE_NAME = "quellix.log";
/// Where the log goes on once it reaches LOG_FILE_BYTES: the lines before are kept there, one file's worth.
constexpr char const* ROLLED_LOG_FILE_NAME = "quellix.log.1";
/// Enough for hours of an ordinary session; two of them at most are kept.
constexpr uint64_t LOG_FILE_BYTES = uint64_t { 8 } << 20;
/// The file in the data folder whose lock a client holds while it runs.
constexpr char const* LOCK_FILE_NAME = "quellix.lock";
/// How long a start waits for that lock: the client an update starts may come up while the one before it ends.
constexpr auto DATA_FOLDER_LOCK_WAIT = std::chrono::seconds(2);
constexpr auto DATA_FOLDER_LOCK_POLL = std::chrono::milliseconds(50);

void fix_working_folder()
{
    std::error_code error;
    auto const current = std::filesystem::current_path(error);
    if (error)
        return;
    if (auto const folder = choose_working_folder(current, platform::exe_dir()))
        std::filesystem::current_path(*folder, error);
}

void show_crash_box(std::string_view caption, std::string_view text) { platform::show_error_box(caption, text); }

/// The one line standard error shows when no window could be made: the reason and where the log is.
std::string no_window_text(std::string_view reason, std::string_view log_path)
{
    return fmt::format("Zorvane: Quellix could not open its window: {}; its log is {}\n", reason, log_path);
}

}

std::variant<DataFolderLock, DataFolderUnavailable> lock_data_folder()
{
    auto const folder = persistence::data_dir();
    if (!folder)
        return DataFolderLock {};
    // One client a data folder: a second one would empty the log the first is writing, and each would save its
    // config over the other's when it ends.
    auto const path = *folder / LOCK_FILE_NAME;
    auto const deadline = std::chrono::steady_clock::now() + DATA_FOLDER_LOCK_WAIT;
    while (true) {
        auto taken = platform::FileLock::try_lock(path);
        // A link, a folder, a pipe: whatever put it there, a client that went on without the lock could run beside
        // another, so the start stops as it does for a folder in use.
        if (!taken && taken.error().category() == platform::not_own_file_category())
            return DataFolderUnavailable { fmt::format(
                "Zorvane: Quellix cannot lock its data folder {}: {} is {}.\nRemove it, or give this one a data folder "
                "of its own (APPDATA).",
                folder->string(), path.string(), taken.error().message()) };
        if (!taken)
            return DataFolderLock { std::nullopt, fmt::format("{}: {}", path.string(), taken.error().message()) };
        if (*taken)
            return DataFolderLock { std::move(*taken), {} };
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(DATA_FOLDER_LOCK_POLL);
    }
    auto const holder = platform::FileLock::holder(path);
    return DataFolderUnavailable { fmt::format("Zorvane: Quellix is running already with the data folder {}{}.\nClose "
                                               "it first, or give this one a data folder of its own (APPDATA).",
        folder->string(), holder ? fmt::format(" (process {})", *holder) : std::string()) };
}

app::Seams program_seams(LaunchConfig const& program_launch)
{
    app::Seams seams;
    seams.sheets = std::make_shared<app::RendererSheets>();
    auto drawing = std::make_shared<app::GameViewDrawing>(nullptr, program_launch.environment.probe.load);
    drawing->hud().ship = std::make_unique<hud::ShipHud>(hud::RadarBuilds::Worker);
    drawing->hud().text = std::make_unique<text_hud::TextHud>();
    seams.drawing = std::move(drawing);
    seams.sessions = std::make_shared<app::ZoneSessions>();
    seams.menus = std::make_shared<app::ModelMenus>();
    seams.sound = [] { return app::open_sound_engine(); };
    seams.update_check = [] { return update::start_update_check(); };
    seams.sign_in = [update_check = seams.update_check](app::LaunchConfig const& launch) {
        return app::make_sign_in_screen(
            launch, build_info::AUTH_URL, update_check(), build_info::VERSION, build_info::COMMIT);
    };
    seams.probe = [](app::EventLoopProxy proxy, app::LaunchConfig const& launch) {
        return app::start_app_native_probe(std::move(proxy), launch);
    };
    seams.custom_graphics_folder = []() -> std::optional<std::filesystem::path> {
        auto const folder = persistence::data_dir();
        return folder ? std::optional(*folder / app::CUSTOM_GRAPHICS_FOLDER_NAME) : std::nullopt;
    };
    // Not before: a client that cannot make its window or draw must leave the launcher able to put the game folder
    // from before an update back, and the update check, which could mend it, lives in the client.
    seams.first_frame_presented = [] {
        if (auto const confirmed = update::confirm_running_update())
            update::UPDATE_LOG.info("v{} runs: the game files it replaced are removed", *confirmed);
    };
    return seams;
}

std::optional<std::filesystem::path> choose_working_folder(
    std::filesystem::path const& current, std::optional<std::filesystem::path> const& executable_folder)
{
    std::error_code error;
    if (std::filesystem::exists(current / WWW_FOLDER, error) || !executable_folder)
        return std::nullopt;
    if (!std::filesystem::exists(*executable_folder / WWW_FOLDER, error))
        return std::nullopt;
    return executable_folder;
}

std::variant<LaunchConfig, StartupExit> prepare_launch(
    std::span<char const* const> argv, std::ostream& out, std::ostream& err)
{
    auto parsed = parse_args(argv, out, err);
    if (auto const* exit = std::get_if<ArgsExit>(&parsed))
        return StartupExit { exit->status };
    auto const& args = std::get<Args>(parsed);

    if (args.editor) {
        err << "--editor requires --features editor\n";
        return StartupExit { REFUSED_EXIT_STATUS };
    }

    auto config = build_launch_config(args, build_info::ZONE_HOST, build_info::DEV_PASSWORD);

    if (args.bench && args.bench_size) {
        auto size = parse_bench_size(*args.bench_size);
        if (!size) {
            err << size.error() << '\n';
            return StartupExit { REFUSED_EXIT_STATUS };
        }
        config.bench_size = *size;
    }
    config.environment = app::read_launch_environment(base::process_environment());

    if (args.capture) {
        err << "--capture requires the modern renderer feature\n";
        return StartupExit { REFUSED_EXIT_STATUS };
    }
    return config;
}

std::string start_logging()
{
    auto const folder = persistence::data_dir();
    if (!folder) {
        base::install_log_sink(std::make_unique<base::StderrLogSink>());
        return {};
    }
    auto const path = (*folder / LOG_FILE_NAME).string();
    // Readable by its owner only: the log names the zones and the pilot.
    auto file = platform::LogFile::create(path, *folder / ROLLED_LOG_FILE_NAME, LOG_FILE_BYTES);
    if (file) {
        base::install_log_sink(std::move(file.value()));
        return path;
    }
    base::install_log_sink(std::make_unique<base::StderrLogSink>());
    QUELLIXCLIENT_LOG.warn("The log goes to standard error, not to {}: {}", path, file.error().message());
    return {};
}

int client_main(int argc, char const* const* argv)
{
    // The process clock's epoch is fixed by its first reading: taken here, its times count from the start.
    (void)base::monotonic_ms();
    base::mark_main_thread();
    fix_working_folder();

    auto prepared = prepare_launch(std::span(argv, static_cast<std::size_t>(argc)), std::cout, std::cerr);
    if (auto const* exit = std::get_if<StartupExit>(&prepared))
        return exit->status;

    // Held until the process ends.
    auto folder_lock = lock_data_folder();
    if (auto const* unavailable = std::get_if<DataFolderUnavailable>(&folder_lock)) {
        // Its log may be another client's: standard error and the box say it.
        std::cerr << unavailable->text << '\n';
        platform::show_error_box(CRASH_BOX_CAPTION, unavailable->text);
        return DATA_FOLDER_IN_USE_EXIT_STATUS;
    }

    // While no other thread exists to read the environment it changes.
    platform::quiet_sound_libraries();
    auto const log_path = start_logging();
    if (auto const& failure = std::get<DataFolderLock>(folder_lock).failure; !failure.empty())
        QUELLIXCLIENT_LOG.warn(
            "The data folder could not be locked ({}): a second client on it would not be noticed", failure);
    install_crash_report(log_path, show_crash_box);
    // The interrupt and the terminate signal end the program as closing its window does (the event loop takes
    // them over once it exists).
    platform::watch_quit_signals();
    // A run killed while it cached a zone's file left the new file beside the old; nothing else removes it.
    platform::remove_unfinished_zone_files();

    auto& launch = std::get<LaunchConfig>(prepared);
    app::offer_video_drivers_within_reach(launch.environment.wayland_display, launch.environment.runtime_folder);
    auto loop = app::SdlEventLoop::create();
    if (!loop)
        base::panic(fmt::format("event loop must be supported on this platform: {}", loop.error()));
    // The GPU drivers load and the font sheets decode while the window is made. Not before the event loop: its
    // start may fork a helper (the session bus's launcher), and a child forked while these threads hold a lock
    // can wait on it for ever before it reaches exec.
    auto prefetch = launch.bench ? nullptr : app::StartupPrefetch::start();
    (*loop)->set_control_flow(app::control_flow::Poll {});
    platform::install_notification_backend(platform::make_libnotify_backend(app::WINDOW_TITLE));

    if (launch.bench) {
        // The renderer's benchmark in a window, in place of the game.
        app::BenchApp bench(std::move(launch), std::cout, std::cerr);
        if (auto run = (*loop)->run(bench); !run)
            base::panic(fmt::format("event loop should run: {}", run.error()));
        base::flush_log_folds();
        return bench.exit_status();
    }

    // Before the application's threads: the simulation, the probe and the frames write to them from the first.
    app::open_process_traces(launch.environment);
    std::optional<std::string> window_failure;
    {
        auto seams = program_seams(launch);
        auto const render_env = launch.environment.render;
        app::App app(
            std::move(launch), **loop, app::production_services(std::move(seams), std::move(prefetch), render_env));
        auto run = (*loop)->run(app);
        if (!run)
            base::panic(fmt::format("event loop should run: {}", run.error()));
        window_failure = app.window_failure();
    }
    platform::install_notification_backend(nullptr);
    base::flush_log_folds();
    if (window_failure) {
        // Without a log file the log's record went to standard error already.
        if (!log_path.empty())
            std::cerr << no_window_text(*window_failure, log_path);
        return NO_WINDOW_EXIT_STATUS;
    }
    return 0;
}

}
