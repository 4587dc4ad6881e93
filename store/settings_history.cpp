#include "store/settings_history.h"

#include <sqlite3.h>

#include <system_error>

#include "platform/paths.h"
#include "store/settings_db.h"
#include "store/statement.h"

namespace oxu {

Result<LatestSettings> read_latest_settings_at(const std::filesystem::path& path) {
    const Result<Connection> connection = open_settings_db(path);
    if (!connection)
        return std::unexpected(connection.error());
    auto query = Statement::first_row(*connection, kLatestRowQuery);
    if (!query)
        return std::unexpected(query.error().error());
    if (!*query)
        return LatestSettings{"N/A", default_settings()};
    auto ip = (*query)->column_text(1);
    if (!ip)
        return std::unexpected(ip.error().error());
    const auto json = (*query)->column_text(2);
    if (!json)
        return std::unexpected(json.error().error());
    Result<Settings> settings = settings_from_json(*json);
    if (!settings)
        return std::unexpected(settings.error());
    return LatestSettings{std::move(*ip), std::move(*settings)};
}

Status insert_settings_row_at(const std::filesystem::path& path, std::string_view ip,
                              const Settings& settings) {
    const Result<Connection> connection = open_settings_db(path);
    if (!connection)
        return std::unexpected(connection.error());
    // The insert commits when SQLite deletes its rollback journal. With the default FULL level
    // that deletion may still sit in the folder's unwritten metadata when the answer goes out,
    // and after a power loss the journal comes back and rolls the row back. EXTRA syncs the
    // folder after the deletion. The file is the same either way; reads need no such care.
    if (const auto durable = Statement::first_row(*connection, kDurableCommitPragma); !durable)
        return std::unexpected(durable.error().error());
    auto insert = Statement::prepare(*connection, kInsertRowStatement);
    if (!insert)
        return std::unexpected(insert.error().error());
    const std::string json = settings_to_json(settings);
    if (auto bound = insert->bind_text(1, ip); !bound)
        return std::unexpected(bound.error().error());
    if (auto bound = insert->bind_text(2, json); !bound) {
        return std::unexpected(bound.error().error());
    }
    const auto step = insert->step();
    if (!step)
        return std::unexpected(step.error().error());
    if (*step == Statement::Step::row)
        return fail("the insert statement returned rows");
    return {};
}

Result<bool> has_settings_rows_at(const std::filesystem::path& path) {
    // Read-only, SQLite refuses a missing file rather than creating it; asking first keeps that
    // refusal for files that are there and cannot be opened.
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored))
        return false;
    const std::expected<Connection, SqliteError> connection =
        open_sqlite_connection(path, kSettingsDbReadOnlyFlags);
    if (!connection)
        return std::unexpected(connection.error().error());
    // A query on a missing table fails to compile, so the table is looked up first.
    for (const std::string_view sql : {kSettingsTableQuery, kAnySettingsRowQuery}) {
        const auto row = Statement::first_row(*connection, sql);
        if (!row)
            return std::unexpected(row.error().error());
        if (!*row)
            return false;
    }
    return true;
}

Result<bool> has_settings_rows() {
    const Result<std::filesystem::path> profile = profile_folder();
    if (!profile)
        return std::unexpected(profile.error());
    return has_settings_rows_at(settings_db_file_in(*profile));
}

Result<LatestSettings> read_latest_settings() {
    const Result<std::filesystem::path> path = settings_db_path();
    if (!path)
        return std::unexpected(path.error());
    return read_latest_settings_at(*path);
}

Status insert_settings_row(std::string_view ip, const Settings& settings) {
    const Result<std::filesystem::path> path = settings_db_path();
    if (!path)
        return std::unexpected(path.error());
    return insert_settings_row_at(*path, ip, settings);
}

bool settings_db_was_locked(const Error& error) {
    // The store passes SQLite's message on as it is; a lock held too long has this one.
    return error.message == sqlite3_errstr(SQLITE_BUSY);
}

}  // namespace oxu
