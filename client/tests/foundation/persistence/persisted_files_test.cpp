/*
 * Checks the config and session files on disk: where they live, how loads treat missing, damaged,
 * oversized and legacy files, and that saves replace files with owner-only permissions. Each test
 * gets its own temporary root named through APPDATA, so the data folder is that root plus
 * DATA_FOLDER_NAME, and every path helper follows from it. Loads go through
 * load_config_keeping_damaged, whose result carries the config or none, a damaged flag, a
 * too_large flag and the name of any kept copy. Log output is captured to tell quiet failures from
 * logged ones.
 */
#include "persistence/persisted_files.h"

#include "persistence/data_dir.h"
#include "platform/file_io.h"
#include "support/env_guard.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/umask_guard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quellix::persistence {
namespace {

/// A data folder of the test's own, named through APPDATA.
class PersistedFiles : public testing::Test {
protected:
    // The data folder resolves from APPDATA to a folder inside this test's temporary root.
    PersistedFiles() { m_env.set("APPDATA", m_root.path().string()); }

    std::filesystem::path folder() const { return m_root.path() / DATA_FOLDER_NAME; }
    std::filesystem::path main_path() const { return folder() / CONFIG_FILE_NAME; }
    // The legacy config name, which is read and moved only while the main file is absent.
    std::filesystem::path legacy_path() const { return folder() / "mirethal_config.json"; }
    std::filesystem::path session_path() const { return folder() / SESSION_FILE_NAME; }

    void write(std::filesystem::path const& path, std::string const& text)
    {
        // Parent folders are created first, since the data folder does not exist until something
        // is written into it.
        std::filesystem::create_directories(path.parent_path());
        test::write_text_file(path, text);
    }

    test::TempDir m_root;
    test::EnvGuard m_env;
};

TEST_F(PersistedFiles, SavedConfigLoadsBackUnchanged)
{
    test::LogCapture log;
    auto config = config_with_default_bindings();
    config.schema = CURRENT_SCHEMA;
    config.settings.chat_lines = 12;
    // A 96-byte banner and a saved set exercise the larger members in the round trip.
    config.identity.banner = std::vector<uint8_t>(96, 7);
    config.keybind_sets.push_back({ "Default", config.keybinds });
    save_config(config);

    EXPECT_EQ(config_path(), main_path());
    auto const text = test::read_text_file(main_path());
    EXPECT_EQ(text, config_text(config));
    EXPECT_EQ(text.front(), '{');
    EXPECT_EQ(text.back(), '}');

    auto const loaded = load_config_keeping_damaged().config;
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(config_text(*loaded), text);
    EXPECT_TRUE(log.lines().empty());
    // Nothing is left beside the file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), {}), 1);
}

TEST_F(PersistedFiles, TheLegacyFileIsMovedOnce)
{
    write(legacy_path(), "{\"settings\": {\"chat_lines\": 3}, \"schema\": 7}");
    // With only the legacy file present, the load reads it and moves it to the main path.
    auto const first = load_config_keeping_damaged().config;
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->settings.chat_lines, 3);
    EXPECT_FALSE(std::filesystem::exists(legacy_path()));
    EXPECT_TRUE(std::filesystem::exists(main_path()));

    // Both present: the legacy file is neither read nor moved.
    write(legacy_path(), "{\"settings\": {\"chat_lines\": 4}, \"schema\": 7}");
    auto const second = load_config_keeping_damaged().config;
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->settings.chat_lines, 3);
    EXPECT_TRUE(std::filesystem::exists(legacy_path()));
    EXPECT_EQ(test::read_text_file(legacy_path()), "{\"settings\": {\"chat_lines\": 4}, \"schema\": 7}");
}

