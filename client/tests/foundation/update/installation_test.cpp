// The installed layout: packages and their unpacking, the swap that installs a waiting package, and the manager
// of an installed copy against a feed folder.
#include "update/installation.h"

#include "support/http_test_server.h"
#include "support/release_feed_folder.h"
#include "support/temp_dir.h"
#include "support/umask_guard.h"
#include "update/installed_manager.h"
#include "update/package.h"

#include <archive.h>
#include <archive_entry.h>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace quellix::update {
namespace {

namespace fs = std::filesystem;

/// A game folder: the launcher (an executable file), a client, an asset in a sub-folder and the version file.
void make_game_folder(fs::path const& folder, std::string const& version, std::string const& mark)
{
    // One call makes the game folder and both levels of the asset's sub-folder, so the writes
    // below have their parents.
    fs::create_directories(folder / "www" / "graphics");
    test::write_text_file(folder / "quellix", "#!/bin/sh\n# launcher " + mark + "\n");
    // The launcher and the client get execute bits. The unpacking test checks these bits survive a
    // package, and the apply tests refuse a package whose client lacks them.
    fs::permissions(folder / "quellix", fs::perms(0755));
    test::write_text_file(folder / "quellix-classic", "client " + mark);
    fs::permissions(folder / "quellix-classic", fs::perms(0755));
    test::write_text_file(folder / "www" / "graphics" / "ship.bm2", "art " + mark);
    // The version file ends in a newline. Tests compare the whole text, such as "0.1.6\n", after a
    // swap or roll-back.
    test::write_text_file(folder / "version.txt", version + "\n");
}

// Returns the permission bits of a path, including the setuid, setgid and sticky bits. If stat
// fails, the zeroed status gives 0.
unsigned mode_of(fs::path const& path)
{
    // Value-initialised, so a failed stat leaves st_mode at zero and not at whatever the stack
    // held.
    struct stat status { };
    ::stat(path.c_str(), &status);
    // The mask 07777 drops the file-type bits of st_mode. A regular file with st_mode 0100755
    // gives 0755.
    return status.st_mode & 07777;
}

/// An installed game folder and, beside it, a package of a newer version waiting in the staging folder, recorded
/// with its digest as the signed feed gave it.
struct StagedUpdate {
    // Declared before game, because members are initialised in declaration order and game's
    // initialiser calls root.path().
    test::TempDir root;
    // The installed game folder. Its staging folder is the sibling "quellix.staging", as the first
    // Installation test checks.
    fs::path game = root.path() / "quellix";
    // Default-constructed here, then replaced in the constructor by the located installation once
    // the folder exists.
    Installation installation;
    // Hex digest of the package bytes as written. The pending record carries it, and the apply
    // tests compare failed and installed records against it.
    std::string sha256;

