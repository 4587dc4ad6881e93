/*
 * Records changes to targets by appending rows, and reads back what now holds for each name.
 * Setting and removing share insert_row and differ only in the record and the `removed` flag; no
 * row is updated or deleted. The reader leaves the choice of rows to kLatestTargetsQuery and turns
 * each one into a TargetRow.
 */
#include "store/target_history.h"

#include "store/settings_db.h"
#include "store/settings_history.h"
#include "store/statement.h"

namespace oxu {

namespace {

// Null has to be ruled out first, because column_text treats it as an error.
std::expected<std::optional<std::string>, SqliteError> optional_text(const Statement& row,
                                                                     int column) {
    if (row.column_is_null(column))
        return std::nullopt;
    return row.column_text(column);
}

// Keeps absent and empty apart: no value is stored as null, an empty string as empty text.
std::expected<void, SqliteError> bind_optional_text(Statement& insert, int index,
                                                    const std::optional<std::string>& text) {
    return text ? insert.bind_text(index, *text) : insert.bind_null(index);
}

// One row of kInsertTargetStatement.
Status insert_row(const std::filesystem::path& path, std::string_view ip,
                  const TargetRecord& record, bool removed) {
    // Declared before the statement, so it is destroyed after it and the statement is finalised
    // while its connection is still open.
    const Result<Connection> connection = open_settings_db(path);
    if (!connection)
        return std::unexpected(connection.error());
    // As durable as a settings row (store/settings_history.cpp says why).
    if (const auto durable = Statement::first_row(*connection, kDurableCommitPragma); !durable)
        return std::unexpected(durable.error().error());
    auto insert = Statement::prepare(*connection, kInsertTargetStatement);
    if (!insert)
        return std::unexpected(insert.error().error());
    // The indexes follow the column list of kInsertTargetStatement, so the two must change
    // together. All six binds run before any result is looked at; each failure carries its own
    // message.
    const std::expected<void, SqliteError> bound[] = {
        insert->bind_text(1, ip),
        insert->bind_text(2, record.name),
        bind_optional_text(*insert, 3, record.location),
        record.clear_after ? insert->bind_integer(4, *record.clear_after) : insert->bind_null(4),
        bind_optional_text(*insert, 5, record.obs_input),
        insert->bind_integer(6, removed ? 1 : 0),
    };
    for (const auto& each : bound) {
        // The first failed bind is the one reported, and nothing has been written yet.
        if (!each)
            return std::unexpected(each.error().error());
    }
    // One step runs the whole insert, and with no transaction opened here it also commits it.
    const auto step = insert->step();
    if (!step)
        return std::unexpected(step.error().error());
    if (*step == Statement::Step::row)
        return fail("the insert statement returned rows");
    return {};
}

}  // namespace

// All or nothing: a failed step or one unreadable value drops the rows gathered so far and returns
// the error.
Result<std::vector<TargetRow>> read_latest_targets_at(const std::filesystem::path& path) {
    const Result<Connection> connection = open_settings_db(path);
    if (!connection)
        return std::unexpected(connection.error());
    auto query = Statement::prepare(*connection, kLatestTargetsQuery);
    if (!query)
        return std::unexpected(query.error().error());
    std::vector<TargetRow> rows;
    for (;;) {
        const auto step = query->step();
        if (!step)
            return std::unexpected(step.error().error());
        // The only successful way out, also for an empty table, where the first step is already
        // the end.
        if (*step == Statement::Step::done)
            return rows;
        TargetRow row;
        // The numbers are positions in the query's select list: name, ip, location, clear_after,
        // obs_input.
        auto name = query->column_text(0);
        auto ip = query->column_text(1);
        auto location = optional_text(*query, 2);
        auto obs_input = optional_text(*query, 4);
        // If several columns are bad, the leftmost of these four is named.
        if (!name || !ip || !location || !obs_input) {
            const SqliteError& error = !name       ? name.error()
                                       : !ip       ? ip.error()
                                       : !location ? location.error()
                                                   : obs_input.error();
            return std::unexpected(error.error());
        }
        // Null leaves the field empty, which is different from a stored 0.
        if (!query->column_is_null(3)) {
            const auto clear_after = query->column_integer(3);
            if (!clear_after)
                return std::unexpected(clear_after.error().error());
            row.record.clear_after = *clear_after;
        }
        row.ip = std::move(*ip);
        row.record.name = std::move(*name);
        row.record.location = std::move(*location);
        row.record.obs_input = std::move(*obs_input);
        rows.push_back(std::move(row));
    }
}

Status insert_target_row_at(const std::filesystem::path& path, std::string_view ip,
                            const TargetRecord& record) {
    // Also brings back a removed name, as the new row then has the highest id.
    return insert_row(path, ip, record, false);
}

Status insert_target_removal_at(const std::filesystem::path& path, std::string_view ip,
                                std::string_view name) {
    // The three empty options are stored as null. If row 1 sets a name and row 2 removes it, the
    // query finds 2 as the highest id, sees removed = 1 and leaves the name out rather than
    // falling back to row 1.
    return insert_row(path, ip, TargetRecord{std::string(name), {}, {}, {}}, true);
}

}  // namespace oxu
