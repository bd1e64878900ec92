#include "platform/zone_files.h"

#include "base/crc32.h"
#include "platform/paths.h"
#include "support/env_guard.h"
#include "support/file_written.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/umask_guard.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace quellix::platform {
namespace {

std::vector<uint8_t> bytes_of(std::string_view text) { return { text.begin(), text.end() }; }

/// Every file below `root`, as paths relative to it.
std::vector<std::string> files_below(std::filesystem::path const& root)
{
    std::vector<std::string> files;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_directory())
            files.push_back(std::filesystem::relative(entry.path(), root).string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> bytes_of_size(std::size_t size, uint8_t value) { return std::vector<uint8_t>(size, value); }

uint32_t crc_of(std::span<uint8_t const> bytes)
{
    base::Crc32 crc;
    crc.add(bytes);
    return crc.value();
}

/// Reads every copy of the list whole.
void read_whole(CachedZoneFiles& list)
{
    std::size_t budget = SIZE_MAX;
    read_cached_files(list, budget);
}

/// While it lives, no file of the process may grow past `bytes`: a write past it fails as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        // The signal a write past the limit raises would end the process; the write's error is what is tested.
        m_previous_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = m_previous;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previous_handler);
    }
    FileSizeLimit(FileSizeLimit const&) = delete;
    FileSizeLimit& operator=(FileSizeLimit const&) = delete;

private:
    rlimit m_previous {};
    void (*m_previous_handler)(int) { nullptr };
};

class ZoneFiles : public testing::Test {
protected:
    ZoneFiles() { m_env.set("APPDATA", (m_root.path() / "appdata").string()); }
    std::filesystem::path zone_folder() const
    {
        return m_root.path() / "appdata" / DATA_FOLDER_NAME / "zones" / "zone_name";
    }

    test::TempDir m_root;
    test::EnvGuard m_env;
};

TEST(ZoneFileNames, OnlyPlainBaseNamesAreSafe)
{
    for (std::string_view name : { "map.lvl", "a", "graphics.lvz", "sixteen_bytes.lv", "UPPER-case_1.lvz", "a.b.c",
             "caf\xc3\xa9.lvl", "trailing.", "zone_name" }) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(is_safe_zone_file_name(name));
    }
}

TEST(ZoneFileNames, EveryZoneHasAFolderOfItsOwnWithAPlainName)
{
    struct Case {
        char const* address;
        uint16_t port;
        char const* folder;
    };
    Case const cases[] = {
        { "127.0.0.1", 5000, "127.0.0.1-5000" },
        { "127.0.0.1", 5001, "127.0.0.1-5001" },
        { "10.0.0.2", 5000, "10.0.0.2-5000" },
        { "::1", 5000, "_3a_3a1-5000" },
        { "fe80::1%eth0", 7022, "fe80_3a_3a1_25eth0-7022" },
        // Upper case is escaped, so that a file system blind to case keeps these two apart.
        { "FE80::1%eth0", 7022, "_46_4580_3a_3a1_25eth0-7022" },
        // Nothing an address could hold leaves the folder or hides it.
        { "..", 1, "_2e.-1" },
        { "../zone_name", 1, "_2e._2fzone_5fname-1" },
        { "a-1", 2, "a_2d1-2" },
        { "a", 12, "a-12" },
        { "", 0, "-0" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " " + std::to_string(c.port));
        auto const folder = zone_folder_name(c.address, c.port);
        EXPECT_EQ(folder, c.folder);
        EXPECT_TRUE(is_safe_zone_folder_name(folder));
        // No zone reaches the folder all zones shared in earlier versions.
        EXPECT_NE(folder, "zone_name");
    }
    // An address longer than any numeric one gets no folder at all.
    EXPECT_FALSE(is_safe_zone_folder_name(zone_folder_name(std::string(300, '1'), 1)));
    EXPECT_EQ(zone_file_path(zone_folder_name(std::string(300, '1'), 1), "map.lvl"), std::nullopt);
}

