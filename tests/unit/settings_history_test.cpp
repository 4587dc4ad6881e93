// The settings history: newest row wins, empty table defaults, stored text that does not read,
// a vanished table, many writers at once, and an insert that stays after a power loss.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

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

// GoogleTest builds a new fixture for each test, so each starts with its own folder and a
// prepared, empty table, and no test sees another's rows.
class SettingsHistory : public ::testing::Test {
  protected:
    void SetUp() override { prepare_settings_db_at(db_); }

    // Success and failure become one string, such as "::1 | second.txt" or "no such table:
    // settings", so a single comparison covers both.
    std::string read_outcome() {
        const Result<LatestSettings> latest = read_latest_settings_at(db_);
        return latest ? latest->ip + " | " + latest->settings.location : latest.error().message;
    }

    // The folder must be declared before the path: members are built in order of declaration, and
    // the path is made from the folder.
    TempFolder folder_;
    std::filesystem::path db_ = folder_ / "oxu_pyrel.db";
};

TEST_F(SettingsHistory, EmptyTableGivesTheDefaults) {
    const Result<LatestSettings> latest = read_latest_settings_at(db_);
    ASSERT_TRUE(latest) << latest.error().message;
    EXPECT_EQ(latest->ip, "N/A");
    EXPECT_EQ(latest->settings.location, "d:\\test.txt");
    // The defaults are made up by the reader and not written to the table.
    EXPECT_EQ(raw_sql(db_, "select count(*) from settings"), (Rows{{"0"}}));
}

TEST_F(SettingsHistory, NewestRowWinsAndOlderRowsStay) {
    ASSERT_TRUE(insert_settings_row_at(db_, "10.0.0.1", Settings{"first.txt"}));
    // Both rows may be stamped within the same second, so the time stamp alone could not tell
    // which is newer.
    ASSERT_TRUE(insert_settings_row_at(db_, "::1", Settings{"second.txt"}));
    EXPECT_EQ(read_outcome(), "::1 | second.txt");
    EXPECT_EQ(raw_sql(db_, "select id, ip, settings from settings order by id"),
              (Rows{{"1", "10.0.0.1", R"({"location":"first.txt"})"},
                    {"2", "::1", R"({"location":"second.txt"})"}}));
    // SQLite fills in the local time of the insertion: "YYYY-MM-DD HH:MM:SS".
    const Rows stamps = raw_sql(db_, "select ts from settings");
    ASSERT_EQ(stamps.size(), 2u);
    for (const auto& row : stamps) {
        std::string shape = row[0];
        // Each digit becomes "d" and the separators stay, so 09:30:15 turns into dd:dd:dd and the
        // check does not depend on the clock.
        for (char& c : shape)
            c = c >= '0' && c <= '9' ? 'd' : c;
        EXPECT_EQ(shape, "dddd-dd-dd dd:dd:dd") << row[0];
    }
}

