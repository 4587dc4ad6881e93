// The settings history: append a row, read the newest one. Each call opens and closes its own
// connection; nothing is cached.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "store/settings.h"

namespace oxu {

// The statements on the settings table, kept as databases of earlier runs were written
// (docs/compatibility.md).

// The newest row's address and record; the row's id is read but not used.
inline constexpr std::string_view kLatestRowQuery =
    "SELECT id, ip, settings  from settings WHERE id=(\n"
    "            SELECT max(id) FROM settings\n"
    "            )";

// Parameter 1: the client address; parameter 2: the record's JSON text.
inline constexpr std::string_view kInsertRowStatement =
    "INSERT INTO settings (ip, settings) values (?, ?)";

// Whether the database holds the settings table, and whether that table holds a row.
inline constexpr std::string_view kSettingsTableQuery =
    "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'settings'";
inline constexpr std::string_view kAnySettingsRowQuery = "SELECT 1 FROM settings LIMIT 1";

// Run on the insert's connection first: the commit is on disk, folder entry included, before
// the insert returns, so a power loss right after cannot roll the row back. Changes no stored
// byte.
inline constexpr std::string_view kDurableCommitPragma = "PRAGMA synchronous=EXTRA";

struct LatestSettings {
    std::string ip;     // the client address that stored the row, or "N/A" for an empty table
    Settings settings;  // default_settings() for an empty table

    friend bool operator==(const LatestSettings&, const LatestSettings&) = default;
};

// The newest row, or "N/A" with the default settings while the table is empty. Fails with
// SQLite's message, with a message naming a column whose value is not text, or with the JSON
// reader's message for a stored text that does not read.
Result<LatestSettings> read_latest_settings();

// Appends one row with `ip` and the record's JSON text. The table is never created here: a
// missing table is an error.
Status insert_settings_row(std::string_view ip, const Settings& settings);

// Whether a location has ever been stored, asked without creating or changing anything: no
// folder is made, and the file is opened read-only (kSettingsDbReadOnlyFlags). A missing file,
// an empty one and one without the table all count as "no row". Fails with SQLite's message
// (a damaged file, a lock held past the busy timeout, a journal left to roll back), or when the
// system knows no profile folder.
Result<bool> has_settings_rows();

// The same three operations on the database file at `path`.
Result<LatestSettings> read_latest_settings_at(const std::filesystem::path& path);
Status insert_settings_row_at(const std::filesystem::path& path, std::string_view ip,
                              const Settings& settings);
Result<bool> has_settings_rows_at(const std::filesystem::path& path);

// Whether `error`, from one of the operations above, says only that another connection held
// the database locked past the busy timeout: it then says nothing of what the database holds.
bool settings_db_was_locked(const Error& error);

}  // namespace oxu