TEST_F(ZoneFiles, HostileNamesAreNeitherReadNorWrittenButStillListed)
{
    // Names a zone could send to reach outside its folder, hide a file, or confuse the file system.
    std::string_view const hostile[] = {
        "",
        ".",
        "..",
        "../escape.lvl",
        "..\\escape.lvl",
        "a/../../x",
        "sub/map.lvl",
        "sub\\map.lvl",
        "/etc/passwd",
        "/tmp/x",
        "\\\\server\\x",
        "C:\\x.lvl",
        "C:x.lvl",
        "map.lvl:stream",
        ".hidden",
        ".lvl",
        "a..b",
        "seventeen_bytes.x",
        std::string_view("map\0.lvl", 8),
        "map\n.lvl",
        "map\x7f.lvl",
        "\x1b[31m.lvl",
    };
    // A file where an escaping name would point, to show it is not read either.
    test::write_text_file(m_root.path() / "escape.lvl", "outside");
    std::vector<std::string> lines;
    for (auto const name : hostile) {
        SCOPED_TRACE(testing::PrintToString(std::string(name)));
        // A log of its own for each name: more than ten lines a second of one kind would be folded.
        test::LogCapture log;
        EXPECT_FALSE(is_safe_zone_file_name(name));
        EXPECT_EQ(zone_file_path("zone_name", name), std::nullopt);
        save_zone_file(zones_dir(), "zone_name", name, bytes_of("payload"));
        CachedZoneFiles list;
        load_cached_map(list, "zone_name", name);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].name, name);
        EXPECT_EQ(list[0].bytes, std::nullopt);
        EXPECT_TRUE(collect_map_results(list));
        EXPECT_EQ(log.lines().size(), 2u);
        lines.insert(lines.end(), log.lines().begin(), log.lines().end());
    }
    // Only the file put there by the test exists anywhere below the test's folder.
    EXPECT_EQ(files_below(m_root.path()), std::vector<std::string> { "escape.lvl" });
    auto const logged = [&](std::string_view text) {
        return std::any_of(
            lines.begin(), lines.end(), [&](std::string const& line) { return line.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(logged("WARN  quellix::platform] Not caching zone file \"..\" of zone \"zone_name\": not a plain "
                       "file name"));
    EXPECT_TRUE(logged("Not caching zone file \"map\\x0a.lvl\""));
    EXPECT_TRUE(logged("Not caching zone file \"\\x1b[31m.lvl\""));
    // A hostile zone folder name is refused the same way.
    EXPECT_EQ(zone_file_path("..", "map.lvl"), std::nullopt);
    EXPECT_EQ(zone_file_path("a/b", "map.lvl"), std::nullopt);
}

TEST_F(ZoneFiles, DownloadedFilesAreCachedAndFoundAgain)
{
    test::LogCapture log;
    save_zone_file(zones_dir(), "zone_name", "map.lvl", bytes_of("map bytes"));
    save_zone_file(zones_dir(), "zone_name", "map.lvl", bytes_of("newer"));
    EXPECT_EQ(zone_file_path("zone_name", "map.lvl"), zone_folder() / "map.lvl");
    EXPECT_EQ(test::read_text_file(zone_folder() / "map.lvl"), "newer");

    CachedZoneFiles list;
    EXPECT_FALSE(collect_map_results(list));
    load_cached_map(list, "zone_name", "map.lvl");
    load_cached_map(list, "zone_name", "one.lvz");
    load_cached_map(list, "zone_name", "two.lvz");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_FALSE(collect_map_results(list)) << "the map's copy is still to be read";
    read_whole(list);
    EXPECT_EQ(list[0].name, "map.lvl");
    EXPECT_EQ(list[0].bytes, bytes_of("newer"));
    EXPECT_EQ(list[0].crc, crc_of(bytes_of("newer")));
    EXPECT_EQ(list[1].name, "one.lvz");
    EXPECT_EQ(list[1].bytes, std::nullopt);
    EXPECT_EQ(list[2].name, "two.lvz");
    EXPECT_TRUE(collect_map_results(list));

    // A second file list appends; a new own player id drops what was prepared.
    load_cached_map(list, "zone_name", "three.lvz");
    EXPECT_EQ(list.size(), 4u);
    drain_map_results(list);
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(collect_map_results(list));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(ZoneFiles, AWriteThatFailsPartWayLeavesTheOldCopyWhole)
{
    std::string const old_copy(1000, 'o');
    save_zone_file(zones_dir(), "zone_name", "map.lvl", bytes_of(old_copy));
    test::LogCapture log;
    {
        FileSizeLimit full_disk(4096);
        save_zone_file(zones_dir(), "zone_name", "map.lvl", bytes_of_size(64 * 1024, 'n'));
    }
    EXPECT_EQ(test::read_text_file(zone_folder() / "map.lvl"), old_copy);
    // Nothing of the new copy is left beside it either.
    EXPECT_EQ(files_below(zone_folder()), std::vector<std::string> { "map.lvl" });
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains("ERROR quellix::platform] Error writing map: ")) << log.lines()[0];

    // A file that was never cached is not left in part either.
    {
        FileSizeLimit full_disk(4096);
        save_zone_file(zones_dir(), "zone_name", "new.lvz", bytes_of_size(64 * 1024, 'n'));
    }
    EXPECT_EQ(files_below(zone_folder()), std::vector<std::string> { "map.lvl" });
}

// A run killed while it cached a file left the new file beside the old copy, where the quota counts it: the next
// start removes it, and only it. A new file of a run that still goes on (this one, or another client on the same data
// folder) may be being written and stays, as do names of any other form and what lies beyond a link.
TEST_F(ZoneFiles, TheStartRemovesWhatKilledCacheWritesLeftAndNothingElse)
{
    pid_t const ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    auto const dead = ".tmp-" + std::to_string(ended);
    auto const live = ".tmp-" + std::to_string(::getppid());
    auto const own = ".tmp-" + std::to_string(::getpid());
    auto const elsewhere = m_root.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directories(zone_folder());
    std::filesystem::create_directories(zone_folder().parent_path() / "127.0.0.1-5000");
    for (auto const& name : { "map.lvl", "map.lvl.tmp-", "map.lvl.tmp-x1", "notes" })
        test::write_text_file(zone_folder() / name, "kept");
    for (auto const& name : { "map.lvl" + dead, "art.lvz" + live, "art.lvz" + own, dead })
        test::write_text_file(zone_folder() / name, "written");
    test::write_text_file(zone_folder().parent_path() / "127.0.0.1-5000" / ("b.lvz" + dead), "written");
    test::write_text_file(elsewhere / ("c.lvz" + dead), "written");
    std::filesystem::create_directory_symlink(elsewhere, zone_folder().parent_path() / "linked");

    test::LogCapture log;
    remove_unfinished_zone_files();
    std::vector<std::string> kept { "zone_name/" + dead, "zone_name/art.lvz" + live, "zone_name/art.lvz" + own,
        "zone_name/map.lvl", "zone_name/map.lvl.tmp-", "zone_name/map.lvl.tmp-x1", "zone_name/notes" };
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(files_below(zone_folder().parent_path()), kept);
    EXPECT_TRUE(std::filesystem::exists(elsewhere / ("c.lvz" + dead)));
    EXPECT_TRUE(
        log.contains("Removed 2 unfinished files that cache writes of an earlier run left in the zone file cache"));
}

TEST_F(ZoneFiles, CachedFilesAndTheirFoldersAreTheOwnersOnly)
{
    test::UmaskGuard usual(022);
    save_zone_file(zones_dir(), "zone_name", "map.lvl", bytes_of("map bytes"));
    EXPECT_EQ(test::permission_bits((zone_folder() / "map.lvl").c_str()), 0600);
    EXPECT_EQ(test::permission_bits(zone_folder().c_str()), 0700);
    EXPECT_EQ(test::permission_bits(zone_folder().parent_path().c_str()), 0700);
}

TEST_F(ZoneFiles, TheCacheKeepsToItsQuotaByRemovingWhatWasUsedLongestAgo)
{
    using namespace std::chrono_literals;
    auto const long_ago = std::filesystem::file_time_type::clock::now() - 1h;
    auto const last_used = [&](std::string const& zone, std::string const& name, std::chrono::minutes after) {
        std::filesystem::last_write_time(zone_folder().parent_path() / zone / name, long_ago + after);
    };
    // Every zone's files count together.
    save_zone_file(zones_dir(), "other_zone", "a.lvz", bytes_of_size(100, 'a'));
    save_zone_file(zones_dir(), "zone_name", "b.lvz", bytes_of_size(100, 'b'));
    save_zone_file(zones_dir(), "zone_name", "c.lvz", bytes_of_size(100, 'c'));
    last_used("other_zone", "a.lvz", 0min);
    last_used("zone_name", "b.lvz", 1min);
    last_used("zone_name", "c.lvz", 2min);
    // Found in the cache again, the file used longest ago becomes the one used last.
    CachedZoneFiles list;
    load_cached_map(list, "other_zone", "a.lvz");
    read_whole(list);
    ASSERT_TRUE(list[0].bytes.has_value());

    test::LogCapture log;
    save_zone_file(zones_dir(), "zone_name", "d.lvz", bytes_of_size(100, 'd'), ZoneCacheQuota { 1'000'000, 3 });
    auto const zones = zone_folder().parent_path();
    EXPECT_EQ(
        files_below(zones), (std::vector<std::string> { "other_zone/a.lvz", "zone_name/c.lvz", "zone_name/d.lvz" }));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains("INFO  quellix::platform] The zone file cache passed its quota of 1000000 bytes in 3 "
                             "files: removed the 1 files used longest ago (100 bytes)"))
        << log.lines()[0];

    // Past the bytes: as many go as it takes, and never the file just written.
    last_used("zone_name", "c.lvz", 2min);
    last_used("other_zone", "a.lvz", 3min);
    last_used("zone_name", "d.lvz", 4min);
    save_zone_file(zones_dir(), "zone_name", "e.lvz", bytes_of_size(200, 'e'), ZoneCacheQuota { 350, 100 });
    EXPECT_EQ(files_below(zones), (std::vector<std::string> { "zone_name/d.lvz", "zone_name/e.lvz" }));
    save_zone_file(zones_dir(), "zone_name", "big.lvz", bytes_of_size(500, 'f'), ZoneCacheQuota { 350, 100 });
    EXPECT_EQ(files_below(zones), std::vector<std::string> { "zone_name/big.lvz" });
    EXPECT_EQ(log.lines().size(), 3u);
}

TEST_F(ZoneFiles, ACopyLargerThanAskedIsNotRead)
{
    using namespace std::chrono_literals;
    save_zone_file(zones_dir(), "zone_name", "map.lvl", bytes_of_size(1000, 'm'));
    auto const long_ago = std::filesystem::file_time_type::clock::now() - 1h;
    std::filesystem::last_write_time(zone_folder() / "map.lvl", long_ago);
    CachedZoneFiles list;
    load_cached_map(list, "zone_name", "map.lvl", 999);
    load_cached_map(list, "zone_name", "map.lvl", 0);
    read_whole(list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].bytes, std::nullopt);
    EXPECT_EQ(list[1].bytes, std::nullopt);
    // Not read, so not counted as used either.
    EXPECT_EQ(std::filesystem::last_write_time(zone_folder() / "map.lvl"), long_ago);
    load_cached_map(list, "zone_name", "map.lvl", 1000);
    read_whole(list);
    EXPECT_EQ(list.back().bytes, bytes_of_size(1000, 'm'));
}

