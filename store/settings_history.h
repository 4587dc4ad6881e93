// The settings history: append a row, read the newest one. Each call opens and closes its own
// connection; nothing is cached.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"
#include "store/settings.h"

namespace oxu {

struct LatestSettings {
    std::string ip;     // the client address that stored the row, or "N/A" for an empty table
    Settings settings;  // default_settings() for an empty table
};

// The newest row, or "N/A" with the default settings while the table is empty. Fails with
// SQLite's message, or the JSON reader's message for a stored text that does not read.
Result<LatestSettings> read_latest_settings();

// Appends one row with `ip` and the record's JSON text.
Status insert_settings_row(std::string_view ip, const Settings& settings);

}  // namespace oxu