    // Three versions that tests vary on their own: the one in the installed version file, the one
    // the pending record claims, and the one written into the package's version file. For example,
    // ("0.1.5", "0.1.6", "0.1.7") makes a package that does not hold the version its record
    // claims.
    StagedUpdate(std::string const& installed, std::string const& waiting, std::string const& packaged_version)
    {
        // Marked "old", so tests tell the installed files from the package's by the client's text
        // ("client old" against "client new").
        make_game_folder(game, installed, "old");
        // The version file was just written, so locating the folder is expected to succeed here.
        installation = locate_installation(game).value();
        auto const source = root.path() / "new-tree";
        // The tree's own version, 0.0.0, never reaches the package. write_package replaces the
        // named version file's text with packaged_version, as the first Package test shows.
        make_game_folder(source, "0.0.0", "new");
        fs::create_directories(installation.staging_folder());
        // Owner-only, because lock_staging and apply_pending_update refuse a staging folder that
        // other users could write to.
        fs::permissions(installation.staging_folder(), fs::perms(0700));
        auto const package = installation.staging_folder() / "p.tar.gz";
        EXPECT_TRUE(write_package(source, package, "version.txt", packaged_version).has_value());
        // The tree is removed, so the package in the staging folder is the only copy of the new
        // files.
        fs::remove_all(source);
        // Digest of the bytes on disk. A package changed after this no longer matches the record
        // and is refused.
        sha256 = file_sha256_text(package).value();
        // The record names the package by its file name in the staging folder, not by a full path.
        EXPECT_TRUE(write_pending_update(installation, { waiting, "p.tar.gz", sha256 }).has_value());
    }
};

TEST(Installation, IsAFolderWithAVersionFile)
{
    test::TempDir root;
    make_game_folder(root.path() / "game", "0.1.5", "");
    auto const found = locate_installation(root.path() / "game");
    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_EQ(found->version, parse_semver("0.1.5").value());
    // The staging folder sits beside the game folder, named after it with ".staging" appended.
    EXPECT_EQ(found->staging_folder(), root.path() / "game.staging");

    // A folder without a version file is not an installation, and the error names the folder.
    fs::create_directories(root.path() / "build");
    EXPECT_EQ(
        locate_installation(root.path() / "build").error(), (root.path() / "build").string() + " holds no version.txt");
    // A version file that does not parse is refused too, and the error gives the file's path
    // before the parser's message.
    test::write_text_file(root.path() / "build" / "version.txt", "five\n");
    EXPECT_EQ(locate_installation(root.path() / "build").error(),
        (root.path() / "build" / "version.txt").string()
            + ": \"five\" is not a semantic version: the minor version number is missing");
}

TEST(Installation, KnowsTheGameFolderAProgramMovedAsideCameFrom)
{
    // One path to ask about, and the game folder expected back, or none.
    struct Case {
        fs::path folder;
        std::optional<fs::path> game_folder;
    };
    // Any entry directly inside a "<name>.staging" folder maps to the sibling "<name>" folder. The
    // game folder itself, the staging folder itself, a bare ".staging" with no name, the root and
    // a relative single name give none.
    Case const cases[] = {
        { "/opt/games/quellix.staging/previous", fs::path("/opt/games/quellix") },
        { "/opt/games/quellix.staging/unpacked-4242", fs::path("/opt/games/quellix") },
        { "/opt/games/quellix", std::nullopt },
        { "/opt/games/quellix.staging", std::nullopt },
        { "/opt/.staging/previous", std::nullopt },
        { "/", std::nullopt },
        { "previous", std::nullopt },
    };
    for (auto const& test : cases) {
        // Adds the path of the case to any failure message, since all cases share one loop.
        SCOPED_TRACE(test.folder);
        EXPECT_EQ(game_folder_moved_from(test.folder), test.game_folder);
    }
}

TEST(Package, UnpacksToTheFolderItWasMadeFromWithTheGivenVersion)
{
    test::TempDir root;
    make_game_folder(root.path() / "game", "0.1.5", "a");
    // The asset loses its execute bits, so the test can check that unpacking adds none (mode &
    // 0111 is 0).
    fs::permissions(root.path() / "game" / "www" / "graphics" / "ship.bm2", fs::perms(0640));
    auto const package = root.path() / "p.tar.gz";
    // The version argument overrides the folder's own 0.1.5: the unpacked version file reads
    // "0.1.6\n".
    ASSERT_TRUE(write_package(root.path() / "game", package, "version.txt", "0.1.6").has_value());
    // The same folder gives the same bytes.
    auto const again = root.path() / "again.tar.gz";
    // A second package of the same folder must give identical bytes, so a package's digest depends
    // only on its contents.
    ASSERT_TRUE(write_package(root.path() / "game", again, "version.txt", "0.1.6").has_value());
    EXPECT_EQ(test::read_text_file(package), test::read_text_file(again));
    // Nor does the time of packing count: the gzip header's time field (bytes 4 to 7) is zero.
    EXPECT_EQ(test::read_text_file(package).substr(4, 4), std::string(4, '\0'));

    auto const out = root.path() / "out";
    // The target folder does not exist yet; unpacking creates it.
    auto const unpacked = unpack_package(package, out);
    ASSERT_TRUE(unpacked.has_value()) << unpacked.error();
    EXPECT_EQ(test::read_text_file(out / "version.txt"), "0.1.6\n");
    EXPECT_EQ(test::read_text_file(out / "quellix-classic"), "client a");
    EXPECT_EQ(test::read_text_file(out / "www" / "graphics" / "ship.bm2"), "art a");
    // Checks only that all three execute bits survive for the launcher, which was 0755.
    EXPECT_EQ(mode_of(out / "quellix") & 0111, 0111u);
    EXPECT_EQ(mode_of(out / "www" / "graphics" / "ship.bm2") & 0111, 0u);
    // Unpacking never writes into a folder that exists.
    EXPECT_FALSE(unpack_package(package, out).has_value());

    // Links are not packed.
    fs::create_symlink("quellix", root.path() / "game" / "link");
    // The link is refused while packing, not only when unpacking, and the error gives the link's
    // full path.
    auto const refused = write_package(root.path() / "game", root.path() / "l.tar.gz", "version.txt", "0.1.6");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), (root.path() / "game" / "link").string() + ": only files and folders go into a package");
}