TEST_F(ZoneFiles, NothingIsWrittenOrReadThroughALink)
{
    // A zone folder that is a link: what went through it would be neither counted by the quota nor removed.
    auto const zones = m_root.path() / "appdata" / DATA_FOLDER_NAME / "zones";
    auto const elsewhere = m_root.path() / "elsewhere";
    std::filesystem::create_directories(zones);
    std::filesystem::create_directories(elsewhere);
    test::write_text_file(elsewhere / "old.lvz", "kept");
    std::filesystem::create_directory_symlink(elsewhere, zones / "linked");
    test::LogCapture log;
    save_zone_file(zones_dir(), "linked", "map.lvl", bytes_of_size(500, 'm'), ZoneCacheQuota { 100, 1 });
    CachedZoneFiles list;
    load_cached_map(list, "linked", "old.lvz");
    read_whole(list);
    EXPECT_EQ(files_below(elsewhere), std::vector<std::string> { "old.lvz" });
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].bytes, std::nullopt);
    EXPECT_EQ(log.lines().size(), 2u);
    EXPECT_TRUE(log.contains(
        "WARN  quellix::platform] Not caching zone file \"map.lvl\": the folder of zone \"linked\" is a link"));
    EXPECT_TRUE(log.contains("Not looking up zone file \"old.lvz\" in the cache: the folder of zone \"linked\" is a "
                             "link"));

    // A cached file that is a link is not read either.
    save_zone_file(zones_dir(), "zone_name", "real.lvz", bytes_of("real"));
    std::filesystem::create_symlink(elsewhere / "old.lvz", zone_folder() / "linked.lvz");
    load_cached_map(list, "zone_name", "linked.lvz");
    read_whole(list);
    EXPECT_EQ(list.back().bytes, std::nullopt);
}

