// The test zone program in its default arena, as a developer runs it: the lines typed on its standard input lose its
// player as a zone does, and a session of the program's own simulation host, playing against it in real time, sees
// each loss and comes back, as the application brings a lost session back; a line the zone does not take is answered
// with the ones it does; and when its time is up the zone orders the player off before it ends.
#include "net/connection_phase.h"
#include "net/transport.h"
#include "session/client.h"
#include "sim_fixture.h"
#include "sim_host/sim_host.h"
#include "sim_host/sim_state.h"
#include "sim_host/zone_connect.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace quellix::sim_host {
namespace {

using SteadyClock = std::chrono::steady_clock;

/// How long a stage may take on a busy machine, under the sanitizers.
constexpr auto PROGRAM_STAGE_LIMIT = std::chrono::seconds(20);
/// The first circling pilot, whose positions the zone sends ten times a second.
constexpr player::PlayerId WINGMAN = 2;
/// The message of a session the zone ordered off.
constexpr std::string_view ORDERED_OFF = "The zone closed the connection";

// A program started with its standard input and output ours to write and read; killed, if it still runs, at the end.
class ChildProgram {
public:
    explicit ChildProgram(std::vector<std::string> arguments)
    {
        int input[2] = { -1, -1 };
        int output[2] = { -1, -1 };
        // A socket for its input: a line written after it ended fails rather than raising SIGPIPE.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[1], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[1]);
        ::close(output[1]);
        m_input = input[0];
        m_output = output[0];
    }
    ~ChildProgram()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_input);
        ::close(m_output);
    }
    ChildProgram(ChildProgram const&) = delete;
    ChildProgram& operator=(ChildProgram const&) = delete;

    bool started() const { return m_pid > 0; }
    int pid() const { return m_pid; }
    void type(std::string const& line) const
    {
        std::string const text = line + "\n";
        (void)::send(m_input, text.data(), text.size(), MSG_NOSIGNAL);
    }
    /// Takes what it printed since the last call, without waiting, into `lines`.
    void read()
    {
        pollfd watched { m_output, POLLIN, 0 };
        while (::poll(&watched, 1, 0) == 1) {
            char buffer[4096];
            ssize_t const got = ::read(m_output, buffer, sizeof buffer);
            if (got <= 0)
                return;
            for (char const c : std::string_view(buffer, static_cast<std::size_t>(got))) {
                if (c == '\n')
                    lines.push_back(std::exchange(m_partial, {}));
                else
                    m_partial.push_back(c);
            }
        }
    }
    /// Its exit status, once it ended within `limit`.
    std::optional<int> exit_status(std::chrono::milliseconds limit)
    {
        auto const deadline = SteadyClock::now() + limit;
        while (SteadyClock::now() < deadline) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                read();
                return WIFEXITED(status) ? std::optional(WEXITSTATUS(status)) : std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::nullopt;
    }

    std::vector<std::string> lines;

private:
    pid_t m_pid { -1 };
    int m_input { -1 };
    int m_output { -1 };
    std::string m_partial;
};

// A process's state letter in /proc ('T' once stopped).
char process_state_letter(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto const after_name = text.rfind(')');
    return after_name == std::string::npos || after_name + 2 >= text.size() ? '?' : text[after_name + 2];
}

// The test zone program and one player's session against it, run in real time: the session steps every few
// milliseconds, as the simulation does, and the program's lines are read as they come.
struct ZoneProgramRig {
    ChildProgram zone;
    net::ResolvedZone address;
    session::ClientOptions options;
    std::optional<test::InlineSim> host;
    /// Why the session was lost, each time.
    std::vector<std::string> lost;
    /// The losses looked at already.
    std::size_t losses_seen { 0 };
    /// The zone's lines before this one have been waited for.
    std::size_t mark { 0 };

    explicit ZoneProgramRig(std::vector<std::string> arguments)
        : zone(std::move(arguments))
    {
    }

    // Starts the player's session on the zone's port, which the program printed first.
    bool join()
    {
        if (!play_until([&] { return !zone.lines.empty(); }) || !zone.lines[0].starts_with("port ")) {
            ADD_FAILURE() << "the zone did not say its port; it said:\n" << said();
            return false;
        }
        address = net::ResolvedZone { "127.0.0.1", static_cast<uint16_t>(std::stoi(zone.lines[0].substr(5))) };
        options.user_name = "Pilot";
        options.credential = "secret";
        auto made = zone_client_factory(address, options)();
        if (!made) {
            ADD_FAILURE() << net::packet::to_string(made.error());
            return false;
        }
        host.emplace(std::move(*made), sim_input::new_sim_input({}));
        return true;
    }
    // The way back's new session, as the application has the host make it: it connects beside the session shown
    // and takes its place once it plays.
    void reconnect() { host->send(command::Reconnect { zone_client_factory(address, options) }); }