TEST_F(SettingsHistory, AwkwardLocationsAreStoredEscapedAndReadBack) {
    // Quotes, backslashes and line feeds need JSON escapes, and the text with a quote and "--"
    // would break a statement built by pasting. The last entry gives its length, 10, so that the
    // NUL and the text after it are kept.
    const std::vector<std::string> locations = {
        "C:\\dir\\\"quoted\".txt",  "line\nfeed", "",
        "\xC3\xA9\xF0\x9F\x98\x80", "it's; --",   std::string("nul\0inside", 10)};
    for (const std::string& location : locations) {
        ASSERT_TRUE(insert_settings_row_at(db_, "", Settings{location}));
        const Result<LatestSettings> latest = read_latest_settings_at(db_);
        ASSERT_TRUE(latest) << latest.error().message;
        EXPECT_EQ(latest->settings.location, location);
        // An empty address satisfies NOT NULL and comes back empty; the "N/A" default stands for a
        // table without rows, not for an empty value.
        EXPECT_EQ(latest->ip, "");
    }
    EXPECT_EQ(raw_sql(db_, "select settings from settings where id = 1"),
              (Rows{{R"({"location":"C:\\dir\\\"quoted\".txt"})"}}));
    // The expected value is a raw string, so the stored text holds a backslash and an "n", not a
    // real line feed.
    EXPECT_EQ(raw_sql(db_, "select settings from settings where id = 2"),
              (Rows{{R"({"location":"line\nfeed"})"}}));
    // Bound as text, not as blobs.
    EXPECT_EQ(raw_sql(db_, "select distinct typeof(ip), typeof(settings) from settings"),
              (Rows{{"text", "text"}}));
}

TEST_F(SettingsHistory, StoredTextThatDoesNotReadIsAnErrorUntilANewRow) {
    // Raw SQL goes around the insert function, which would write well-formed JSON.
    raw_sql(db_, R"(insert into settings (ip, settings) values ('x', '{"location":5}'))");
    // Columns count from 1: the brace is 1, the quoted key takes 2 to 11, the colon is 12 and the
    // 5 is at 13.
    EXPECT_EQ(read_outcome(), "invalid type: integer `5`, expected a string at line 1 column 13");
    raw_sql(db_, "insert into settings (ip, settings) values ('x', 'not json')");
    // The "n" could begin null, so the reading fails at the "o" in column 2.
    EXPECT_EQ(read_outcome(), "invalid literal at line 1 column 2");
    // An unreadable newest row is reported and not skipped in favour of an older one, so a new row
    // is what makes reading work again.
    ASSERT_TRUE(insert_settings_row_at(db_, "1.2.3.4", Settings{"fixed"}));
    EXPECT_EQ(read_outcome(), "1.2.3.4 | fixed");
}

TEST_F(SettingsHistory, ValuesThatAreNotTextAreErrors) {
    // SQLite does not convert a blob put into a text column, and a blob is not null, so this row
    // passes the table's rules and has to be caught on reading.
    raw_sql(db_, R"(insert into settings (ip, settings) values (x'3132', '{"location":"a"}'))");
    EXPECT_EQ(read_outcome(), "column `ip` holds a blob, expected text");
    raw_sql(db_, "insert into settings (ip, settings) values ('a', x'7b7d')");
    EXPECT_EQ(read_outcome(), "column `settings` holds a blob, expected text");

    // A table made by another tool, without the NOT NULL rules.
    TempFolder other;
    const std::filesystem::path foreign = other / "foreign.db";
    // One call runs both statements. Without NOT NULL on ip the table accepts the NULL, which the
    // prepared table would have refused.
    raw_sql(foreign,
            "create table settings (id integer primary key, ip text, settings text);"
            R"(insert into settings (ip, settings) values (NULL, '{"location":"a"}');)");
    const Result<LatestSettings> latest = read_latest_settings_at(foreign);
    ASSERT_FALSE(latest);
    EXPECT_EQ(latest.error().message, "column `ip` holds null, expected text");
}

TEST_F(SettingsHistory, DroppedTableIsAnErrorAndIsNotRecreated) {
    ASSERT_TRUE(insert_settings_row_at(db_, "a", Settings{"b"}));
    raw_sql(db_, "drop table settings");
    EXPECT_EQ(read_outcome(), "no such table: settings");
    // Reading and inserting both leave a missing table missing; the table is made by the prepare
    // step, which ran in SetUp before the drop.
    const Status inserted = insert_settings_row_at(db_, "a", Settings{"b"});
    ASSERT_FALSE(inserted);
    EXPECT_EQ(inserted.error().message, "no such table: settings");
    EXPECT_EQ(raw_sql(db_, "select count(*) from sqlite_master where name = 'settings'"),
              (Rows{{"0"}}));
}

TEST_F(SettingsHistory, ConcurrentInsertsLoseNoRow) {
    constexpr int kThreads = 20;
    // Every thread has its own slot, made before the threads start, so they write without a lock
    // and the vector never grows under them.
    std::vector<std::string> failures(kThreads);
    {
        // A jthread joins when it is destroyed, so the end of this block waits for all the inserts
        // before the failures and the rows are read.
        std::vector<std::jthread> threads;
        for (int i = 0; i < kThreads; ++i) {
            // The index is captured by value, since the loop changes it while the threads run.
            threads.emplace_back([this, i, &failures] {
                const std::string name = "client " + std::to_string(i);
                // The read that follows is checked for success alone: by then another thread's row
                // may be the newest, so its content cannot be foretold.
                if (Status done = insert_settings_row_at(db_, name, Settings{name}); !done) {
                    failures[i] = done.error().message;
                } else if (Result<LatestSettings> latest = read_latest_settings_at(db_); !latest) {
                    failures[i] = latest.error().message;
                }
            });
        }
    }
    for (int i = 0; i < kThreads; ++i)
        EXPECT_EQ(failures[i], "") << "thread " << i;
    std::set<std::string> stored;
    for (const auto& row : raw_sql(db_, "select ip, settings from settings")) {
        // Both columns were given the same name, so a row that mixed two threads' values would
        // show here.
        EXPECT_EQ(row[1], R"({"location":")" + row[0] + R"("})");
        stored.insert(row[0]);
    }
    EXPECT_EQ(stored.size(), static_cast<std::size_t>(kThreads));
    // Twenty distinct names in a table of exactly twenty rows rule out lost and doubled rows, and
    // a highest id of 20 shows that no id was skipped.
    EXPECT_EQ(raw_sql(db_, "select count(*), max(id) from settings"),
              (Rows{{std::to_string(kThreads), std::to_string(kThreads)}}));
}

// Records the deletions SQLite asks of the default file-system layer, and passes them on.
class DeletionRecorder {
  public:
    // The shim starts as a copy of the default layer, so all but its name and its delete function
    // work as before. Registering it with 1 makes it the default, and connections opened from then
    // on use it if they name no other layer.
    DeletionRecorder() : real_(sqlite3_vfs_find(nullptr)), shim_(*real_) {
        shim_.zName = "oxu-deletion-recorder";
        shim_.xDelete = &DeletionRecorder::remove;
        // SQLite's callback is a plain function without an object, so it finds the recorder
        // through this static pointer. It must be set before the shim is registered, and one
        // recorder may live at a time.
        active_ = this;
        sqlite3_vfs_register(&shim_, 1);
    }
    // The real layer becomes the default again before the shim is taken out. Connections opened
    // through the shim must be closed by then, because SQLite keeps a pointer to it.
    ~DeletionRecorder() {
        sqlite3_vfs_register(real_, 1);
        sqlite3_vfs_unregister(&shim_);
        active_ = nullptr;
    }
    // SQLite holds the address of this object's shim, so a copy would not be the registered one,
    // and its destructor would undo the registration too early.
    DeletionRecorder(const DeletionRecorder&) = delete;
    DeletionRecorder& operator=(const DeletionRecorder&) = delete;

    // Each deleted file's name and whether its folder was to be synced after.
    std::vector<std::pair<std::string, bool>> deletions;

  private:
    static int remove(sqlite3_vfs*, const char* name, int sync_folder) {
        active_->deletions.emplace_back(name, sync_folder != 0);
        // The real layer is passed its own structure, not the shim, and its result code is
        // returned unchanged, so SQLite behaves as it would without the recorder.
        return active_->real_->xDelete(active_->real_, name, sync_folder);
    }
    static inline DeletionRecorder* active_ = nullptr;
    sqlite3_vfs* real_;
    sqlite3_vfs shim_;
};

// An insert commits when its rollback journal is deleted. Unless the folder is synced after the
// deletion, a power loss right after the answer can bring the journal back, and the next
// connection rolls the row back.
TEST_F(SettingsHistory, AnInsertSyncsTheFolderOnceItsJournalIsDeleted) {
    // SetUp has already prepared the database, so deletions made while the table was created are
    // not recorded.
    DeletionRecorder recorder;
    ASSERT_TRUE(insert_settings_row_at(db_, "10.0.0.1", Settings{"kept.txt"}));
    // SQLite names the journal after the database, here "oxu_pyrel.db-journal", and passes a full
    // path, hence the comparison of endings.
    const std::string journal = db_.filename().string() + "-journal";
    std::size_t journals = 0;
    for (const auto& [name, synced] : recorder.deletions) {
        if (!std::string_view(name).ends_with(journal))
            continue;
        ++journals;
        EXPECT_TRUE(synced) << name;
    }
    // Without this count the loop would also pass if no journal had been deleted at all.
    EXPECT_EQ(journals, 1u);
    // Reading is untouched: it deletes no journal.
    recorder.deletions.clear();
    EXPECT_EQ(read_outcome(), "10.0.0.1 | kept.txt");
    EXPECT_TRUE(recorder.deletions.empty());
}

// SQLite can create a file but not the folder above it, and neither call makes that folder. The
// suite has its own name because GoogleTest does not allow TEST and TEST_F in one suite.
TEST(SettingsHistoryPaths, MissingDatabaseFolderIsAnError) {
    TempFolder folder;
    const std::filesystem::path db = folder / "missing" / "oxu_pyrel.db";
    EXPECT_FALSE(read_latest_settings_at(db));
    EXPECT_FALSE(insert_settings_row_at(db, "a", Settings{"b"}));
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

// Every entry under `folder` with its bytes ("<folder>" for a folder).
std::map<std::string, std::string> snapshot(const std::filesystem::path& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        // The key is relative and uses forward slashes, so two snapshots compare by name on any
        // platform.
        entries[entry.path().lexically_relative(folder).generic_string()] =
            entry.is_directory() ? "<folder>" : test::read_file(entry.path());
    }
    return entries;
}

// The first-run question looks without touching: no folder, file, journal or byte appears or
// changes, whatever state the database is in.
TEST(SettingsHistoryRows, HasRowsLooksWithoutCreatingOrChangingAnything) {
    using Make = std::function<void(const std::filesystem::path& db)>;
    const Make nothing = [](const std::filesystem::path&) {};
    const struct {
        const char* name;
        bool folder;  // the folder "oxu" exists
        Make make;
        std::string expected;  // "rows", "no rows", or "error: " and the start of the message
    } cases[] = {
        {"no folder", false, nothing, "no rows"},
        {"no file", true, nothing, "no rows"},
        {"an empty file", true, [](const std::filesystem::path& db) { test::write_file(db, ""); },
         "no rows"},
        {"a database without the table", true,
         [](const std::filesystem::path& db) { raw_sql(db, "create table other (x)"); }, "no rows"},
        {"the table without rows", true,
         [](const std::filesystem::path& db) { prepare_settings_db_at(db); }, "no rows"},
        {"one row", true,
         [](const std::filesystem::path& db) {
             prepare_settings_db_at(db);
             ASSERT_TRUE(insert_settings_row_at(db, "127.0.0.1", Settings{"C:\\a.txt"}));
         },
         "rows"},
        {"a file that is no database", true,
         [](const std::filesystem::path& db) { test::write_file(db, std::string(600, 'x')); },
         "error: file is not a database"},
    };
    // The state is made first, then the snapshot taken, then the question asked, so any difference
    // comes from the question. A missing folder, file or table counts as "no rows"; a file that is
    // not a database is an error.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder profile;
        const std::filesystem::path db = profile / "oxu" / "oxu_pyrel.db";
        if (c.folder) {
            ASSERT_TRUE(create_folders(db.parent_path()));
        }
        c.make(db);
        const auto before = snapshot(profile.path());
        const Result<bool> rows = has_settings_rows_at(db);
        const std::string outcome =
            rows ? (*rows ? "rows" : "no rows") : "error: " + rows.error().message;
        // Comparing the start lets an error message carry further detail after the expected words.
        EXPECT_TRUE(outcome.starts_with(c.expected)) << outcome;
        EXPECT_EQ(outcome == "rows", c.expected == "rows") << outcome;
        // The maps compare names as well as bytes, so a journal left behind or a newly made folder
        // fails just like a changed file.
        EXPECT_EQ(snapshot(profile.path()), before);
    }
}

}  // namespace
}  // namespace oxu