// A copy is read a slice at a time, in list order, within each call's budget, its CRC-32 taken as it comes: the list
// completes only once every copy is in. A copy that grew after it was found (another version written meanwhile) is
// not used, nor is one that shrank.
TEST_F(ZoneFiles, CopiesAreReadASliceACallWithinTheBudget)
{
    auto const big = bytes_of_size(3 * CACHE_READ_BYTES_PER_STEP + 5, 'b');
    save_zone_file(zones_dir(), "zone_name", "big.lvl", big);
    save_zone_file(zones_dir(), "zone_name", "small.lvz", bytes_of("small"));
    CachedZoneFiles list;
    load_cached_map(list, "zone_name", "big.lvl");
    load_cached_map(list, "zone_name", "small.lvz");
    EXPECT_EQ(list[0].size, big.size()) << "known before it is read";
    int calls = 0;
    while (!collect_map_results(list) && calls < 100) {
        ++calls;
        std::size_t budget = CACHE_READ_BYTES_PER_STEP;
        read_cached_files(list, budget);
        if (!collect_map_results(list)) {
            EXPECT_EQ(budget, 0u) << "a call that leaves copies unread spends its whole budget";
        }
    }
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(list[0].bytes, big);
    EXPECT_EQ(list[0].crc, crc_of(big));
    EXPECT_EQ(list[1].bytes, bytes_of("small"));
    EXPECT_EQ(list[1].crc, crc_of(bytes_of("small")));

    struct Change {
        char const* what;
        std::size_t new_size;
    };
    for (auto const& change : { Change { "grew", 40 }, Change { "shrank", 10 } }) {
        SCOPED_TRACE(change.what);
        save_zone_file(zones_dir(), "zone_name", "changing.lvz", bytes_of_size(20, 'c'));
        CachedZoneFiles changing;
        load_cached_map(changing, "zone_name", "changing.lvz");
        // Written in place, as no writer of ours does: what is read is not the copy that was found.
        {
            std::ofstream rewrite(zone_folder() / "changing.lvz", std::ios::binary | std::ios::trunc);
            rewrite << std::string(change.new_size, 'x');
        }
        read_whole(changing);
        EXPECT_TRUE(collect_map_results(changing));
        EXPECT_EQ(changing[0].bytes, std::nullopt);
    }
}

