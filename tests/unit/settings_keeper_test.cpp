// The settings kept in memory: another connection's changes are noticed from the file alone, a
// database held locked by another connection is never waited for while it has not changed, and a
// row this program stored counts at once.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/files.h"
#include "store/settings_db.h"
#include "store/settings_history.h"
#include "targets/settings_keeper.h"
#include "tests/support/files.h"

namespace oxu::targets {
namespace {

using test::TempFolder;

constexpr std::chrono::milliseconds kOften{20};

// "<ip> | <location>", or the read's error.
std::string outcome(const Result<LatestSettings>& latest) {
    return latest ? latest->ip + " | " + latest->settings.location : latest.error().message;
}

// Another program's connection to the database, holding a write lock and, inside its open
// transaction, one more row, until it commits or goes away.
class ForeignWriter {
  public:
    explicit ForeignWriter(const std::filesystem::path& db) {
        EXPECT_EQ(sqlite3_open(db.string().c_str(), &db_), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db_,
                               "INSERT INTO settings (ip, settings) "
                               "values ('other', '{\"location\":\"pending.txt\"}')",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(db_);
    }
    ~ForeignWriter() { sqlite3_close(db_); }  // an open transaction is rolled back
    ForeignWriter(const ForeignWriter&) = delete;
    ForeignWriter& operator=(const ForeignWriter&) = delete;

    void commit() { EXPECT_EQ(sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK); }

  private:
    sqlite3* db_ = nullptr;
};

// Puts `from` in place of `to` as another program would: on Windows a rename over a file fails
// while a reader has it open without letting it be deleted (the keeper reading the database,
// for a moment), so it tries again for a while.
bool replace_when_free(const std::filesystem::path& from, const std::filesystem::path& to) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (replace_file(from, to))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class KeptSettings : public ::testing::Test {
  protected:
    void SetUp() override {
        prepare_settings_db_at(db_);
        ASSERT_TRUE(insert_settings_row_at(db_, "1.2.3.4", Settings{"start.txt"}));
    }

    TempFolder folder_;
    std::filesystem::path db_ = folder_ / "oxu_pyrel.db";
};

TEST_F(KeptSettings, ChangesMadeByAnotherConnectionAreNoticed) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> change;
        std::string expected;
    };
    const Case cases[] = {
        {"a longer row",
         [](const std::filesystem::path& db) {
             ASSERT_TRUE(insert_settings_row_at(db, "5.6.7.8", Settings{"a-longer-name.txt"}));
         },
         "5.6.7.8 | a-longer-name.txt"},
        // Right after a look, one row of the same length: a file system whose clock steps are
        // coarse keeps the time and size of the change before.
        {"a row of the same length at once",
         [](const std::filesystem::path& db) {
             ASSERT_TRUE(insert_settings_row_at(db, "5.6.7.9", Settings{"a-longer-name.txu"}));
         },
         "5.6.7.9 | a-longer-name.txu"},
        {"another database moved in",
         [](const std::filesystem::path& db) {
             const std::filesystem::path other = db.parent_path() / "other.db";
             prepare_settings_db_at(other);
             ASSERT_TRUE(insert_settings_row_at(other, "other", Settings{"moved-in.txt"}));
             ASSERT_TRUE(replace_when_free(other, db));
         },
         "other | moved-in.txt"},
        {"a file that is no database moved in",
         [](const std::filesystem::path& db) {
             test::write_file(db.parent_path() / "noise", std::string(4096, '!'));
             ASSERT_TRUE(replace_when_free(db, db.parent_path() / "kept.db"));
             ASSERT_TRUE(replace_when_free(db.parent_path() / "noise", db));
         },
         "file is not a database"},
        {"the database moved back",
         [](const std::filesystem::path& db) {
             ASSERT_TRUE(replace_when_free(db.parent_path() / "kept.db", db));
         },
         "other | moved-in.txt"},
    };
    SettingsKeeper keeper(db_, kOften);
    EXPECT_EQ(outcome(keeper.current()), "1.2.3.4 | start.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        keeper.wait_for_look();
        c.change(db_);
        keeper.wait_for_look();
        EXPECT_EQ(outcome(keeper.current()).find(c.expected), 0u) << outcome(keeper.current());
    }
}

// The lock makes every read wait out SQLite's busy timeout and then fail: a keeper that read
// the unchanged file would end up with that error instead of the row.
TEST_F(KeptSettings, ALockedDatabaseIsNotReadWhileItsFileDoesNotChange) {
    SettingsKeeper keeper(db_, kOften);
    // Dated back past the time in which the file may still change without showing it.
    std::filesystem::last_write_time(
        db_, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    keeper.wait_for_look();
    {
        ForeignWriter writer(db_);
        for (int i = 0; i < 3; ++i) {
            keeper.wait_for_look();
            EXPECT_EQ(outcome(keeper.current()), "1.2.3.4 | start.txt");
        }
        writer.commit();
    }
    keeper.wait_for_look();
    EXPECT_EQ(outcome(keeper.current()), "other | pending.txt");
}

TEST_F(KeptSettings, ARowThisProgramStoredCountsAtOnceAndIsThenConfirmed) {
    SettingsKeeper keeper(db_, std::chrono::hours(1));  // looks only when asked
    // The lock keeps the read that stored() asks for waiting until the commit.
    ForeignWriter writer(db_);
    EXPECT_EQ(outcome(keeper.stored({"9.9.9.9", Settings{"stored.txt"}})), "9.9.9.9 | stored.txt");
    EXPECT_EQ(outcome(keeper.current()), "9.9.9.9 | stored.txt");
    // That read then finds what the database holds, another's newer row included.
    writer.commit();
    keeper.wait_for_look();
    EXPECT_EQ(outcome(keeper.current()), "other | pending.txt");
}

// A lock held past SQLite's busy timeout says nothing of what the database holds: the read that
// fails on it leaves the settings kept, even when the file changed since they were read (here
// by this program's own row, whose confirming read meets the lock).
TEST_F(KeptSettings, AReadThatMeetsALockKeepsTheSettingsKept) {
    SettingsKeeper keeper(db_, std::chrono::hours(1));  // looks only when asked
    ForeignWriter writer(db_);
    keeper.stored({"9.9.9.9", Settings{"stored.txt"}});
    keeper.wait_for_look();  // the confirming read and one more, each failing on the lock
    EXPECT_EQ(outcome(keeper.current()), "9.9.9.9 | stored.txt");
    writer.commit();
    keeper.wait_for_look();
    EXPECT_EQ(outcome(keeper.current()), "other | pending.txt");
}

}  // namespace
}  // namespace oxu::targets
