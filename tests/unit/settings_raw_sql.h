// Direct SQLite access for tests: looks at and tampers with a database the way another tool
// would, without the store's own code.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

namespace oxu::testing {

using Rows = std::vector<std::vector<std::string>>;

// Runs `sql` (one or more statements) and returns every row as text; NULL reads "NULL".
// A failure fails the test and returns "error: <message>" as the only row.
inline Rows raw_sql(const std::filesystem::path& db_path, const std::string& sql) {
    sqlite3* db = nullptr;
    Rows rows;
    if (sqlite3_open(db_path.string().c_str(), &db) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << db_path.string() << ": " << sqlite3_errmsg(db);
        sqlite3_close(db);
        return {{"error: open"}};
    }
    sqlite3_busy_timeout(db, 5000);
    char* message = nullptr;
    const auto collect = [](void* out, int columns, char** values, char**) {
        std::vector<std::string> row;
        for (int i = 0; i < columns; ++i)
            row.push_back(values[i] != nullptr ? values[i] : "NULL");
        static_cast<Rows*>(out)->push_back(std::move(row));
        return 0;
    };
    if (sqlite3_exec(db, sql.c_str(), collect, &rows, &message) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << (message != nullptr ? message : "?");
        rows = {{std::string("error: ") + (message != nullptr ? message : "?")}};
    }
    sqlite3_free(message);
    sqlite3_close(db);
    return rows;
}

}  // namespace oxu::testing