TEST_F(PersistedFiles, AnUnparseableConfigIsIgnoredAndLeftAsItIs)
{
    test::LogCapture log;
    std::string const faulty = "{\n  \"settings\": {\n    \"chat_lines\": 8.0\n  }\n}";
    write(main_path(), faulty);
    EXPECT_EQ(load_config_keeping_damaged().config, std::nullopt);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].ends_with(" WARN  quellix::persistence] Ignoring unparseable persisted config: invalid "
                                         "type: floating point `8.0`, expected u8 at line 3 column 21\n"))
        << log.lines()[0];
    // The load leaves the unparseable file byte for byte as it was.
    EXPECT_EQ(test::read_text_file(main_path()), faulty);
}

TEST_F(PersistedFiles, ADamagedConfigIsKeptBesideItUnderANameNoOtherFileHas)
{
    std::string const unparseable = "{\"settings\": {\"chat_lines\": 8.0}}";
    std::string const not_text = "{\"identity\": {\"chats\": [\"\xff\"]}}";
    // One byte past the limit makes the file too large to read.
    std::string const too_large(MAX_PERSISTED_FILE_BYTES + 1, ' ');
    auto const kept = [&](char const* suffix) {
        auto path = main_path();
        path += suffix;
        return path;
    };
    struct Case {
        char const* name;
        std::string const& text;
        std::filesystem::path kept_as;
        std::ptrdiff_t files_after;
        bool too_large;
    };
    // Cases run in order against the same folder. Differing damaged bytes take .damaged, then
    // .damaged.2, then .damaged.3, while bytes equal to an existing copy reuse that copy without a
    // new file. files_after counts the main file plus the copies.
    Case const cases[] = {
        { "a config that does not parse", unparseable, kept(".damaged"), 2, false },
        { "the same bytes at the next start keep the copy they have", unparseable, kept(".damaged"), 2, false },
        { "other damaged bytes take the next name", not_text, kept(".damaged.2"), 3, false },
        { "a file too large to read", too_large, kept(".damaged.3"), 4, true },
        { "the first bytes again", unparseable, kept(".damaged"), 4, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        write(main_path(), c.text);
        auto const load = load_config_keeping_damaged();
        EXPECT_FALSE(load.config.has_value());
        EXPECT_TRUE(load.damaged);
        EXPECT_EQ(load.too_large, c.too_large);
        EXPECT_EQ(load.kept_as, c.kept_as);
        EXPECT_EQ(test::read_text_file(c.kept_as), c.text);
        EXPECT_EQ(test::read_text_file(main_path()), c.text) << "the file itself stays until a save replaces it";
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), {}), c.files_after);
    }
    // Every copy still holds what it was made from.
    EXPECT_EQ(test::read_text_file(kept(".damaged")), unparseable);
    EXPECT_EQ(test::read_text_file(kept(".damaged.2")), not_text);

    // A readable config, or none at all, is not damaged.
    save_config(config_with_default_bindings());
    auto const healthy = load_config_keeping_damaged();
    EXPECT_TRUE(healthy.config.has_value());
    EXPECT_FALSE(healthy.damaged);
    EXPECT_FALSE(healthy.kept_as.has_value());
    std::filesystem::remove(main_path());
    auto const missing = load_config_keeping_damaged();
    EXPECT_FALSE(missing.damaged);
    // After the save and the removal, the folder holds only the three damaged copies.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), {}), 3);
}