TEST(Package, RefusesEntriesThatLeaveTheFolderOrAreNotFilesOrFolders)
{
    // One raw archive entry: its path, its libarchive file type, and a link target. For a regular
    // file, a non-empty target makes the entry a hard link.
    struct Entry {
        std::string path;
        mode_t type;
        std::string link;
    };
    // An archive that write_package itself would never produce, with the text its refusal must
    // contain.
    struct Case {
        char const* name;
        std::vector<Entry> entries;
        std::string error;
    };
    // The symbolic-link case adds an entry beneath the link, so that unpacking would write outside
    // the folder if it followed the link. The hard-link case points at a file outside the folder.
    Case const cases[] = {
        { "a climbing path", { { "../escaped", AE_IFREG, "" } }, "leaves the game folder" },
        { "a climbing path inside", { { "www/../../escaped", AE_IFREG, "" } }, "leaves the game folder" },
        { "an absolute path", { { "/tmp/escaped", AE_IFREG, "" } }, "leaves the game folder" },
        { "a symbolic link", { { "link", AE_IFLNK, "/etc" }, { "link/passwd", AE_IFREG, "" } },
            "is neither a file nor a folder" },
        { "a hard link", { { "hard", AE_IFREG, "/etc/passwd" } }, "is a link" },
        { "a device", { { "dev", AE_IFCHR, "" } }, "is neither a file nor a folder" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        test::TempDir root;
        auto const package = root.path() / "hostile.tar.gz";
        // The archive is built with libarchive directly, because write_package refuses links and
        // special files before they reach a package.
        archive* out = archive_write_new();
        archive_write_add_filter_gzip(out);
        archive_write_set_format_pax_restricted(out);
        ASSERT_EQ(archive_write_open_filename(out, package.c_str()), ARCHIVE_OK);
        for (auto const& item : test.entries) {
            archive_entry* entry = archive_entry_new();
            archive_entry_set_pathname(entry, item.path.c_str());
            // The type is set apart from the permission, which every entry gets as 0644.
            archive_entry_set_filetype(entry, item.type);
            archive_entry_set_perm(entry, 0644);
            // A symbolic link stores its target as symlink text. Any other entry with a target
            // becomes a hard link to it.
            if (item.type == AE_IFLNK)
                archive_entry_set_symlink(entry, item.link.c_str());
            else if (!item.link.empty())
                archive_entry_set_hardlink(entry, item.link.c_str());
            // Only a plain regular file carries data: one byte, written just below. Links and
            // devices have size 0.
            archive_entry_set_size(entry, item.type == AE_IFREG && item.link.empty() ? 1 : 0);
            archive_write_header(out, entry);
            if (item.type == AE_IFREG && item.link.empty())
                archive_write_data(out, "x", 1);
            archive_entry_free(entry);
        }
        archive_write_close(out);
        archive_write_free(out);

        // Each case gets a fresh TempDir, so one case's output cannot hide another's.
        auto const unpacked = unpack_package(package, root.path() / "out");
        ASSERT_FALSE(unpacked.has_value());
        // Matched by substring, since the full error also names the entry's path.
        EXPECT_NE(unpacked.error().find(test.error), std::string::npos) << unpacked.error();
        // Checks where each hostile path would have landed: beside out for the climbing paths, and
        // in /tmp for the absolute one.
        EXPECT_FALSE(fs::exists(root.path() / "escaped"));
        EXPECT_FALSE(fs::exists(root.path() / "out" / "passwd"));
        EXPECT_FALSE(fs::exists("/tmp/escaped"));
    }
}

TEST(ApplyPendingUpdate, SwapsInAWaitingNewerPackageWhole)
{
    StagedUpdate staged("0.1.5", "0.1.6", "0.1.6");
    // The result holds the version swapped in, or an empty optional when nothing waits to be
    // installed.
    auto const applied = apply_pending_update(staged.installation);
    ASSERT_TRUE(applied.has_value()) << applied.error();
    // The returned version is the one from the pending record; here it matches the package's.
    EXPECT_EQ(*applied, parse_semver("0.1.6").value());
    EXPECT_EQ(test::read_text_file(staged.game / "version.txt"), "0.1.6\n");
    EXPECT_EQ(test::read_text_file(staged.game / "quellix-classic"), "client new");
    EXPECT_EQ(test::read_text_file(staged.game / "www" / "graphics" / "ship.bm2"), "art new");
    // The old files wait beside until the new client has started once; the package and its record are gone.
    auto const staging = staged.installation.staging_folder();
    // Locating again reads the version file that the swap just replaced, so later calls see 0.1.6
    // as installed.
    auto const installed = locate_installation(staged.game).value();
    // The pending record lives on as the unconfirmed update until confirm_update or
    // roll_back_update. It is stored in installed.json, as the umask test shows.
    EXPECT_EQ(unconfirmed_update(installed), (PendingUpdate { "0.1.6", "p.tar.gz", staged.sha256 }));
    // The replaced game folder waits under the name "previous" in the staging folder, which is
    // what roll_back_update restores.
    EXPECT_EQ(test::read_text_file(staging / "previous" / "quellix-classic"), "client old");
    EXPECT_EQ(test::read_text_file(staging / "previous" / "version.txt"), "0.1.5\n");
    EXPECT_FALSE(fs::exists(staging / "p.tar.gz"));
    EXPECT_FALSE(fs::exists(staging / "pending.json"));
    // Nothing waits to be installed any more.
    auto const again = apply_pending_update(installed);
    ASSERT_TRUE(again.has_value());
    // An empty optional, not an error: a second apply finds no pending record.
    EXPECT_EQ(*again, std::nullopt);

    // The new client has started: the old files go, and nothing is left beside the game folder, not even the
    // record of an older package that failed once.
    test::write_text_file(staging / "failed.json", R"({"version": "0.1.6-beta", "sha256": "", "error": "e"})");
    // Confirming returns the confirmed version's text and removes the whole staging folder.
    EXPECT_EQ(confirm_update(installed), "0.1.6");
    EXPECT_FALSE(fs::exists(staging));
    // Only the game folder is left under root.
    EXPECT_EQ(std::distance(fs::directory_iterator(staged.root.path()), {}), 1);
    // With no staging folder, there is nothing to confirm a second time.
    EXPECT_EQ(confirm_update(installed), std::nullopt);
}

TEST(ApplyPendingUpdate, GoesBackToTheOldFilesAndRecordsThePackageAsFailed)
{
    StagedUpdate staged("0.1.5", "0.1.6", "0.1.6");
    ASSERT_TRUE(apply_pending_update(staged.installation).has_value());
    auto const installed = locate_installation(staged.game).value();

    // The reason text is stored in the failure record unchanged.
    auto const restored = roll_back_update(installed, "its client could not start");
    ASSERT_TRUE(restored.has_value()) << restored.error();
    // The returned installation is the restored one, read from its version file.
    EXPECT_EQ(restored->version, parse_semver("0.1.5").value());
    EXPECT_EQ(test::read_text_file(staged.game / "version.txt"), "0.1.5\n");
    EXPECT_EQ(test::read_text_file(staged.game / "quellix-classic"), "client old");
    // The failure record keeps the version and digest from the pending record, plus the reason, so
    // that download_update can refuse the same package later.
    EXPECT_EQ(failed_update(installed), (FailedUpdate { "0.1.6", staged.sha256, "its client could not start" }));
    // Only that record is left of the update.
    auto const staging = staged.installation.staging_folder();
    // Only failed.json is left; "previous" and installed.json are gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(staging), {}), 1);
    EXPECT_EQ(unconfirmed_update(installed), std::nullopt);
    // A second roll-back finds no "previous" folder and fails with the staging path in the error.
    EXPECT_EQ(roll_back_update(installed, "again").error(), staging.string() + ": no previous game folder waits");
}

TEST(ApplyPendingUpdate, LeavesTheGameFolderAsItWasWhenThePackageIsNotWhatItClaims)
{
    struct Case {
        char const* name;
        std::string installed;
        std::string waiting;
        std::string packaged;
        /// Empty when nothing is installed and no error is given (a stale package).
        std::string error;
        bool staging_removed;
    };
    // An installed version equal to or newer than the waiting one is a stale package. It is
    // dropped with the whole staging folder and no error. A package holding another version than
    // its record claims is an error, and the staging folder stays.
    Case const cases[] = {
        { "the installed version already", "0.1.6", "0.1.6", "0.1.6", "", true },
        { "an older version", "0.2.0", "0.1.6", "0.1.6", "", true },
        { "a package of another version", "0.1.5", "0.1.6", "0.1.7",
            "p.tar.gz: the package does not hold version 0.1.6", false },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        StagedUpdate staged(test.installed, test.waiting, test.packaged);
        auto const applied = apply_pending_update(staged.installation);
        if (test.error.empty()) {
            ASSERT_TRUE(applied.has_value()) << applied.error();
            EXPECT_EQ(*applied, std::nullopt);
        } else {
            ASSERT_FALSE(applied.has_value());
            EXPECT_EQ(applied.error(), test.error);
        }
        EXPECT_EQ(test::read_text_file(staged.game / "quellix-classic"), "client old");
        // In every case the installed files stay as they were: the old client and the installed
        // version file.
        EXPECT_EQ(test::read_text_file(staged.game / "version.txt"), test.installed + "\n");
        EXPECT_EQ(fs::exists(staged.installation.staging_folder()), !test.staging_removed);
        // No half-unpacked tree is left behind.
        if (!test.staging_removed) {
            // Unpacking goes to a folder whose name starts with "unpacked", as in "unpacked-4242"
            // above. None may survive a refused package.
            for (auto const& entry : fs::directory_iterator(staged.installation.staging_folder()))
                EXPECT_FALSE(entry.path().filename().string().starts_with("unpacked")) << entry.path();
        }
    }

    // A package without one of the programs the launcher starts: installing it would leave a game that cannot
    // start. It is refused, and recorded as failed so that it is not unpacked again.
    struct Missing {
        char const* name;
        std::function<void(fs::path const&)> change;
        std::string error;
    };
    // A client without execute bits, or a folder in its place, counts as no client. A package
    // whose only client is named quellix-modern still installs.
    Missing const missing[] = {
        { "no launcher", [](fs::path const& tree) { fs::remove(tree / "quellix"); },
            "p.tar.gz: the package holds no launcher" },
        { "no client", [](fs::path const& tree) { fs::remove(tree / "quellix-classic"); },
            "p.tar.gz: the package holds no client program" },
        { "a client that may not run",
            [](fs::path const& tree) { fs::permissions(tree / "quellix-classic", fs::perms(0644)); },
            "p.tar.gz: the package holds no client program" },
        { "a client folder",
            [](fs::path const& tree) {
                fs::remove(tree / "quellix-classic");
                fs::create_directories(tree / "quellix-classic");
            },
            "p.tar.gz: the package holds no client program" },
        { "only the other client",
            [](fs::path const& tree) { fs::rename(tree / "quellix-classic", tree / "quellix-modern"); }, "" },
    };
    for (auto const& test : missing) {
        SCOPED_TRACE(test.name);
        // Starts from a valid staged update, then replaces its package below with one built from
        // the changed tree.
        StagedUpdate staged("0.1.5", "0.1.6", "0.1.6");
        auto const tree = staged.root.path() / "tree";
        make_game_folder(tree, "0.1.6", "new");
        test.change(tree);
        // Overwrites the staged package with the same file name.
        ASSERT_TRUE(
            write_package(tree, staged.installation.staging_folder() / "p.tar.gz", "version.txt", "0.1.6").has_value());
        auto const package_sha256 = file_sha256_text(staged.installation.staging_folder() / "p.tar.gz").value();
        // The record is rewritten with the new package's digest, so the digest check passes and
        // only the check of the package's contents can refuse it.
        ASSERT_TRUE(write_pending_update(staged.installation, { "0.1.6", "p.tar.gz", package_sha256 }).has_value());
        auto const applied = apply_pending_update(staged.installation);
        if (test.error.empty()) {
            ASSERT_TRUE(applied.has_value()) << applied.error();
            // Installed: the game folder now holds the package's version file.
            EXPECT_EQ(test::read_text_file(staged.game / "version.txt"), "0.1.6\n");
            continue;
        }
        ASSERT_FALSE(applied.has_value());
        EXPECT_EQ(applied.error(), test.error);
        EXPECT_EQ(test::read_text_file(staged.game / "quellix-classic"), "client old");
        // The failure record carries the same error text that apply returned.
        EXPECT_EQ(failed_update(staged.installation), (FailedUpdate { "0.1.6", package_sha256, test.error }));
        // The refused package and its pending record are removed, leaving only the failure record.
        EXPECT_FALSE(fs::exists(staged.installation.staging_folder() / "p.tar.gz"));
        EXPECT_FALSE(fs::exists(staged.installation.staging_folder() / "pending.json"));
    }
}

TEST(ApplyPendingUpdate, OpensOnlyThePackageTheSignedFeedGaveAndWhatOnlyItsOwnerCouldHaveWritten)
{
    struct Case {
        char const* name;
        std::function<void(StagedUpdate&)> change;
        std::string error;
    };
    // Writes a package of other files under the staged name without touching the record, so its
    // digest no longer matches the recorded one.
    auto const replaced = [](StagedUpdate& staged) {
        auto const tree = staged.root.path() / "other-tree";
        // A different mark gives different bytes, and so a different digest.
        make_game_folder(tree, "0.1.6", "someone else's");
        ASSERT_TRUE(
            write_package(tree, staged.installation.staging_folder() / "p.tar.gz", "version.txt", "0.1.6").has_value());
    };
    // Each case breaks a different link between the record, the package and the staging folder's
    // permissions. All must end with the game unchanged and nothing left to try.
    Case const cases[] = {
        { "a package changed after its download", replaced,
            "p.tar.gz: the package is not the one the signed feed gave (SHA-256 " },
        { "a package that is gone",
            [](StagedUpdate& staged) { fs::remove(staged.installation.staging_folder() / "p.tar.gz"); },
            "signed feed" },
        { "a record without a digest",
            [](StagedUpdate& staged) {
                // An empty digest matches no package, and the error says the digest is unknown.
                ASSERT_TRUE(write_pending_update(staged.installation, { "0.1.6", "p.tar.gz", "" }).has_value());
            },
            "(SHA-256 unknown)" },
        // Whoever could write to the folder could have written a record with the digest of a package of theirs.
        { "a staging folder open to other users, record and package alike",
            [&](StagedUpdate& staged) {
                // Here the record matches the replaced package, so only the folder's 0777
                // permissions make it untrusted.
                replaced(staged);
                auto const sha256 = file_sha256_text(staged.installation.staging_folder() / "p.tar.gz").value();
                ASSERT_TRUE(write_pending_update(staged.installation, { "0.1.6", "p.tar.gz", sha256 }).has_value());
                fs::permissions(staged.installation.staging_folder(), fs::perms(0777));
            },
            "other users could write to it" },
        { "a record that others may write to",
            [](StagedUpdate& staged) {
                // The record becomes writable by group and others, while the folder stays private.
                fs::permissions(staged.installation.staging_folder() / "pending.json", fs::perms(0666));
            },
            "other users could write to it" },
        { "a package that others may write to",
            [](StagedUpdate& staged) {
                // 0646 gives others write access to the package alone. That is refused with the
                // same feed message as a changed package.
                fs::permissions(staged.installation.staging_folder() / "p.tar.gz", fs::perms(0646));
            },
            "signed feed" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        StagedUpdate staged("0.1.5", "0.1.6", "0.1.6");
        test.change(staged);
        auto const applied = apply_pending_update(staged.installation);
        ASSERT_FALSE(applied.has_value());
        EXPECT_NE(applied.error().find(test.error), std::string::npos) << applied.error();
        EXPECT_EQ(test::read_text_file(staged.game / "quellix-classic"), "client old");
        EXPECT_EQ(test::read_text_file(staged.game / "version.txt"), "0.1.5\n");
        // Nothing of it is left to try again, and nothing records the published package as failed: the next
        // check fetches it again.
        EXPECT_FALSE(fs::exists(staged.installation.staging_folder() / "pending.json"));
        EXPECT_FALSE(fs::exists(staged.installation.staging_folder() / "p.tar.gz"));
        // No failure record is written, so the published package is not marked as failed and a
        // later check may fetch it again.
        EXPECT_EQ(failed_update(staged.installation), std::nullopt);
    }

    // The digest matches in either case, as the feed may write it.
    StagedUpdate staged("0.1.5", "0.1.6", "0.1.6");
    auto upper = staged.sha256;
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The same digest in upper case replaces the record's lower-case hex.
    ASSERT_TRUE(write_pending_update(staged.installation, { "0.1.6", "p.tar.gz", upper }).has_value());
    auto const applied = apply_pending_update(staged.installation);
    ASSERT_TRUE(applied.has_value()) << applied.error();
    // Installed, so the digest comparison ignores letter case.
    EXPECT_EQ(test::read_text_file(staged.game / "quellix-classic"), "client new");
}

TEST(LockStaging, HoldsTheFolderForOneInstallerAndTrustsNothingOthersCouldHaveWritten)
{
    StagedUpdate staged("0.1.5", "0.1.6", "0.1.6");
    auto const staging = staged.installation.staging_folder();
    {
        // A zero wait tries the lock once. The outer result reports errors, and the inner optional
        // is empty when another holder has the lock.
        auto held = lock_staging(staged.installation, std::chrono::milliseconds(0), MissingStaging::Leave);
        ASSERT_TRUE(held.has_value()) << held.error();
        ASSERT_TRUE(held->has_value());
        // A second installer does not get it while the first holds it.
        auto second = lock_staging(staged.installation, std::chrono::milliseconds(0), MissingStaging::Make);
        ASSERT_TRUE(second.has_value()) << second.error();
        EXPECT_FALSE(second->has_value());
    }
    // Released with its holder.
    EXPECT_TRUE(lock_staging(staged.installation, std::chrono::milliseconds(0), MissingStaging::Leave)->has_value());

    // A folder left open to other users (an earlier version made it under a permissive umask): everything in it
    // goes, and it is its owner's only again.
    fs::permissions(staging, fs::perms(0777));
    auto opened = lock_staging(staged.installation, std::chrono::milliseconds(0), MissingStaging::Leave);
    ASSERT_TRUE(opened.has_value() && opened->has_value());
    // The folder is reset to owner-only and emptied, including the staged package and its record.
    EXPECT_EQ(test::permission_bits(staging.c_str()), 0700);
    EXPECT_EQ(std::distance(fs::directory_iterator(staging), {}), 0);
    // Releases the lock before the folder is removed below.
    opened->reset();

    // Without a folder: made (private whatever the umask) only when asked for.
    fs::remove_all(staging);
    // Leave with no folder gives an empty optional and creates nothing.
    EXPECT_FALSE(lock_staging(staged.installation, std::chrono::milliseconds(0), MissingStaging::Leave)->has_value());
    EXPECT_FALSE(fs::exists(staging));
    // With umask 0, a folder made without an explicit mode would be 0777. The 0700 below shows the
    // mode is set on purpose.
    test::UmaskGuard permissive(0);
    EXPECT_TRUE(lock_staging(staged.installation, std::chrono::milliseconds(0), MissingStaging::Make)->has_value());
    EXPECT_EQ(test::permission_bits(staging.c_str()), 0700);
}

// A game at 0.1.5 with a 0.1.6 package kept at root/"package". Each package_asset call publishes
// copies of it in the feed folder.
class InstalledManager : public testing::Test {
protected:
    InstalledManager()
    {
        make_game_folder(m_game, "0.1.5", "old");
        auto const tree = m_root.path() / "tree";
        // The tree's 0.0.0 is replaced by 0.1.6 in the package, as in StagedUpdate.
        make_game_folder(tree, "0.0.0", "new");
        EXPECT_TRUE(write_package(tree, m_root.path() / "package", "version.txt", "0.1.6").has_value());
        m_feed.write_policy("0.1.5");
    }

    // Builds a manager whose restart callbacks only record what they are given, so a test can
    // check the launcher call and the exit without starting or ending any process.
    std::unique_ptr<InstalledUpdateManager> manager(std::optional<ReleaseSource> source = std::nullopt)
    {
        InstalledUpdateManager::Restart restart;
        // One argument holds a space, so the tests can check it is passed on as one argument and
        // not split.
        restart.arguments = [] { return std::vector<std::string> { "-u", "pilot name", "--port", "5001" }; };
        // Records the program, arguments and working folder. It returns m_start_error as the
        // failure when set, and 4242 otherwise.
        restart.start
            = [this](platform::FolderLock const&, fs::path const& program, std::span<char const* const> arguments,
                  fs::path const& folder) -> base::Result<int, std::string> {
            m_started_program = program;
            m_started_arguments.assign(arguments.begin(), arguments.end());
            m_started_folder = folder;
            if (m_start_error)
                return base::Unexpected(*m_start_error);
            return 4242;
        };
        // Counts the times the process would have ended, instead of ending it.
        restart.end_process = [this] { ++m_ended; };
        // The installation is located afresh on each call, so a manager made after a swap sees the
        // new version.
        return std::make_unique<InstalledUpdateManager>(locate_installation(m_game).value(),
            source ? std::move(*source) : m_feed.folder_source(), std::move(restart));
    }

    ReleaseAsset package_asset(std::string const& file_name, std::string const& version)
    {
        // Publishes the fixture's package bytes under a file name and version. The returned asset
        // carries the feed's digest and type, which tests may change before writing the feed.
        return m_feed.add_package(file_name, version, test::read_text_file(m_root.path() / "package"));
    }

    test::TempDir m_root;
    fs::path m_game { m_root.path() / "quellix" };
    test::ReleaseFeedFolder m_feed;
    fs::path m_started_program;
    std::vector<std::string> m_started_arguments;
    fs::path m_started_folder;
    // When set, the recorded start fails with this text.
    std::optional<std::string> m_start_error;
    int m_ended { 0 };
};

TEST_F(InstalledManager, ChoosesTheNewestFullPackageNewerThanTheInstalledVersion)
{
    auto delta = package_asset("d.tar.gz", "0.1.9");
    // The newest published version, but not a full package, so it must be skipped.
    delta.type = "Delta";
    struct Case {
        char const* name;
        std::vector<ReleaseAsset> assets;
        std::optional<std::string> chosen;
    };
    Case const cases[] = {
        { "nothing published", {}, std::nullopt },
        { "only older and equal", { package_asset("a.tar.gz", "0.1.4"), package_asset("b.tar.gz", "0.1.5") },
            std::nullopt },
        { "the newest of several, deltas skipped",
            { package_asset("a.tar.gz", "0.1.6-beta"), package_asset("c.tar.gz", "0.1.7"), delta,
                package_asset("b.tar.gz", "0.1.6") },
            "0.1.7" },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        m_feed.write_feed(test.assets);
        // A new manager for each case, so it reads the feed just written.
        auto const found = manager()->check_for_updates();
        ASSERT_TRUE(found.has_value()) << found.error();
        ASSERT_EQ(found->has_value(), test.chosen.has_value());
        if (test.chosen) {
            EXPECT_EQ((*found)->version, *test.chosen);
        }
    }
    // One unparsable version fails the whole check, with the feed's file name before the parser's
    // message.
    auto broken = package_asset("x.tar.gz", "seven");
    m_feed.write_feed({ broken });
    EXPECT_EQ(manager()->check_for_updates().error(),
        "releases.linux.json: \"seven\" is not a semantic version: the minor version number is missing");
}

TEST_F(InstalledManager, StagesADownloadAndInstallsItWithARestartWhenAsked)
{
    m_feed.write_feed({ package_asset("quellix-0.1.6-full.tar.gz", "0.1.6") });
    auto updates = manager();
    auto const release = updates->check_for_updates().value().value();
    // Progress goes through the sender. The receiver is kept alive in scope but never read.
    auto [sender, receiver] = base::make_channel<int16_t>();
    // The package is downloaded and recorded as pending, but not installed.
    auto const downloaded = updates->download_update(release, std::move(sender));
    ASSERT_TRUE(downloaded.has_value()) << downloaded.error();
    auto const staging = m_root.path() / "quellix.staging";
    EXPECT_TRUE(fs::is_regular_file(staging / "quellix-0.1.6-full.tar.gz"));
    // The download is written to a ".part" name first and renamed when complete, so no partial
    // file remains.
    EXPECT_FALSE(fs::exists(staging / "quellix-0.1.6-full.tar.gz.part"));
    EXPECT_TRUE(fs::is_regular_file(staging / "pending.json"));
    // Nothing is installed until asked.
    EXPECT_EQ(test::read_text_file(m_game / "version.txt"), "0.1.5\n");

    // Swaps in the package, then starts the launcher and ends the process.
    ASSERT_TRUE(updates->apply_and_restart(release).has_value());
    EXPECT_EQ(test::read_text_file(m_game / "version.txt"), "0.1.6\n");
    EXPECT_EQ(test::read_text_file(m_game / "quellix-classic"), "client new");
    // The new launcher is started from the game folder, with the arguments the callback gave.
    EXPECT_EQ(m_started_program, m_game / "quellix");
    EXPECT_EQ(m_started_arguments, (std::vector<std::string> { "-u", "pilot name", "--port", "5001" }));
    EXPECT_EQ(m_started_folder, m_game);
    EXPECT_EQ(m_ended, 1);

    // With nothing waiting there is nothing to install, and the process goes on.
    auto const again = manager()->apply_and_restart(release);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), "no downloaded package of v0.1.6 waits");
    // On that error the process is not ended.
    EXPECT_EQ(m_ended, 1);
}

