// The latency probe: its CSV rows, its switches, its thread's schedule and its start.
#include "native_latency/native_probe.h"
#include "native_latency/probe_csv.h"
#include "platform/trace_file.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"
#include "support/umask_guard.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace quellix::native_latency {
namespace {

// Splits the file on newlines. No empty entry follows a final newline, so the count equals the
// number of rows written.
std::vector<std::string> probe_lines(std::filesystem::path const& path)
{
    std::vector<std::string> lines;
    std::istringstream in(test::read_text_file(path));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

struct ProbeCsvRig {
    test::TempDir dir;
    std::filesystem::path path = dir.path() / "probe.csv";
    // Starting the clock at 1000 ms gives round observed times in the rows below.
    test::ManualClock clock { 1000.0 };
    ProbeCsv csv { platform::create_trace_file(path.string()), clock };

    // Flushes first so that rows the CSV still holds reach the file before it is read.
    std::vector<std::string> lines()
    {
        csv.flush();
        return probe_lines(path);
    }
};

TEST(ProbeCsv, RowsCarryThreeDecimalsAndTheElapsedTimeOnOneClock)
{
    ProbeCsvRig rig;
    // The record was posted at 990.5 ms and is observed at the clock's 1000 ms, so elapsed is 9.5.
    // After the 2.25 ms advance, the sim row is observed at 1002.25, so elapsed is 11.75.
    rig.csv.write_dispatch_row({ 0, 990.5 });
    rig.clock.advance_ms(2.25);
    rig.csv.write_row("sim", { 0, 990.5 });
    // Each counter gets its own row, with its value as the id, posted and observed both at the
    // current clock, and elapsed written as 0. With the header, that makes six lines.
    rig.csv.write_counters(3, 2, 1);
    auto const lines = probe_lines(rig.path);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "kind,id,posted_ms,observed_ms,elapsed_ms");
    EXPECT_EQ(lines[1], "dispatch,0,990.500,1000.000,9.500");
    EXPECT_EQ(lines[2], "sim,0,990.500,1002.250,11.750");
    EXPECT_EQ(lines[3], "app_updates,3,1002.250,1002.250,0");
    EXPECT_EQ(lines[5], "zero_tick_updates,1,1002.250,1002.250,0");
}

TEST(ProbeCsv, AFullDispatchRingDropsItsOldestRecord)
{
    ProbeCsvRig rig;
    // Writes one record more than the ring holds (ids 0 to the ring size), so exactly one must be
    // dropped.
    for (uint64_t id = 0; id <= PROBE_DISPATCH_RING_RECORDS; ++id)
        rig.csv.write_dispatch_row({ id, 0.0 });
    // "sample," is 7 characters, so the id starts at offset 7; stoull stops at the next comma.
    auto const sampled_ids = [&rig] {
        std::vector<uint64_t> sampled;
        for (auto const& line : rig.lines()) {
            if (line.starts_with("sample,"))
                sampled.push_back(std::stoull(line.substr(7)));
        }
        return sampled;
    };
    rig.csv.write_sample_rows({});
    auto const sampled = sampled_ids();
    ASSERT_EQ(sampled.size(), PROBE_DISPATCH_RING_RECORDS) << "the ring held no more than its size";
    EXPECT_EQ(sampled.front(), 1u) << "record 0 was pushed out and never sampled";
    // The sampling emptied the ring: the next frame samples nothing again.
    rig.csv.write_sample_rows({});
    EXPECT_EQ(sampled_ids(), sampled);
}

TEST(ProbeCsv, TickRowsMoveRecordsAndASnapshotRowIsWrittenOncePerId)
{
    ProbeCsvRig rig;
    std::deque<ProbeRecord> pending { { 4, 0.0 }, { 5, 0.0 } };
    std::deque<ProbeRecord> ticked;
    // The records move from pending to ticked, and a tick row is written for each of them.
    rig.csv.write_tick_rows({ pending, ticked });
    EXPECT_TRUE(pending.empty());
    ASSERT_EQ(ticked.size(), 2u);

    // The same snapshot drawn in three frames, then one with a newer record.
    rig.csv.write_sample_rows(ticked);
    rig.csv.write_sample_rows(ticked);
    pending.push_back({ 6, 0.0 });
    rig.csv.write_tick_rows({ pending, ticked });
    rig.csv.write_sample_rows(ticked);

    std::map<std::string, int> counts;
    for (auto const& line : rig.lines())
        ++counts[line.substr(0, line.find(',', line.find(',') + 1))];
    EXPECT_EQ(counts["tick,4"], 1);
    EXPECT_EQ(counts["snapshot,4"], 1);
    EXPECT_EQ(counts["snapshot,5"], 1);
    EXPECT_EQ(counts["snapshot,6"], 1);

    std::deque<ProbeRecord> full;
    // One record over the queue's size is pushed; the oldest, id 0, is dropped so that the size
    // holds.
    for (uint64_t id = 0; id <= WORLD_PROBE_QUEUE_RECORDS; ++id)
        push_probe_record(full, { id, 0.0 });
    EXPECT_EQ(full.size(), WORLD_PROBE_QUEUE_RECORDS);
    EXPECT_EQ(full.front().id, 1u);
}

TEST(ProbeCsv, DispatchRecordsCrossTheEventLoopWhole)
{
    ProbeRecord const record { 0x0102030405060708u, 1234.567 };
    // Encoding and then decoding must return the same id and the same time exactly.
    EXPECT_EQ(decode_probe_record(encode_probe_record(record)), record);
}

TEST(NativeProbe, SecondsSwitch)
{
    struct Case {
        std::optional<std::string> value;
        std::optional<uint32_t> seconds;
    };
    // Only digits with an optional leading '+' are accepted, from 1 to 300. Spaces, 0, values over
    // 300, a sign of '-', letters, empty text and an unset value all give no value.
    Case const cases[] = {
        { "+5", 5 },
        { "5", 5 },
        { "5 ", std::nullopt },
        { " 5", std::nullopt },
        { "0", std::nullopt },
        { "300", 300 },
        { "301", std::nullopt },
        { "-5", std::nullopt },
        { "abc", std::nullopt },
        { "", std::nullopt },
        { std::nullopt, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value.value_or("<unset>"));
        EXPECT_EQ(parse_probe_seconds(c.value), c.seconds);
    }
}

TEST(NativeProbe, KeyPatterns)
{
    ProbeThreadSettings both;
    both.repel_keys = true;
    both.prediction_keys = true;
    // The repel pattern alternates down and up on key 0: down waits 40 ms before the next step, up
    // waits 1163 ms.
    for (uint64_t i = 0; i < 4; ++i) {
        auto const key = probe_key(both, i);
        ASSERT_TRUE(key);
        EXPECT_EQ(key->kind, ProbeKeyKind::Repel) << "the repel pattern wins";
        EXPECT_EQ(key->key, 0);
        EXPECT_EQ(key->down, i % 2 == 0);
        EXPECT_EQ(key->next_after_ms, i % 2 == 0 ? 40.0 : 1163.0);
    }

    ProbeThreadSettings turns;
    turns.prediction_keys = true;
    auto const right = static_cast<uint8_t>(input::KeyCode::ArrowRight);
    auto const left = static_cast<uint8_t>(input::KeyCode::ArrowLeft);
    // The turn pattern repeats every four steps: right down for 37 ms, right up for 61, left down
    // for 43, left up for 59. Eight steps check that it repeats.
    ProbeKey const expected[] = {
        { right, true, ProbeKeyKind::Turn, 37.0 },
        { right, false, ProbeKeyKind::Turn, 61.0 },
        { left, true, ProbeKeyKind::Turn, 43.0 },
        { left, false, ProbeKeyKind::Turn, 59.0 },
    };
    for (uint64_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        auto const key = probe_key(turns, i);
        ASSERT_TRUE(key);
        EXPECT_EQ(key->key, expected[i % 4].key);
        EXPECT_EQ(key->down, expected[i % 4].down);
        EXPECT_EQ(key->next_after_ms, expected[i % 4].next_after_ms);
    }
    // With neither pattern switched on, no key is produced.
    EXPECT_FALSE(probe_key({}, 0));
}

/// Records what the probe thread posts, with the clock's time of each post.
class RecordingPoster final : public ProbePoster {
public:
    explicit RecordingPoster(base::Clock const& clock)
        : m_clock(clock)
    {
    }
    // Returns false once dispatch_limit records are held (with a limit of 3, on the third post),
    // so a test can make the loop seem gone.
    bool post_dispatch(ProbeRecord const& record) override
    {
        dispatches.push_back(record);
        return dispatches.size() < dispatch_limit;
    }
    bool post_key(uint8_t key, bool down, uint64_t id, double posted_ms) override
    {
        keys.push_back({ key, down, id, posted_ms });
        return true;
    }
    bool post_lifecycle(LifecycleStep step) override
    {
        lifecycle.push_back({ step, m_clock.now_ms() });
        return true;
    }
    bool post_exit() override
    {
        exit_ms = m_clock.now_ms();
        return true;
    }