TEST_F(PersistedFiles, ADamagedConfigIsNeverCopiedOverAnotherFile)
{
    std::vector<std::filesystem::path> taken;
    // Fills every copy name, .damaged and then .damaged.N from 2 up to MAX_DAMAGED_CONFIG_COPIES,
    // with text unlike the damaged file, so no copy can be reused.
    for (unsigned number = 1; number <= MAX_DAMAGED_CONFIG_COPIES; ++number) {
        auto path = main_path();
        path += number == 1 ? std::string(".damaged") : ".damaged." + std::to_string(number);
        write(path, "earlier " + std::to_string(number));
        taken.push_back(path);
    }
    write(main_path(), "{");
    test::LogCapture log;
    auto const load = load_config_keeping_damaged();
    EXPECT_TRUE(load.damaged);
    // With no name free, the load still reports damage, keeps no copy and logs once, overwriting
    // none of the existing files.
    EXPECT_FALSE(load.kept_as.has_value());
    EXPECT_EQ(log.count("quellix::persistence",
                  "Failed to keep a copy of the damaged config " + main_path().string()
                      + ": its 20 copy names are "
                        "all taken"),
        1u);
    for (std::size_t i = 0; i < taken.size(); ++i)
        EXPECT_EQ(test::read_text_file(taken[i]), "earlier " + std::to_string(i + 1));
    EXPECT_EQ(test::read_text_file(main_path()), "{");
}