TEST_F(InstalledManager, GoesBackToTheOldFilesWhenTheNewLauncherCannotStart)
{
    m_feed.write_feed({ package_asset("quellix-0.1.6-full.tar.gz", "0.1.6") });
    auto updates = manager();
    auto const release = updates->check_for_updates().value().value();
    auto [sender, receiver] = base::make_channel<int16_t>();
    ASSERT_TRUE(updates->download_update(release, std::move(sender)).has_value());
    // The next start fails with this text.
    m_start_error = "Exec format error";
    auto const applied = updates->apply_and_restart(release);
    ASSERT_FALSE(applied.has_value());
    // The start error is wrapped, the old files are restored, and the process goes on.
    EXPECT_EQ(applied.error(), "the launcher could not start: Exec format error");
    EXPECT_EQ(m_ended, 0);
    EXPECT_EQ(test::read_text_file(m_game / "version.txt"), "0.1.5\n");
    EXPECT_EQ(test::read_text_file(m_game / "quellix-classic"), "client old");
    // The failure record keeps the same text that apply_and_restart returned.
    EXPECT_EQ(failed_update(locate_installation(m_game).value())->error, applied.error());
}

TEST_F(InstalledManager, DoesNotFetchAgainAPackageThatCouldNotBeInstalled)
{
    // A published package that verifies but is no package: it is downloaded once and fails to install.
    auto broken = m_feed.add_package("quellix-0.1.6-full.tar.gz", "0.1.6", "not a package");
    m_feed.write_feed({ broken });
    // Each call makes a new manager, checks the feed, and downloads the chosen release.
    auto const download = [&] {
        auto updates = manager();
        auto const release = updates->check_for_updates().value().value();
        auto [sender, receiver] = base::make_channel<int16_t>();
        return updates->download_update(release, std::move(sender));
    };
    ASSERT_TRUE(download().has_value());
    auto const installation = locate_installation(m_game).value();
    auto const applied = apply_pending_update(installation);
    ASSERT_FALSE(applied.has_value());
    // The failure is recorded with the digest of the published bytes.
    EXPECT_EQ(failed_update(installation)->sha256, broken.sha256);

    auto const again = download();
    // The same digest is refused before downloading, and the error quotes the earlier failure.
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(),
        "quellix-0.1.6-full.tar.gz: this package could not be installed before (" + applied.error()
            + "); it is not fetched again");
    // A refused package leaves no pending record behind.
    EXPECT_FALSE(fs::exists(installation.staging_folder() / "pending.json"));

    // The same version published again as another package is fetched and installs.
    m_feed.write_feed({ package_asset("quellix-0.1.6-full.tar.gz", "0.1.6") });
    ASSERT_TRUE(download().has_value());
    auto const installed = apply_pending_update(installation);
    ASSERT_TRUE(installed.has_value()) << installed.error();
    EXPECT_EQ(*installed, parse_semver("0.1.6").value());
}