    void step()
    {
        zone.read();
        if (host) {
            bool const was_lost = host->world().connection.phase == net::ConnectionPhase::Disconnected;
            host->step();
            // A lost session is told lost at every step until another takes its place: the first says why.
            for (auto const& event : host->take_events()) {
                if (auto const* loss = std::get_if<sim_event::ConnectionLost>(&event); loss && !was_lost)
                    lost.push_back(loss->error);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    template <typename Done>
    bool play_until(Done done, SteadyClock::duration limit = PROGRAM_STAGE_LIMIT)
    {
        auto const deadline = SteadyClock::now() + limit;
        while (!done()) {
            if (SteadyClock::now() > deadline)
                return false;
            step();
        }
        return true;
    }
    void play_for(SteadyClock::duration time)
    {
        play_until([] { return false; }, time);
    }
    // The first line from `mark` on that starts with `start`.
    std::optional<std::size_t> find(std::string_view start) const
    {
        for (std::size_t i = mark; i < zone.lines.size(); ++i) {
            if (zone.lines[i].starts_with(start))
                return i;
        }
        return std::nullopt;
    }
    // Plays until the zone prints a line that starts with `start`, after the lines waited for already.
    bool next(std::string_view start, SteadyClock::duration limit = PROGRAM_STAGE_LIMIT)
    {
        if (play_until([&] { return find(start).has_value(); }, limit)) {
            mark = *find(start) + 1;
            return true;
        }
        ADD_FAILURE() << "the zone did not say \"" << start << "\"; it said:\n" << said();
        return false;
    }
    std::string said() const
    {
        std::string text;
        for (auto const& line : zone.lines)
            text += line + "\n";
        return text;
    }
    bool playing() const { return host->world().connection.phase == net::ConnectionPhase::Playing; }
    // The session is lost once more, saying `error`.
    bool lost_with(std::string_view error)
    {
        if (!play_until([&] { return lost.size() > losses_seen; })) {
            ADD_FAILURE() << "the session was not lost";
            return false;
        }
        losses_seen = lost.size();
        EXPECT_EQ(lost.back(), error);
        return lost.back() == error;
    }
    // The way back's session comes back: on a new connection of the seat (or the first of a zone that restarted),
    // to the arena afresh, and plays.
    bool returns(bool new_connection = true)
    {
        return (!new_connection || next("player 1 new connection")) && next("login") && next("arena") && next("playing")
            && play_until([&] { return playing(); });
    }
    bool back(bool new_connection = true)
    {
        reconnect();
        return returns(new_connection);
    }
};

class TestZoneProgram : public testing::Test {
protected:
    void SetUp() override
    {
        // The zone's map is cached in the data folder: a scratch one.
        m_env.set("APPDATA", (m_root.path() / "appdata").string());
        m_env.set("XDG_DATA_HOME", (m_root.path() / "data").string());
    }

private:
    test::TempDir m_root;
    test::EnvGuard m_env;
};

TEST_F(TestZoneProgram, ItsLinesLoseThePlayerOfItsDefaultArenaAsAZoneDoes)
{
    ZoneProgramRig rig({ QUELLIX_TEST_ZONE_SERVER, "120" });
    ASSERT_TRUE(rig.zone.started());

    // A line it does not take, or one that names no seat of this arena, is answered with the lines it takes.
    for (std::string const line : { "hello", "drop 2", "deaf 1", "restart 301", "kick 1 3 4", "" }) {
        SCOPED_TRACE(line);
        rig.zone.type(line);
        ASSERT_TRUE(rig.next("unknown command \"" + line
            + "\"; the zone takes drop <seat>, silence <seat>, deaf <seat> <seconds>, kick <seat> <seconds>, cut "
              "<seat> <seconds>, freeze <seat> <seconds> <pid>, restart <seconds> or back (seat 1, the player; seconds "
              "0 to 300)"));
    }
    ASSERT_TRUE(rig.join());
    ASSERT_TRUE(rig.returns(false));

    // drop: ordered off; the session comes back on a new connection.
    rig.zone.type("drop 1");
    ASSERT_TRUE(rig.next("drop 1"));
    ASSERT_TRUE(rig.next("player 1 dropped"));
    ASSERT_TRUE(rig.lost_with(ORDERED_OFF));
    ASSERT_TRUE(rig.back());

    // silence: the zone sends nothing more (the client's watchdog would end the session 45 seconds later), and
    // hears the player's new connection as usual.
    auto const wingman_heard = [&] {
        auto const* wingman = rig.host->world().players.find_player(WINGMAN);
        return wingman != nullptr ? wingman->last_update_tick : 0u;
    };
    ASSERT_TRUE(rig.play_until([&] { return wingman_heard() != 0; }));
    rig.zone.type("silence 1");
    ASSERT_TRUE(rig.next("silence 1"));
    ASSERT_TRUE(rig.next("player 1 silent"));
    rig.play_for(std::chrono::milliseconds(300));
    uint32_t const last_heard = wingman_heard();
    rig.play_for(std::chrono::seconds(1));
    EXPECT_EQ(wingman_heard(), last_heard) << "the silent zone still sent the pilots' positions";
    EXPECT_EQ(rig.lost.size(), rig.losses_seen);
    ASSERT_TRUE(rig.back());
    ASSERT_TRUE(rig.play_until([&] { return wingman_heard() != last_heard; }));

    // deaf, then back: the player's new connection goes unheard until "back".
    rig.zone.type("deaf 1 300");
    rig.zone.type("drop 1");
    ASSERT_TRUE(rig.next("deaf 1 300"));
    ASSERT_TRUE(rig.next("player 1 dropped"));
    ASSERT_TRUE(rig.lost_with(ORDERED_OFF));
    rig.reconnect();
    rig.play_for(std::chrono::seconds(1));
    EXPECT_FALSE(rig.find("player 1 new connection")) << "a deaf zone heard the player";
    rig.zone.type("back");
    ASSERT_TRUE(rig.next("back"));
    ASSERT_TRUE(rig.returns());

    // kick, then back: ordered off each time it has been a moment in the arena, until "back".
    rig.zone.type("kick 1 0.5");
    ASSERT_TRUE(rig.next("kick 1 0.5"));
    ASSERT_TRUE(rig.next("player 1 dropped"));
    ASSERT_TRUE(rig.lost_with(ORDERED_OFF));
    rig.reconnect();
    ASSERT_TRUE(rig.next("player 1 new connection"));
    ASSERT_TRUE(rig.next("arena"));
    ASSERT_TRUE(rig.next("player 1 dropped"));
    rig.zone.type("back");
    ASSERT_TRUE(rig.next("back"));
    // Its new session was ordered off, maybe before it played: the way back tries again.
    rig.play_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(rig.back());
    rig.play_for(std::chrono::seconds(1));
    EXPECT_FALSE(rig.find("player 1 dropped")) << "ordered off after \"back\"";
    rig.losses_seen = rig.lost.size();

    // cut: the network fails both ways for a moment; the zone lets the player go at once and, hearing it again,
    // answers with its order.
    rig.zone.type("cut 1 0.5");
    ASSERT_TRUE(rig.next("cut 1 0.5"));
    ASSERT_TRUE(rig.next("player 1 cut"));
    ASSERT_TRUE(rig.next("player 1 back on the network"));
    ASSERT_TRUE(rig.lost_with(ORDERED_OFF));
    ASSERT_TRUE(rig.back());

    // freeze: the program named is stopped as the zone lets the player go, and goes on a moment later.
    ChildProgram sleeper({ "/bin/sleep", "60" });
    ASSERT_TRUE(sleeper.started());
    auto const stopped = [&] { return process_state_letter(sleeper.pid()) == 'T'; };
    rig.zone.type("freeze 1 1 " + std::to_string(sleeper.pid()));
    ASSERT_TRUE(rig.next("freeze 1 1"));
    ASSERT_TRUE(rig.next("player 1 frozen"));
    EXPECT_TRUE(rig.play_until(stopped, std::chrono::seconds(1)));
    ASSERT_TRUE(rig.next("player 1 dropped"));
    ASSERT_TRUE(rig.lost_with(ORDERED_OFF));
    ASSERT_TRUE(rig.next("player 1 woken"));
    EXPECT_TRUE(rig.play_until([&] { return !stopped(); }, std::chrono::seconds(1)));
    ASSERT_TRUE(rig.back());

    // restart: the zone goes away, its port closed, and comes back on it having forgotten the player; "back" ends a
    // long restart at once.
    for (std::string const line : { "restart 1", "restart 300" }) {
        SCOPED_TRACE(line);
        rig.zone.type(line);
        ASSERT_TRUE(rig.next("restarting"));
        ASSERT_TRUE(rig.lost_with("Connection refused"));
        if (line == "restart 300")
            rig.zone.type("back");
        ASSERT_TRUE(rig.next("restarted"));
        ASSERT_TRUE(rig.back(false));
    }

    // The player's own goodbye ends the zone.
    rig.host->send(command::Shutdown {});
    ASSERT_TRUE(rig.next("disconnect"));
    EXPECT_EQ(rig.zone.exit_status(std::chrono::seconds(10)), 0);
}

TEST_F(TestZoneProgram, AtItsTimeLimitItOrdersThePlayerOff)
{
    ZoneProgramRig rig({ QUELLIX_TEST_ZONE_SERVER, "6" });
    ASSERT_TRUE(rig.zone.started());
    ASSERT_TRUE(rig.join());
    ASSERT_TRUE(rig.next("playing"));
    ASSERT_TRUE(rig.next("time limit"));
    ASSERT_TRUE(rig.lost_with(ORDERED_OFF));
    EXPECT_EQ(rig.zone.exit_status(std::chrono::seconds(10)), 1);
}

}
}