// Each zone has a share of the cache, half of it: a zone's writes past its share remove its own files used longest
// ago, and only past the whole quota anyone's, so that a zone that writes file after file never pushes out more of
// the other zones' files than the room its share takes.
TEST_F(ZoneFiles, AZonesWritesPushOutNoMoreThanItsShare)
{
    using namespace std::chrono_literals;
    auto const zones = zone_folder().parent_path();
    auto const long_ago = std::filesystem::file_time_type::clock::now() - 1h;
    ZoneCacheQuota const quota { 1000, 100, 500, 50 };
    // Another zone's files, used longer ago than anything the flooding zone writes.
    save_zone_file(zones_dir(), "other_zone", "a.lvz", bytes_of_size(200, 'a'), quota);
    save_zone_file(zones_dir(), "other_zone", "b.lvz", bytes_of_size(200, 'b'), quota);
    std::filesystem::last_write_time(zones / "other_zone" / "a.lvz", long_ago);
    std::filesystem::last_write_time(zones / "other_zone" / "b.lvz", long_ago + 1min);
    test::LogCapture log;
    for (int i = 0; i < 10; ++i) {
        save_zone_file(zones_dir(), "zone_name", "map" + std::to_string(i) + ".lvl", bytes_of_size(200, 'm'), quota);
        std::filesystem::last_write_time(
            zones / "zone_name" / ("map" + std::to_string(i) + ".lvl"), long_ago + 10min + i * 1min);
    }
    EXPECT_EQ(files_below(zones),
        (std::vector<std::string> {
            "other_zone/a.lvz", "other_zone/b.lvz", "zone_name/map8.lvl", "zone_name/map9.lvl" }));
    EXPECT_TRUE(log.contains("INFO  quellix::platform] The files of zone \"zone_name\" passed its share of the zone "
                             "file cache, 500 bytes in 50 files: removed its 1 files used longest ago (200 bytes)"));
    EXPECT_FALSE(log.contains("passed its quota"));

    // Past the whole quota, the files used longest ago go whichever zone's they are: here the other zone's oldest,
    // for the room the share takes.
    save_zone_file(zones_dir(), "third_zone", "c.lvz", bytes_of_size(300, 'c'), quota);
    EXPECT_EQ(files_below(zones),
        (std::vector<std::string> {
            "other_zone/b.lvz", "third_zone/c.lvz", "zone_name/map8.lvl", "zone_name/map9.lvl" }));
}