TEST_F(InstalledManager, KeepsNothingOfAFailedDownloadWaiting)
{
    auto asset = package_asset("quellix-0.1.6-full.tar.gz", "0.1.6");
    // A digest that the bytes served cannot match, so the download fails its check.
    asset.sha256 = std::string(64, 'f');
    m_feed.write_feed({ asset });
    auto updates = manager();
    auto const release = updates->check_for_updates().value().value();
    // A package that waited from before no longer counts once a new download starts.
    fs::create_directories(m_root.path() / "quellix.staging");
    test::write_text_file(
        m_root.path() / "quellix.staging" / "pending.json", "{\"version\": \"0.1.6\", \"file\": \"old\"}");
    auto [sender, receiver] = base::make_channel<int16_t>();
    auto const downloaded = updates->download_update(release, std::move(sender));
    ASSERT_FALSE(downloaded.has_value());
    EXPECT_TRUE(downloaded.error().starts_with("SHA256 checksum mismatch for file ")) << downloaded.error();
    // The failed download leaves the staging folder empty, without the old record or the partial
    // file.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_root.path() / "quellix.staging"), {}), 0);
    // Nothing waits to install afterwards.
    EXPECT_EQ(apply_pending_update(locate_installation(m_game).value()).value(), std::nullopt);
}

}
}

