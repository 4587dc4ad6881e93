// The settings database: where it lives, its schema, and the start-up step's failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "store/settings_db.h"
#include "store/settings_history.h"
#include "tests/support/files.h"
#include "tests/unit/settings_raw_sql.h"

namespace oxu {
namespace {

using test::TempFolder;
using testing::raw_sql;
using testing::Rows;

// ASSERT_TRUE returns from the function it stands in, so this helper must return void, and after a
// failed write the calling test is marked failed but still runs on.
void write_file(const std::filesystem::path& path, std::string_view bytes) {
    Result<File> file = open_file(path, OpenMode::write_truncate);
    ASSERT_TRUE(file) << file.error().message;
    ASSERT_TRUE(file->write_all(bytes));
}

TEST(SettingsDb, SchemaTextKeepsItsLayout) {
    // Six lines joined by single line feeds: the leading spaces are part of the stored text.
    std::vector<std::string> lines;
    std::string_view rest = kSettingsSchema;
    // Each pass takes the text up to the next line feed and drops it with that feed. What follows
    // the last feed is added after the loop, so a schema ending in a line feed would give a
    // seventh, empty entry and fail.
    for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos;) {
        lines.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end + 1);
    }
    lines.emplace_back(rest);
    const std::vector<std::string> expected = {
        "create table if not exists 'settings' (",
        "        'id' integer primary key,",
        "        'ip' text not null,",
        "        'settings' text not null,",
        "        'ts' timestamp default (datetime('now', 'localtime'))",
        "    );",
    };
    EXPECT_EQ(lines, expected);
    // The flags are compared as one number, so a flag added or dropped fails here.
    EXPECT_EQ(kSettingsDbOpenFlags, 0x8046);
}

TEST(SettingsDb, FreshProfileGetsFolderFileAndTable) {
    TempFolder profile;
    const Result<std::filesystem::path> path = settings_db_path_in(profile.path());
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_EQ(*path, profile / "oxu" / "oxu_pyrel.db");
    EXPECT_TRUE(std::filesystem::is_directory(profile / "oxu"));
    // The path step makes the folder "oxu" but leaves the file to the prepare step, so the two
    // must run in this order.
    EXPECT_FALSE(std::filesystem::exists(*path));  // the path alone creates no file

    prepare_settings_db_at(*path);
    ASSERT_TRUE(std::filesystem::is_regular_file(*path));
    // The name notnull is also an SQLite keyword, hence its quotes. A column without a default
    // gives null there, which ifnull turns into empty text, and cid keeps the order of
    // declaration.
    const Rows columns =
        raw_sql(*path,
                "select name, lower(type), \"notnull\", ifnull(dflt_value, ''), pk "
                "from pragma_table_info('settings') order by cid");
    // The id shows "0" for notnull although it is the primary key, because SQLite reports a
    // written NOT NULL there. Its last "1" is its place in the key.
    const Rows expected = {
        {"id", "integer", "0", "", "1"},
        {"ip", "text", "1", "", "0"},
        {"settings", "text", "1", "", "0"},
        {"ts", "timestamp", "0", "datetime('now', 'localtime')", "0"},
    };
    EXPECT_EQ(columns, expected);
}

TEST(SettingsDb, SecondPrepareKeepsTheRows) {
    TempFolder profile;
    const std::filesystem::path path = profile / "oxu_pyrel.db";
    prepare_settings_db_at(path);
    // The row goes in between two prepares, so a second prepare that dropped or remade the table
    // would lose it.
    ASSERT_TRUE(insert_settings_row_at(path, "127.0.0.1", Settings{"kept"}));
    prepare_settings_db_at(path);
    EXPECT_EQ(raw_sql(path, "select ip, settings from settings"),
              (Rows{{"127.0.0.1", R"({"location":"kept"})"}}));
}