// The writer writes on its own thread, in the order asked: copies, removals and the record of refused files. A copy
// larger than what may wait to be written is not cached, and a writer that goes writes what waits first.
TEST_F(ZoneFiles, TheWriterWritesInTheOrderAskedOnItsThread)
{
    test::LogCapture log;
    {
        ZoneFileWriter writer;
        writer.save("zone_name", "gone.lvz", std::make_shared<std::vector<uint8_t> const>(bytes_of("first")));
        writer.forget("zone_name", "gone.lvz");
        writer.remember_refused("zone_name", { { "bad.lvz", 7 } });
        writer.save("zone_name", "map.lvl", std::make_shared<std::vector<uint8_t> const>(bytes_of("map")));
        EXPECT_TRUE(test::file_written(zone_folder() / "map.lvl", bytes_of("map")));
        EXPECT_FALSE(std::filesystem::exists(zone_folder() / "gone.lvz")) << "written, then removed";
        EXPECT_EQ(refused_zone_files("zone_name"), (std::vector<RefusedZoneFile> { { "bad.lvz", 7 } }));

        auto const too_much = std::make_shared<std::vector<uint8_t> const>(MAX_WAITING_WRITE_BYTES + 1, uint8_t { 0 });
        writer.save("zone_name", "huge.lvz", too_much);
        EXPECT_TRUE(log.contains("Not caching zone file \"huge.lvz\""));
        // Writes still waiting as the writer goes.
        for (int i = 0; i < 20; ++i)
            writer.save("zone_name", "many" + std::to_string(i) + ".lvz",
                std::make_shared<std::vector<uint8_t> const>(bytes_of_size(64 * 1024, 'x')));
    }
    EXPECT_FALSE(std::filesystem::exists(zone_folder() / "huge.lvz"));
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(std::filesystem::exists(zone_folder() / ("many" + std::to_string(i) + ".lvz"))) << i;
}

