// Helpers for the route tests: a program on a loopback port, form posts, and a look into the
// settings history the program keeps.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "tests/support/http_client.h"
#include "tests/support/program.h"
#include "tests/support/suite_program.h"

namespace oxu::test {

// Every byte but the unreserved ones written as %XX, as a browser posts a form field.
inline std::string form_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '.' ||
            byte == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

inline const std::string kFormType = "Content-Type: application/x-www-form-urlencoded\r\n";

inline std::optional<HttpResponse> post_form(std::uint16_t port, std::string_view body,
                                             std::string_view extra_headers = "") {
    return round_trip(port,
                      http_request("POST", "/", kFormType + std::string(extra_headers), body));
}

// Stores `location` through the form, as a user would.
inline std::optional<HttpResponse> set_location(std::uint16_t port, std::string_view location) {
    return post_form(port, "location=" + form_encode(location));
}

inline std::optional<HttpResponse> get(std::uint16_t port, std::string_view target) {
    return round_trip(port, http_request("GET", target));
}

// The settings database the program uses. On POSIX its profile is the harness's HOME; under
// Wine the test and the program share the throw-away prefix's profile.
inline std::filesystem::path settings_db_file(const Program& program) {
#ifdef _WIN32
    (void)program;
    return profile_folder().value() / "oxu" / "oxu_pyrel.db";
#else
    return program.home() / "oxu" / "oxu_pyrel.db";
#endif
}

// The icon file the program serves.
inline std::filesystem::path icon_file(const Program& program) {
#ifdef _WIN32
    (void)program;
    return temp_folder() / "pyrel.ico";
#else
    return program.home() / "tmp" / "pyrel.ico";
#endif
}

struct StoredRow {
    std::int64_t id = 0;
    std::string ip;
    std::string settings;
};

// Every row of the settings history, oldest first; fails the test when it cannot be read.
inline std::vector<StoredRow> stored_rows(const Program& program) {
    std::vector<StoredRow> rows;
    sqlite3* db = nullptr;
    const std::string path = utf8_of(settings_db_file(program));
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg(db);
        sqlite3_close(db);
        return rows;
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT id, ip, settings FROM settings ORDER BY id", -1, &statement,
                           nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot read " << path << ": " << sqlite3_errmsg(db) << " (code "
                      << sqlite3_extended_errcode(db) << ", system error "
                      << sqlite3_system_errno(db) << ")";
    } else {
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            auto text = [&](int column) {
                const unsigned char* value = sqlite3_column_text(statement, column);
                return value ? std::string(reinterpret_cast<const char*>(value)) : std::string();
            };
            rows.push_back({sqlite3_column_int64(statement, 0), text(1), text(2)});
        }
        if (step != SQLITE_DONE)
            ADD_FAILURE() << "reading " << path << ": " << sqlite3_errmsg(db) << " (code "
                          << sqlite3_extended_errcode(db) << ", system error "
                          << sqlite3_system_errno(db) << ")";
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// The first output line of `program` holding `text`, waiting for it to arrive (the output comes
// through a pipe, after the response); empty when the program ended without printing it.
inline std::string logged_line(Program& program, std::string_view text) {
    std::string line = program.wait_for_line(text).value_or("");
    while (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// The route tests' program: loopback, every request logged.
class RoutesTest : public SuiteProgram<RoutesTest> {
  public:
    static ProgramOptions program_options() { return loopback_options(); }

  protected:
    // Sets the location and checks that the program took it.
    static void use_location(std::string_view location) {
        const auto response = set_location(port(), location);
        ASSERT_TRUE(response.has_value());
        ASSERT_EQ(response->status, 200) << response->body;
    }
};

}  // namespace oxu::test