namespace quellix::update {
namespace {

TEST_F(InstalledManager, KeepsTheStagingFolderAndEverythingInItItsOwnersOnlyWhateverTheUmask)
{
    // With umask 0, every file or folder created without an explicit mode would be open to all.
    test::UmaskGuard permissive(0);
    auto const staging = m_root.path() / "quellix.staging";
    auto const bits = [&](fs::path const& path) { return test::permission_bits(path.c_str()); };
    m_feed.write_feed({ package_asset("quellix-0.1.6-full.tar.gz", "0.1.6") });
    auto updates = manager();
    auto const release = updates->check_for_updates().value().value();
    auto [sender, receiver] = base::make_channel<int16_t>();
    ASSERT_TRUE(updates->download_update(release, std::move(sender)).has_value());
    EXPECT_EQ(bits(staging), 0700);
    EXPECT_EQ(bits(staging / "pending.json"), 0600);
    EXPECT_EQ(bits(staging / "quellix-0.1.6-full.tar.gz"), 0600);
    // Exactly two entries: the package and pending.json.
    EXPECT_EQ(std::distance(fs::directory_iterator(staging), {}), 2);

    // Installed: the record of the update is private too, and the new game folder is no more open than the old.
    auto const installation = locate_installation(m_game).value();
    ASSERT_TRUE(apply_pending_update(installation).has_value());
    EXPECT_EQ(bits(staging / "installed.json"), 0600);
    // The new game folder is 0755, the same as the fixture's folder, even though unpacking ran
    // under umask 0.
    EXPECT_EQ(bits(m_game), 0755);
    auto const installed = locate_installation(m_game).value();
    ASSERT_TRUE(roll_back_update(installed, "its client could not start").has_value());
    EXPECT_EQ(bits(staging / "failed.json"), 0600);
    // After the roll-back, the staging folder is still owner-only.
    EXPECT_EQ(bits(staging), 0700);
}

TEST_F(InstalledManager, TwoChecksDownloadingTheSamePackageAtOnceEachWriteTheirOwnFile)
{
    auto const asset = package_asset("quellix-0.1.6-full.tar.gz", "0.1.6");
    auto const package = test::read_text_file(m_feed.folder() / asset.file_name);
    // The server answers only once both downloads have asked, so that both write while the other does.
    std::mutex mutex;
    std::condition_variable both_asked;
    int asked = 0;
    test::HttpTestServer server;
    server.on("/game/" + asset.file_name, [&](auto const&) {
        std::unique_lock lock(mutex);
        ++asked;
        both_asked.notify_all();
        // Waits until both requests have arrived, or 20 seconds at most, so a single request
        // cannot block the test forever. The reply is sent either way.
        both_asked.wait_for(lock, std::chrono::seconds(20), [&] { return asked >= 2; });
        return test::CannedReply { 200, package, "application/octet-stream" };
    });
    // The feed folder's source, but with packages fetched over HTTPS from the test server, using
    // the server's CA file.
    auto source = m_feed.folder_source();
    source.base = server.url("/game");
    source.http.ca_file = server.ca_file();

    // Each thread writes only its own slot, so the threads need no locking around the results.
    base::Result<void, std::string> results[2] = { {}, {} };
    std::thread downloads[2];
    for (int i = 0; i < 2; ++i) {
        // The index is captured by value, so each thread keeps its own index while the loop moves
        // on.
        downloads[i] = std::thread([&, i] {
            auto [sender, receiver] = base::make_channel<int16_t>();
            // The release is built by hand instead of by a check, so both downloads fetch the same
            // asset at once.
            results[i] = manager(source)->download_update(NewRelease { "0.1.6", asset }, std::move(sender));
        });
    }
    for (auto& download : downloads)
        download.join();
    for (auto const& result : results) {
        EXPECT_TRUE(result.has_value()) << result.error();
    }
    auto const staging = m_root.path() / "quellix.staging";
    EXPECT_EQ(test::read_text_file(staging / asset.file_name), package);
    // Nothing half-written is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(staging), {}), 2);
    // The file left by the two downloads installs.
    auto const installed = apply_pending_update(locate_installation(m_game).value());
    ASSERT_TRUE(installed.has_value()) << installed.error();
    EXPECT_EQ(*installed, parse_semver("0.1.6").value());
}

}
}