    struct Key {
        uint8_t key;
        bool down;
        uint64_t id;
        double posted_ms;
    };
    std::vector<ProbeRecord> dispatches;
    std::vector<Key> keys;
    std::vector<std::pair<LifecycleStep, double>> lifecycle;
    std::optional<double> exit_ms;
    // SIZE_MAX keeps every dispatch post succeeding unless a test lowers the limit.
    std::size_t dispatch_limit { SIZE_MAX };

private:
    base::Clock const& m_clock;
};

TEST(NativeProbe, ThreadScheduleOnAManualClock)
{
    test::ManualClock clock(500.0);
    test::TempDir dir;
    ControlTrace trace(platform::create_trace_file((dir.path() / "control.jsonl").string()), clock);
    RecordingPoster poster(clock);
    ProbeThreadSettings settings;
    settings.seconds = 6;
    settings.lifecycle = true;
    settings.prediction_keys = true;
    std::atomic<bool> stop { false };
    // The sleep callback only advances the manual clock, so the whole run finishes in this call
    // and the times below are exact.
    run_native_probe(
        settings, poster, trace, clock, [&](double ms) { clock.advance_ms(ms); }, stop);

    ASSERT_TRUE(poster.exit_ms);
    // The exit comes in a window just after 500 + 6 × 1000 ms.
    EXPECT_GE(*poster.exit_ms, 6500.0);
    EXPECT_LT(*poster.exit_ms, 6520.0);
    ASSERT_FALSE(poster.dispatches.empty());
    for (std::size_t n = 0; n < poster.dispatches.size(); ++n)
        ASSERT_EQ(poster.dispatches[n].id, n) << "dispatch ids count up in posting order";
    // Consecutive dispatches are 11 ms apart on the clock.
    EXPECT_EQ(poster.dispatches[1].posted_ms - poster.dispatches[0].posted_ms, 11.0);

    ASSERT_EQ(poster.lifecycle.size(), 4u);
    for (uint8_t s = 0; s < 4; ++s)
        EXPECT_GE(poster.lifecycle[s].second, 500.0 + 1000.0 * (s + 2));

    ASSERT_GT(poster.keys.size(), 40u);
    // Key posts start about two seconds after the start of the run.
    EXPECT_GE(poster.keys.front().posted_ms, 2500.0);
    EXPECT_LT(poster.keys.front().posted_ms, 2520.0);
    for (std::size_t i = 0; i < poster.keys.size(); ++i)
        ASSERT_EQ(poster.keys[i].id, i);

    trace.flush();
    auto const lines = probe_lines(dir.path() / "control.jsonl");
    // The control trace gets one line per key post, and the first line is the first turn key going
    // down.
    ASSERT_EQ(lines.size(), poster.keys.size());
    EXPECT_TRUE(lines[0].starts_with(R"({"action":"turn","down":true,"id":0,"kind":"synthetic_key_post","posted_ms":)"))
        << lines[0];
}

TEST(NativeProbe, ThreadStopsWhenTheLoopIsGoneOrOnItsFlag)
{
    test::ManualClock clock;
    ControlTrace trace(nullptr, clock);
    RecordingPoster poster(clock);
    poster.dispatch_limit = 3;
    std::atomic<bool> stop { false };
    // The poster refuses its third dispatch; the thread stops there and posts no exit.
    run_native_probe(
        {}, poster, trace, clock, [&](double ms) { clock.advance_ms(ms); }, stop);
    EXPECT_EQ(poster.dispatches.size(), 3u);
    EXPECT_FALSE(poster.exit_ms);

    RecordingPoster stopped(clock);
    // The sleep sets the stop flag, so the thread ends at its first wait, before any dispatch is
    // posted.
    run_native_probe(
        {}, stopped, trace, clock, [&](double) { stop = true; }, stop);
    EXPECT_TRUE(stopped.dispatches.empty());
}

TEST(NativeProbe, StartNeedsTheTutorialAndAFile)
{
    test::TempDir dir;
    auto const path = (dir.path() / "probe.csv").string();
    test::ManualClock clock;
    ControlTrace trace(nullptr, clock);
    std::unique_ptr<ProbeCsv> installed;
    ProbeStart start;
    start.csv_path = path;
    start.clock = &clock;
    start.trace = &trace;
    start.install = [&](std::unique_ptr<ProbeCsv> csv) {
        installed = std::move(csv);
        return true;
    };
    {
        test::LogCapture log;
        // Without the tutorial flag the start fails, logs once and creates no file.
        EXPECT_FALSE(start_native_probe(std::make_unique<RecordingPoster>(clock), false, start));
        EXPECT_EQ(log.count("quellix::native_latency", "QUELLIX_NATIVE_PROBE requires --tutorial"), 1u);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    {
        ProbeStart unwritable = start;
        // The directory doesn't exist, so the file can't be created; exactly one log line names
        // the probe.
        unwritable.csv_path = (dir.path() / "missing" / "probe.csv").string();
        test::LogCapture log;
        EXPECT_FALSE(start_native_probe(std::make_unique<RecordingPoster>(clock), true, unwritable));
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find("native probe "), std::string::npos);
    }
    // The probe's file is its owner's alone, whatever the umask lets other files be.
    test::UmaskGuard permissive(0);
    auto handle = start_native_probe(std::make_unique<RecordingPoster>(clock), true, start);
    ASSERT_TRUE(handle);
    ASSERT_TRUE(installed);
    // Finishing the handle and flushing the installed CSV leaves only the header in the file,
    // since no rows were written.
    handle->finish();
    installed->flush();
    EXPECT_EQ(test::read_text_file(path), PROBE_CSV_HEADER);
    EXPECT_EQ(test::permission_bits(path.c_str()), 0600);
}

}
}
