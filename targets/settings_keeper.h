// The settings the routes act on, the main location and the targets, kept in memory by one
// owner, so that a drop or a page view never opens the database. The database is read once when
// the keeper is made, again after each change this program stores, and whenever the database
// file changes: another copy of the program (on another port) or another program may change it.
// Noticing such a change costs one look at the file (platform/file_stamp.h: which file, its
// size, its modification time), never SQLite. The settings table and the targets table are read
// apart: a targets table that cannot be read leaves the main location as it is.
//
// Threads: the looks and the reads run on the keeper's own thread, every `every` and at once
// after a stored change. A read can wait (SQLite's busy timeout while another program holds
// the database locked, a profile folder on a network share that stalls): meanwhile the routes
// go on with the settings read last. current(), targets() and the stored_*() calls never wait for
// the file system and are safe from any thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "store/settings_history.h"
#include "store/target_history.h"

namespace oxu::targets {

class SettingsKeeper {
  public:
    // Reads the database at `database` once, on the calling thread (so it may wait as long as
    // read_latest_settings_at does), then starts the thread that looks at the file every
    // `every`.
    SettingsKeeper(std::filesystem::path database, std::chrono::milliseconds every);
    // Waits for a look or read in progress to end.
    ~SettingsKeeper();
    SettingsKeeper(const SettingsKeeper&) = delete;
    SettingsKeeper& operator=(const SettingsKeeper&) = delete;

    // The settings as last read: the newest row, or the error of the last read when it failed
    // (read_latest_settings_at's messages; a read that fails is tried again at every look until
    // one succeeds). Copies them under a short lock; never touches the file.
    Result<LatestSettings> current() const;

    // The targets table as last read: every name's newest row that is not a removal, by name,
    // or the error of the last read (store/target_history.h), tried again like the settings.
    Result<std::vector<TargetRow>> targets() const;

    // Calls `look` with the settings and the targets as last read, under the keeper's lock, for
    // a look that copies nothing it does not need. `look` must not block or call the keeper.
    void with_kept(
        const std::function<void(const Result<LatestSettings>& settings,
                                 const Result<std::vector<TargetRow>>& targets)>& look) const;

    // The database file the keeper reads.
    const std::filesystem::path& database() const;

    // To be called once this program has stored `latest` as the newest row: current() gives it
    // from now on (a read that began before is not let to undo it), and the database is read
    // again at once to confirm it. Returns `latest`.
    Result<LatestSettings> stored(LatestSettings latest);

    // The same for a row of the targets table: `row` as the newest of its name, or the removal
    // of `name`. Kept targets that could not be read stay unread until the next read.
    void stored_target(TargetRow row);
    void stored_removal(std::string_view name);

    // Returns once a look at the file that began after this call has ended, the read it led to
    // included: what the database held when this was called is then what current() gives,
    // unless a read failed. For tests and benches; may wait as long as a read does.
    void wait_for_look();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// How often the program's keeper looks at the database file.
inline constexpr std::chrono::milliseconds kSettingsLookEvery{250};

// The program's keeper, of the database under the user's profile folder (store/settings_db.h,
// settings_db_path), made at its first use and never destroyed. The server thread makes it
// before serving; the first use anywhere else reads the database on that thread.
SettingsKeeper& kept_settings();

}  // namespace oxu::targets