// The files a zone's client refused are remembered in the zone's folder, by name and checksum, the newest last: a name
// refused again takes its new checksum, the one refused longest ago goes past the bound, a damaged line of the record
// is passed over, a record of the earlier form (the checksums zones listed, whatever came) holds nothing, and nothing
// is remembered for an unsafe name or through a link.
TEST_F(ZoneFiles, RefusedFilesAreRememberedByNameAndChecksumWithinTheirBound)
{
    using Refused = std::vector<RefusedZoneFile>;
    remember_refused_zone_files(zones_dir(), "zone_name", Refused { { "a.lvz", 1 }, { "b.lvz", 2 } });
    EXPECT_EQ(refused_zone_files("zone_name"), (Refused { { "a.lvz", 1 }, { "b.lvz", 2 } }));
    remember_refused_zone_files(zones_dir(), "zone_name", Refused { { "a.lvz", 3 } });
    EXPECT_EQ(refused_zone_files("zone_name"), (Refused { { "b.lvz", 2 }, { "a.lvz", 3 } }));
    EXPECT_EQ(refused_zone_files("other-5000"), Refused {}) << "each zone its own";
    remember_refused_zone_files(zones_dir(), "zone_name",
        Refused { { ".hidden", 4 }, { "../up.lvz", 4 }, { "sub/dir.lvz", 4 }, { "seventeen_bytes.x", 4 } });
    EXPECT_EQ(refused_zone_files("zone_name").size(), 2u);
    EXPECT_EQ(files_below(zone_folder()), std::vector<std::string> { "refused-zone-files" })
        << "a name no zone's file can have";

    auto const record = test::read_text_file(zone_folder() / "refused-zone-files");
    auto const form = record.substr(0, record.find('\n') + 1);
    EXPECT_EQ(form, "refused-zone-files 2: content CRC-32 and name\n");
    test::write_text_file(zone_folder() / "refused-zone-files",
        form + "7 ok.lvz\n12\nx y.lvz\n4294967296 big.lvz\n-1 neg.lvz\n8 .hidden\n\n9 last.lvz");
    EXPECT_EQ(refused_zone_files("zone_name"), (Refused { { "ok.lvz", 7 }, { "last.lvz", 9 } }));
    test::write_text_file(zone_folder() / "refused-zone-files", "7 ok.lvz\n9 last.lvz\n");
    EXPECT_EQ(refused_zone_files("zone_name"), Refused {}) << "the earlier form";
    remember_refused_zone_files(zones_dir(), "zone_name", Refused { { "new.lvz", 5 } });
    EXPECT_EQ(refused_zone_files("zone_name"), (Refused { { "new.lvz", 5 } })) << "written again in the new form";

    Refused many;
    for (uint32_t i = 0; i < MAX_REFUSED_ZONE_FILES + 6; ++i)
        many.push_back({ "f" + std::to_string(i) + ".lvz", i });
    remember_refused_zone_files(zones_dir(), "zone_name", many);
    auto const kept = refused_zone_files("zone_name");
    ASSERT_EQ(kept.size(), MAX_REFUSED_ZONE_FILES);
    EXPECT_EQ(kept.front(), (RefusedZoneFile { "f6.lvz", 6 }));
    EXPECT_EQ(kept.back(), (RefusedZoneFile { "f69.lvz", 69 }));

    auto const elsewhere = m_root.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directory_symlink(elsewhere, zone_folder().parent_path() / "linked");
    remember_refused_zone_files(zones_dir(), "linked", Refused { { "a.lvz", 1 } });
    EXPECT_EQ(files_below(elsewhere), std::vector<std::string> {});
    EXPECT_EQ(refused_zone_files("linked"), Refused {});
}

TEST_F(ZoneFiles, AFolderThatCannotBeCreatedIsLogged)
{
    auto const zones = m_root.path() / "appdata" / DATA_FOLDER_NAME / "zones";
    std::filesystem::create_directories(zones);
    test::write_text_file(zones / "zone_name", "a file where the folder belongs");
    test::LogCapture log;
    save_zone_file(zones_dir(), "zone_name", "map.lvl", bytes_of("x"));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains("ERROR quellix::platform] Error creating zone directory: ")) << log.lines()[0];

    // A folder in the place of the file makes the write fail.
    std::filesystem::remove(zones / "zone_name");
    std::filesystem::create_directories(zones / "zone_name" / "map.lvl");
    save_zone_file(zones_dir(), "zone_name", "map.lvl", bytes_of("x"));
    EXPECT_TRUE(log.contains("ERROR quellix::platform] Error writing map: "));
}

TEST_F(ZoneFiles, WithoutADataFolderTheCacheIsBelowTheWorkingFolder)
{
    m_env.unset("APPDATA");
    m_env.unset("XDG_DATA_HOME");
    m_env.unset("HOME");
    auto const previous = std::filesystem::current_path();
    std::filesystem::current_path(m_root.path());
    EXPECT_EQ(zones_dir(), std::filesystem::path("zones"));
    save_zone_file(zones_dir(), "zone_name", "map.lvl", bytes_of("here"));
    CachedZoneFiles list;
    load_cached_map(list, "zone_name", "map.lvl");
    read_whole(list);
    std::filesystem::current_path(previous);
    EXPECT_EQ(test::read_text_file(m_root.path() / "zones" / "zone_name" / "map.lvl"), "here");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].bytes, bytes_of("here"));
}

}
}
