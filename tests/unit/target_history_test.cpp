// The target history: the newest row of each name wins and a removal is a row, the table is made
// beside an earlier build's settings without touching them, and values of the wrong type are
// errors that name their column.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "store/settings_db.h"
#include "store/settings_history.h"
#include "store/target_history.h"
#include "tests/support/files.h"
#include "tests/unit/settings_raw_sql.h"

namespace oxu {
namespace {

using test::TempFolder;
using testing::raw_sql;
using testing::Rows;

// "<name> <ip> <location> <clear_after> <obs_input>" for each row read, "-" for nothing; or the
// read's error.
std::vector<std::string> outcome(const std::filesystem::path& db) {
    const Result<std::vector<TargetRow>> rows = read_latest_targets_at(db);
    if (!rows)
        return {rows.error().message};
    std::vector<std::string> lines;
    for (const TargetRow& row : *rows) {
        const TargetRecord& r = row.record;
        lines.push_back(r.name + " " + row.ip + " " + r.location.value_or("-") + " " +
                        (r.clear_after ? std::to_string(*r.clear_after) : "-") + " " +
                        r.obs_input.value_or("-"));
    }
    return lines;
}

TEST(TargetHistory, TheNewestRowOfEachNameWinsAndARemovalIsARowToo) {
    TempFolder folder;
    const auto db = folder / "oxu_pyrel.db";
    prepare_settings_db_at(db);
    EXPECT_EQ(outcome(db), std::vector<std::string>{});

    ASSERT_TRUE(insert_target_row_at(db, "10.0.0.2", {"score", "/s/old.txt", 30, "Score"}));
    ASSERT_TRUE(insert_target_row_at(db, "::1", {"caption", "/s/caption.txt", {}, {}}));
    ASSERT_TRUE(insert_target_row_at(db, "::1", {"score", "/s/score.txt", {}, {}}));
    ASSERT_TRUE(insert_target_row_at(db, "::1", {"main", {}, 8, "Now playing"}));
    ASSERT_TRUE(insert_target_row_at(db, "::1", {"gone", "/s/gone.txt", {}, {}}));
    ASSERT_TRUE(insert_target_removal_at(db, "10.0.0.3", "gone"));
    EXPECT_EQ(outcome(db), (std::vector<std::string>{
                               "caption ::1 /s/caption.txt - -",
                               "main ::1 - 8 Now playing",
                               "score ::1 /s/score.txt - -",
                           }));

    // A name removed can come back; every row stays, with who stored it and when.
    ASSERT_TRUE(insert_target_row_at(db, "::1", {"gone", "/s/back.txt", {}, {}}));
    EXPECT_EQ(outcome(db).front(), "caption ::1 /s/caption.txt - -");
    EXPECT_EQ(outcome(db).at(1), "gone ::1 /s/back.txt - -");
    EXPECT_EQ(raw_sql(db,
                      "select name, ip, removed, length(ts) from targets where name = 'gone' "
                      "order by id"),
              (Rows{{"gone", "::1", "0", "19"},
                    {"gone", "10.0.0.3", "1", "19"},
                    {"gone", "::1", "0", "19"}}));
}

TEST(TargetHistory, ADatabaseOfAnEarlierBuildGetsTheTableAndKeepsItsSettings) {
    TempFolder folder;
    const auto db = folder / "oxu_pyrel.db";
    // What an earlier build made: the settings table alone, with its rows.
    raw_sql(db, std::string(kSettingsSchema) +
                    R"(insert into settings (ip, settings) values ('::1', '{"location":"a"}');)");
    EXPECT_EQ(outcome(db), std::vector<std::string>{"no such table: targets"});

    prepare_settings_db_at(db);
    ASSERT_TRUE(insert_target_row_at(db, "::1", {"score", "/s/score.txt", {}, {}}));
    EXPECT_EQ(outcome(db), std::vector<std::string>{"score ::1 /s/score.txt - -"});
    // The settings as the earlier build reads and writes them, with its own statements.
    EXPECT_EQ(raw_sql(db, std::string(kLatestRowQuery)),
              (Rows{{"1", "::1", R"({"location":"a"})"}}));
    ASSERT_TRUE(insert_settings_row_at(db, "::1", Settings{"b"}));
    EXPECT_EQ(read_latest_settings_at(db)->settings.location, "b");
    // Made once: a second start leaves the table and its rows as they are.
    prepare_settings_db_at(db);
    EXPECT_EQ(outcome(db), std::vector<std::string>{"score ::1 /s/score.txt - -"});
}

TEST(TargetHistory, AValueOfTheWrongTypeIsAnErrorNamingItsColumn) {
    struct Case {
        const char* values;  // name, ip, location, clear_after, obs_input
        const char* error;
    };
    const Case cases[] = {
        {"'a', NULL, '/a', NULL, NULL", "column `ip` holds null, expected text"},
        {"'a', '::1', x'2f61', NULL, NULL", "column `location` holds a blob, expected text"},
        {"'a', '::1', '/a', 'soon', NULL", "column `clear_after` holds text, expected an integer"},
        {"'a', '::1', '/a', NULL, x'00'", "column `obs_input` holds a blob, expected text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        TempFolder folder;
        const auto db = folder / "foreign.db";
        // A table made by another tool, without the NOT NULL rules.
        raw_sql(db,
                "create table targets (id integer primary key, ip text, name text, location text, "
                "clear_after, obs_input, removed integer default 0);"
                "insert into targets (name, ip, location, clear_after, obs_input) values (" +
                    std::string(c.values) + ");");
        EXPECT_EQ(outcome(db), std::vector<std::string>{c.error});
    }
}

}  // namespace
}  // namespace oxu