TEST(SettingsDb, FileThatIsNoDatabaseIsFatal) {
    TempFolder profile;
    const std::filesystem::path path = profile / "oxu_pyrel.db";
    // The file must hold something: SQLite takes an empty file for a new database, and it finds a
    // wrong header when it first reads the file, not when it opens it.
    write_file(path, std::string(4096, 'x'));
    ::testing::internal::CaptureStderr();
    // The fatal path ends in an exception, which lets the test catch it and go on to look at the
    // text and the file.
    EXPECT_THROW(prepare_settings_db_at(path), ThreadEnd);
    oxu::flush_console(std::chrono::seconds(10));  // written by the console's own thread
    const std::string fatal_text = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(fatal_text.find("SQLITE_NOTADB"), std::string::npos) << fatal_text;
    EXPECT_NE(fatal_text.find("file is not a database"), std::string::npos) << fatal_text;
    // The file is left as it was.
    Result<File> file = open_file(path, OpenMode::read);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->read_all(), std::string(4096, 'x'));
}

TEST(SettingsDb, DatabaseThatCannotBeOpenedPrintsItsDescription) {
    TempFolder profile;
    // A folder stands where the file should be.
    std::filesystem::create_directory(profile / "oxu_pyrel.db");
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(prepare_settings_db_at(profile / "oxu_pyrel.db"), ThreadEnd);
    // The flush comes before the captures are taken, or text still waiting in the console could be
    // missed.
    oxu::flush_console(std::chrono::seconds(10));  // written by the console's own thread
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string fatal_text = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("SQLITE_CANTOPEN"), std::string::npos) << out;
    EXPECT_NE(out.find("unable to open database file"), std::string::npos) << out;
    // The description spans several lines, so at least three line feeds are expected on standard
    // output, while the fatal text goes to standard error.
    EXPECT_GE(std::count(out.begin(), out.end(), '\n'), 3) << out;
    EXPECT_NE(fatal_text.find("failure;"), std::string::npos) << fatal_text;

    // Opening without the prepare step hands the same failure back as a value, with SQLite's plain
    // text and no exception.
    const Result<Connection> opened = open_settings_db(profile / "oxu_pyrel.db");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, "unable to open database file");
}

TEST(SettingsDb, FolderThatCannotBeMadeIsAnError) {
    TempFolder profile;
    // A file already has the name "oxu", so the folder cannot be made. The system's error number
    // differs between platforms, so just the fixed part of the message is matched.
    write_file(profile / "oxu", "a file where the folder should be");
    const Result<std::filesystem::path> path = settings_db_path_in(profile.path());
    ASSERT_FALSE(path);
    EXPECT_NE(path.error().message.find(" (os error "), std::string::npos) << path.error().message;
}

#ifdef _WIN32
// Windows only (the tests run in a throw-away Wine prefix): the profile-based wrappers, which
// on Linux would touch the developer's own home folder.
TEST(SettingsDb, StartUpStepUsesTheProfileFolder) {
    const Result<std::filesystem::path> profile = profile_folder();
    ASSERT_TRUE(profile) << profile.error().message;
    const Result<std::filesystem::path> path = settings_db_path();
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_EQ(*path, *profile / "oxu" / "oxu_pyrel.db");
    prepare_settings_db();
    EXPECT_EQ(raw_sql(*path, "select count(*) from sqlite_master where name = 'settings'"),
              (Rows{{"1"}}));
    // The read must succeed on whatever the profile's table holds, an empty table included, so no
    // values are compared.
    EXPECT_TRUE(read_latest_settings());
}
#endif

TEST(SettingsDb, OpenRefusesPathsSqliteCannotBeGiven) {
    TempFolder profile;
    std::filesystem::path with_nul = profile.path();
    // The length 7 keeps the NUL and what follows it; without it the string would end at "/a". The
    // += adds no separator, so the text brings its own slash.
    with_nul += std::filesystem::path(std::string("/a\0b.db", 7));
    const Result<Connection> opened = open_settings_db(with_nul);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, "path contains NUL byte(s)");
    // SQLite takes a file name that ends at the first NUL, so an unchecked path would have opened,
    // and perhaps created, the file "a".
    EXPECT_FALSE(std::filesystem::exists(profile / "a"));
}

}  // namespace
}  // namespace oxu
