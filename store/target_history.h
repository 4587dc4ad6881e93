// The target history: the named targets and the main target's own options, a row per change
// beside the settings history. Adding, changing and removing a target each append a row; the
// newest row of a name is what it holds. An earlier build of the program never reads this table,
// so the settings table, its rows and its statements stay as they are. Each call opens and closes
// its own connection; nothing is cached.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace oxu {

// The table, created at start-up beside the settings table when missing, also in a database an
// earlier build made (docs/compatibility.md). `location` is null in the rows of the main target,
// whose location stays in the settings table; `removed` is 1 in the row that removes a name.
inline constexpr std::string_view kTargetsSchema =
    "create table if not exists 'targets' (\n"
    "        'id' integer primary key,\n"
    "        'ip' text not null,\n"
    "        'name' text not null,\n"
    "        'location' text,\n"
    "        'clear_after' integer,\n"
    "        'obs_input' text,\n"
    "        'removed' integer not null default 0,\n"
    "        'ts' timestamp default (datetime('now', 'localtime'))\n"
    "    );";

// The newest row of each name that the newest row does not remove, by name.
inline constexpr std::string_view kLatestTargetsQuery =
    "SELECT name, ip, location, clear_after, obs_input FROM targets\n"
    "    WHERE id IN (SELECT max(id) FROM targets GROUP BY name) AND removed = 0\n"
    "    ORDER BY name";

// Parameters: the client address, the name, the location (null for the main target), the
// seconds after which a text clears (null: never), the OBS input (null: none), and 1 for a
// removal, else 0.
inline constexpr std::string_view kInsertTargetStatement =
    "INSERT INTO targets (ip, name, location, clear_after, obs_input, removed)"
    " values (?, ?, ?, ?, ?, ?)";

// What a row says of one target, as it is stored; the rules for names and values are the
// targets room's.
struct TargetRecord {
    std::string name;
    std::optional<std::string> location;  // nothing for the main target
    std::optional<std::int64_t> clear_after;
    std::optional<std::string> obs_input;

    friend bool operator==(const TargetRecord&, const TargetRecord&) = default;
};

struct TargetRow {
    std::string ip;  // the client address that stored the row
    TargetRecord record;

    friend bool operator==(const TargetRow&, const TargetRow&) = default;
};

// Every name's newest row that is not a removal, by name; empty while the table is. Fails with
// SQLite's message (a missing table included: it is made at start-up only), or with a message
// naming a column whose value is of the wrong type.
Result<std::vector<TargetRow>> read_latest_targets_at(const std::filesystem::path& path);

// Appends the row that sets `record` for its name.
Status insert_target_row_at(const std::filesystem::path& path, std::string_view ip,
                            const TargetRecord& record);

// Appends the row that removes `name`.
Status insert_target_removal_at(const std::filesystem::path& path, std::string_view ip,
                                std::string_view name);

}  // namespace oxu