TEST_F(PersistedFiles, ADamagedConfigsCopyIsTheOwnersAlone)
{
    // A usual umask of 022 would give new files 0644, so a 0600 result shows the mode is set
    // explicitly and not inherited from the 0644 source.
    test::UmaskGuard usual(022);
    struct Case {
        char const* name;
        std::string text;
    };
    Case const cases[] = {
        { "a config that does not parse", "{\"settings\": 3}" },
        // Valid, only too large to be read: the copy keeps every byte of it.
        { "a config too large to read",
            "{\"identity\": {\"macros\": [\"" + std::string(MAX_PERSISTED_FILE_BYTES, 'm') + "\"]}}" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Written open to everybody, by an earlier version or by hand.
        write(main_path(), c.text);
        ::chmod(main_path().c_str(), 0644);
        auto const load = load_config_keeping_damaged();
        ASSERT_TRUE(load.kept_as.has_value());
        EXPECT_EQ(test::permission_bits(load.kept_as->c_str()), 0600);
        EXPECT_EQ(test::read_text_file(*load.kept_as), c.text);
        std::filesystem::remove(*load.kept_as);
    }
}

// A missing file, bytes the reader rejects as text, a session over the size limit and a folder in
// the file's place all give none without logging. An unparseable config, by contrast, logs a
// warning.
TEST_F(PersistedFiles, UnreadableFilesGiveNoneWithoutALogLine)
{
    test::LogCapture log;
    EXPECT_EQ(load_config_keeping_damaged().config, std::nullopt);
    EXPECT_EQ(load_saved_session(), std::nullopt);
    write(main_path(), "{\"identity\": {\"chats\": [\"\xff\"]}}");
    EXPECT_EQ(load_config_keeping_damaged().config, std::nullopt);
    write(session_path(), std::string(MAX_PERSISTED_FILE_BYTES + 1, ' '));
    EXPECT_EQ(load_saved_session(), std::nullopt);
    std::filesystem::remove(main_path());
    std::filesystem::create_directory(main_path());
    EXPECT_EQ(load_config_keeping_damaged().config, std::nullopt);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(PersistedFiles, WithoutADataFolderNothingIsReadOrWritten)
{
    // With APPDATA, XDG_DATA_HOME and HOME all unset, no data folder can be resolved, so loads
    // give none and saves do nothing, all silently.
    m_env.unset("APPDATA");
    m_env.unset("XDG_DATA_HOME");
    m_env.unset("HOME");
    test::LogCapture log;
    EXPECT_EQ(config_path(), std::nullopt);
    EXPECT_EQ(load_config_keeping_damaged().config, std::nullopt);
    EXPECT_EQ(load_saved_session(), std::nullopt);
    save_config(config_with_default_bindings());
    save_session({ "e", "n", "t" });
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(std::filesystem::exists(folder()));
}

TEST_F(PersistedFiles, AFailedWriteIsLogged)
{
    // A folder at the config's path makes the write fail, and the save logs one error while
    // leaving the folder as it was.
    std::filesystem::create_directories(main_path());
    test::LogCapture log;
    save_config(config_with_default_bindings());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find(" ERROR quellix::persistence] Failed to write " + main_path().string() + ": "),
        std::string::npos)
        << log.lines()[0];
    EXPECT_TRUE(std::filesystem::is_directory(main_path()));
    // The failed attempt leaves nothing beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), {}), 1);
}

TEST_F(PersistedFiles, TheConfigFileIsTheOwnersAlone)
{
    test::UmaskGuard usual(022);
    // Also a config an earlier version wrote open to everybody.
    write(main_path(), "{}");
    ::chmod(main_path().c_str(), 0644);
    // save_config reports success, which the test requires before it checks the mode.
    ASSERT_TRUE(save_config(config_with_default_bindings()));
    EXPECT_EQ(test::permission_bits(main_path().c_str()), 0600);
}

TEST_F(PersistedFiles, TheSessionFileIsTheOwnersAlone)
{
    // The existing 0644 session must end at 0600 after the save.
    write(session_path(), "{}");
    ::chmod(session_path().c_str(), 0644);
    save_session({ "p@example.com", "Pilot", "secret" });
    struct stat status { };
    ASSERT_EQ(::stat(session_path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    auto const loaded = load_saved_session();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, (SavedSession { "p@example.com", "Pilot", "secret" }));

    // A sign-out keeps the e-mail.
    save_session({ "p@example.com", "", "" });
    EXPECT_EQ(test::read_text_file(session_path()),
        "{\n  \"email\": \"p@example.com\",\n  \"name\": \"\",\n  \"token\": \"\"\n}");
}

TEST_F(PersistedFiles, AnUnparseableSessionIsIgnored)
{
    write(session_path(), "{\"name\": \"Pilot\"");
    test::LogCapture log;
    EXPECT_EQ(load_saved_session(), std::nullopt);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("Ignoring unparseable saved session: syntax error"), std::string::npos)
        << log.lines()[0];

    write(session_path(), "{\"name\": \"Pilot\"}");
    EXPECT_EQ(load_saved_session(), (SavedSession { "", "Pilot", "" }));
}

// _exit ends the child at once, without destructors or exit handlers, so whatever the write left
// on disk stays as it was.
void crash() { ::_exit(3); }

TEST_F(PersistedFiles, ACrashBetweenWriteAndRenameKeepsThePreviousConfig)
{
    auto before = config_with_default_bindings();
    before.schema = CURRENT_SCHEMA;
    save_config(before);
    auto const previous = test::read_text_file(main_path());

    auto after = before;
    after.settings.chat_lines = 20;
    // The write save_config makes (the config's text through replace_file), with a crash handed in.
    EXPECT_EXIT({ (void)platform::replace_file(main_path(), config_text(after), platform::PRIVATE_FILE_MODE, crash); },
        testing::ExitedWithCode(3), "");

    EXPECT_EQ(test::read_text_file(main_path()), previous);
    // The crash came after the new text was complete in the file beside, and before it took the config's place.
    std::vector<std::filesystem::path> left;
    for (auto const& entry : std::filesystem::directory_iterator(folder())) {
        if (entry.path() != main_path())
            left.push_back(entry.path());
    }
    ASSERT_EQ(left.size(), 1u);
    // The leftover is named after the config file plus a .tmp- tail, and it holds the complete new
    // text.
    EXPECT_TRUE(left[0].filename().string().starts_with("quellix_config.json.tmp-"));
    EXPECT_EQ(test::read_text_file(left[0]), config_text(after));
    auto const loaded = load_config_keeping_damaged().config;
    ASSERT_TRUE(loaded.has_value());
    // The load sees the previous config's chat_lines, not the 20 of the unfinished replacement.
    EXPECT_EQ(loaded->settings.chat_lines, 8);

    // The next save goes through, whatever the crash left beside the file.
    save_config(after);
    EXPECT_EQ(load_config_keeping_damaged().config->settings.chat_lines, 20);
}

}
}
