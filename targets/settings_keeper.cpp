#include "targets/settings_keeper.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/fatal.h"
#include "platform/file_stamp.h"
#include "store/settings_db.h"
#include "store/settings_history.h"
#include "store/target_history.h"

namespace oxu::targets {

struct SettingsKeeper::State {
    State(std::filesystem::path database, std::chrono::milliseconds every)
        : database(std::move(database)), every(every) {
        stamp = file_stamp(this->database);
        value = read_latest_settings_at(this->database);
        targets = read_latest_targets_at(this->database);
        thread = std::thread([this] { keep(); });
    }

    ~State() {
        {
            const std::lock_guard hold(lock);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }

    // The keeper's thread: look, read when the file changed, publish, wait for the next turn.
    void keep() {
        std::unique_lock hold(lock);
        while (!stopping) {
            wake.wait_for(hold, every, [this] { return stopping || look_asked; });
            if (stopping)
                break;
            look_asked = false;
            const std::uint64_t look = ++looks_begun;
            const std::uint64_t generation = stored_generation;
            const bool known = value.has_value() && targets.has_value() && stamp.has_value();
            const std::optional<FileStamp> before = stamp;
            hold.unlock();

            const std::optional<FileStamp> seen = file_stamp(database);
            // A read is needed when the file is another or changed, and after a failed read
            // until one succeeds; and while a change may still hide (a second change within the
            // file system's time step). A read that fails only because another connection held
            // the database locked is no reason to drop the settings kept: they stay, and the
            // next look reads again.
            const bool changed = !known || !seen || *seen != *before;
            const bool settling =
                seen && stamp_may_hide_changes(*seen, std::chrono::system_clock::now());
            std::optional<Result<LatestSettings>> fresh;
            std::optional<Result<std::vector<TargetRow>>> fresh_targets;
            if (changed || settling) {
                fresh = read_latest_settings_at(database);
                fresh_targets = read_latest_targets_at(database);
            }

            hold.lock();
            if (fresh && generation == stored_generation) {
                const bool settings_taken = take(value, std::move(*fresh), changed);
                const bool targets_taken = take(targets, std::move(*fresh_targets), changed);
                // The stamp goes with what was read; a read that was not taken (a lock held by
                // another connection) leaves it, so that the next look reads again.
                if (settings_taken && targets_taken)
                    stamp = seen;
            } else if (fresh) {
                // This program stored a row while the read ran: what the read found may be older
                // than that row. Look again at once.
                look_asked = true;
            }
            looks_ended = look;
            looked.notify_all();
        }
    }

    // Takes a fresh read into `kept` unless it failed only on another connection's lock while
    // something is kept (or while nothing changed): the read then says nothing of what the
    // database holds. Whether it was taken.
    template <class T>
    static bool take(Result<T>& kept, Result<T> fresh, bool changed) {
        if (fresh.has_value() || (changed && !(kept && settings_db_was_locked(fresh.error())))) {
            kept = std::move(fresh);
            return true;
        }
        return false;
    }

    const std::filesystem::path database;
    const std::chrono::milliseconds every;
    mutable std::mutex lock;
    std::condition_variable wake;    // the keeper's thread: a look is asked for, or stopping
    std::condition_variable looked;  // wait_for_look: a look ended
    Result<LatestSettings> value;
    Result<std::vector<TargetRow>> targets;
    // The file as it was looked at right before `value` was read; nothing when not known, which
    // makes the next look read.
    std::optional<FileStamp> stamp;
    std::uint64_t stored_generation = 0;  // counts stored()
    std::uint64_t looks_begun = 0;
    std::uint64_t looks_ended = 0;
    bool look_asked = false;
    bool stopping = false;
    std::thread thread;
};

SettingsKeeper::SettingsKeeper(std::filesystem::path database, std::chrono::milliseconds every)
    : state_(std::make_unique<State>(std::move(database), every)) {}

SettingsKeeper::~SettingsKeeper() = default;

Result<LatestSettings> SettingsKeeper::current() const {
    const std::lock_guard hold(state_->lock);
    return state_->value;
}

Result<LatestSettings> SettingsKeeper::stored(LatestSettings latest) {
    {
        const std::lock_guard hold(state_->lock);
        state_->value = latest;
        state_->stamp.reset();
        ++state_->stored_generation;
        state_->look_asked = true;
    }
    state_->wake.notify_all();
    return latest;
}

Result<std::vector<TargetRow>> SettingsKeeper::targets() const {
    const std::lock_guard hold(state_->lock);
    return state_->targets;
}

void SettingsKeeper::with_kept(
    const std::function<void(const Result<LatestSettings>& settings,
                             const Result<std::vector<TargetRow>>& targets)>& look) const {
    const std::lock_guard hold(state_->lock);
    look(state_->value, state_->targets);
}

const std::filesystem::path& SettingsKeeper::database() const {
    return state_->database;
}

void SettingsKeeper::stored_target(TargetRow row) {
    {
        const std::lock_guard hold(state_->lock);
        if (state_->targets) {
            std::vector<TargetRow>& rows = *state_->targets;
            const auto place = std::lower_bound(rows.begin(), rows.end(), row.record.name,
                                                [](const TargetRow& each, const std::string& name) {
                                                    return each.record.name < name;
                                                });
            if (place != rows.end() && place->record.name == row.record.name)
                *place = std::move(row);
            else
                rows.insert(place, std::move(row));
        }
        state_->stamp.reset();
        ++state_->stored_generation;
        state_->look_asked = true;
    }
    state_->wake.notify_all();
}

void SettingsKeeper::stored_removal(std::string_view name) {
    {
        const std::lock_guard hold(state_->lock);
        if (state_->targets) {
            std::erase_if(*state_->targets,
                          [&](const TargetRow& each) { return each.record.name == name; });
        }
        state_->stamp.reset();
        ++state_->stored_generation;
        state_->look_asked = true;
    }
    state_->wake.notify_all();
}

void SettingsKeeper::wait_for_look() {
    std::unique_lock hold(state_->lock);
    const std::uint64_t after = state_->looks_begun;
    state_->look_asked = true;
    state_->wake.notify_all();
    state_->looked.wait(hold, [&] { return state_->looks_ended > after; });
}

SettingsKeeper& kept_settings() {
    static SettingsKeeper* const keeper = [] {
        const Result<std::filesystem::path> path = settings_db_path();
        if (!path)
            fatal(path.error().message);
        return new SettingsKeeper(*path, kSettingsLookEvery);
    }();
    return *keeper;
}

}  // namespace oxu::targets
