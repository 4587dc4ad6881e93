#include "targets/targets.h"

#include <atomic>
#include <filesystem>
#include <utility>

#include "platform/paths.h"
#include "store/settings.h"
#include "store/settings_db.h"
#include "store/target_history.h"
#include "targets/clear_timers.h"
#include "targets/modified_time_touch.h"
#include "targets/overlay_text.h"
#include "targets/settings_keeper.h"
#include "targets/target_work.h"
#include "targets/text_write.h"
#include "targets/windows_path.h"

namespace oxu::targets {

namespace {

// Drops handed to the target work and not yet answered, for all targets.
std::atomic<int> drops_in_progress{0};

// A stored clearing time that is out of range (written by another tool) clears nothing.
std::optional<std::chrono::seconds> kept_clear_after(std::optional<std::int64_t> seconds) {
    if (!seconds || *seconds < 1 || *seconds > kLongestClear.count())
        return std::nullopt;
    return std::chrono::seconds(*seconds);
}

// The target a row of the targets table describes; nothing for a name that is no target's name
// (a row another tool wrote).
std::optional<Target> target_of(const TargetRecord& record) {
    if (target_name(record.name) != record.name)
        return std::nullopt;
    return Target{record.name, record.location.value_or(""), kept_clear_after(record.clear_after),
                  record.obs_input};
}

Target main_target(const LatestSettings& latest, const Result<std::vector<TargetRow>>& rows) {
    Target main{std::string(kMainTarget), latest.settings.location, {}, {}};
    if (rows) {
        for (const TargetRow& row : *rows) {
            if (row.record.name == kMainTarget) {
                main.clear_after = kept_clear_after(row.record.clear_after);
                main.obs_input = row.record.obs_input;
            }
        }
    }
    return main;
}

// The names of the targets whose location is `location` now.
std::vector<std::string> names_at(std::string_view location) {
    std::vector<std::string> names;
    kept_settings().with_kept(
        [&](const Result<LatestSettings>& latest, const Result<std::vector<TargetRow>>& rows) {
            if (latest && latest->settings.location == location)
                names.emplace_back(kMainTarget);
            if (!rows)
                return;
            for (const TargetRow& row : *rows) {
                if (row.record.name != kMainTarget && row.record.location == location)
                    names.push_back(row.record.name);
            }
        });
    return names;
}

// The file at `location` now holds `text`: the listeners of every target whose file it is hear
// it. Runs in the target work for `location`.
void tell_written(const std::string& location, std::string_view text) {
    for (const std::string& name : names_at(location))
        text_listeners().tell(name, text);
}

// A target's location became `location`: its text goes to the listeners, read in the target
// work. Returns at once.
void tell_text_of(std::string location) {
    std::string order = location;
    target_work().run(
        std::move(order),
        [location = std::move(location)] { tell_written(location, read_overlay_text(location)); },
        [](Status) {});
}

// A write to `location` and what follows every write: the touch, the clear, the listeners.
// Runs in the target work for `location`.
Result<Replacement> write_in_order(const std::string& location, std::string_view text,
                                   ReplaceMode replace, ReplacedFile replaced,
                                   std::optional<std::chrono::seconds> clear,
                                   LogSink touch_failures);

ClearTimers& clear_timers() {
    // Never destroyed, like the target work it hands clears to.
    static ClearTimers* const timers =
        new ClearTimers(target_work(), [](const std::string& location, ReplaceMode mode) {
            [[maybe_unused]] const Result<Replacement> cleared =
                write_in_order(location, "", mode, ReplacedFile::close, std::nullopt, {});
        });
    return *timers;
}

Result<Replacement> write_in_order(const std::string& location, std::string_view text,
                                   ReplaceMode replace, ReplacedFile replaced,
                                   std::optional<std::chrono::seconds> clear,
                                   LogSink touch_failures) {
    Result<Replacement> written = write_text_drop(location, text, replace, replaced);
    if (written) {
        // Readers that compare whole seconds may need the time set again, later.
        modified_time_touch().after_write(location, written->written, std::move(touch_failures));
        clear_timers().after_write(location, clear, replace);
        // In the file's order, so listeners hear the texts as the file took them.
        tell_written(location, text);
    }
    return written;
}

// The key under which the database is written in the target work.
std::string database_order() {
    return "database:" + path_to_utf8(kept_settings().database()).value_or(std::string());
}

// Runs `store` in the target work under the database's order and hands what it gives to `done`,
// with the work's error when it did not answer in time.
template <class T>
void store_in_order(std::move_only_function<Result<T>()> store,
                    std::move_only_function<void(Result<T>)> done) {
    target_work().run<Result<T>>(database_order(), std::move(store),
                                 [done = std::move(done)](Result<Result<T>> stored) mutable {
                                     if (!stored)
                                         return done(std::unexpected(std::move(stored.error())));
                                     done(std::move(*stored));
                                 });
}

// Stores `location` as the main one; in the database's order. The folder is made again if it
// went, as for every write to the database.
Result<LatestSettings> store_main_location(const std::string& ip, std::string location) {
    const Result<std::filesystem::path> database = settings_db_path();
    if (!database)
        return std::unexpected(database.error());
    Settings settings{std::move(location)};
    if (Status stored = insert_settings_row_at(*database, ip, settings); !stored)
        return std::unexpected(std::move(stored.error()));
    return kept_settings().stored({ip, std::move(settings)});
}

// The row of the targets table that holds `target`.
TargetRecord record_of(const Target& target) {
    TargetRecord record{target.name, std::nullopt, std::nullopt, target.obs_input};
    if (!target.is_main())
        record.location = target.location;
    if (target.clear_after)
        record.clear_after = target.clear_after->count();
    return record;
}

Status store_target_row(const std::string& ip, const Target& target) {
    const Result<std::filesystem::path> database = settings_db_path();
    if (!database)
        return std::unexpected(database.error());
    TargetRecord record = record_of(target);
    if (Status stored = insert_target_row_at(*database, ip, record); !stored)
        return stored;
    kept_settings().stored_target({ip, std::move(record)});
    return {};
}

}  // namespace

Result<std::optional<Target>> find_target(std::string_view name) {
    Result<std::optional<Target>> found = std::nullopt;
    kept_settings().with_kept(
        [&](const Result<LatestSettings>& latest, const Result<std::vector<TargetRow>>& rows) {
            if (name == kMainTarget) {
                if (!latest)
                    found = std::unexpected(latest.error());
                else
                    found = main_target(*latest, rows);
                return;
            }
            if (!rows) {
                found = std::unexpected(rows.error());
                return;
            }
            for (const TargetRow& row : *rows) {
                if (row.record.name == name) {
                    found = target_of(row.record);
                    return;
                }
            }
        });
    return found;
}

Result<TargetList> list_targets() {
    Result<TargetList> list = TargetList{};
    kept_settings().with_kept(
        [&](const Result<LatestSettings>& latest, const Result<std::vector<TargetRow>>& rows) {
            if (!latest) {
                list = std::unexpected(latest.error());
                return;
            }
            list->targets.push_back(main_target(*latest, rows));
            if (!rows) {
                list->unread = rows.error();
                return;
            }
            for (const TargetRow& row : *rows) {
                if (row.record.name == kMainTarget)
                    continue;
                if (std::optional<Target> target = target_of(row.record))
                    list->targets.push_back(std::move(*target));
            }
        });
    return list;
}

std::string not_absolute_message(std::string_view location) {
    return "Text drop to \"" + std::string(location) +
           "\" refused: a full path is needed, and the location is not one.";
}

void drop_text(const Target& target, std::string text, DropOptions options,
               std::move_only_function<void(Result<Replacement>)> done) {
    const std::optional<std::chrono::seconds> clear =
        options.clear ? options.clear : target.clear_after;
    drops_in_progress.fetch_add(1, std::memory_order_relaxed);
    std::string order = target.location;
    target_work().run<Result<Replacement>>(
        std::move(order),
        [location = target.location, text = std::move(text), replace = options.replace, clear,
         touch_failures = std::move(options.touch_failures)]() mutable {
            // A drop that has the program to itself answers before the replaced file is let go
            // (freeing its space can take as long as the rest of the replace). With other drops
            // in progress the time would only go to them, and an open file that loses its name
            // costs the file system a little more: it is closed at once.
            const ReplacedFile replaced = drops_in_progress.load(std::memory_order_relaxed) == 1
                                              ? ReplacedFile::hand_back
                                              : ReplacedFile::close;
            return write_in_order(location, text, replace, replaced, clear,
                                  std::move(touch_failures));
        },
        [done = std::move(done)](Result<Result<Replacement>> written) mutable {
            drops_in_progress.fetch_sub(1, std::memory_order_relaxed);
            if (!written)
                return done(std::unexpected(std::move(written.error())));
            done(std::move(*written));
        });
}

void choose_main_location(std::string ip, std::string location,
                          std::move_only_function<void(Result<LatestSettings>)> done) {
    store_in_order<LatestSettings>(
        [ip = std::move(ip), location = std::move(location)]() mutable {
            return store_main_location(ip, std::move(location));
        },
        [done = std::move(done)](Result<LatestSettings> latest) mutable {
            if (latest)
                tell_text_of(latest->settings.location);
            done(std::move(latest));
        });
}

void change_target(std::string ip, Target target, std::size_t max_targets,
                   std::move_only_function<void(Result<Change>)> done) {
    store_in_order<Change>(
        [ip = std::move(ip), target = std::move(target), max_targets]() -> Result<Change> {
            const Result<std::optional<Target>> before = find_target(target.name);
            if (!before)
                return std::unexpected(before.error());
            if (target.is_main()) {
                Result<LatestSettings> stored = store_main_location(ip, target.location);
                if (!stored)
                    return std::unexpected(std::move(stored.error()));
                const bool options_changed = !*before ||
                                             (*before)->clear_after != target.clear_after ||
                                             (*before)->obs_input != target.obs_input;
                if (options_changed) {
                    if (Status kept = store_target_row(ip, target); !kept)
                        return std::unexpected(std::move(kept.error()));
                }
                tell_text_of(target.location);
                return Change::stored;
            }
            if (!*before) {
                const Result<TargetList> all = list_targets();
                if (!all)
                    return std::unexpected(all.error());
                if (all->targets.size() - 1 >= max_targets)
                    return Change::limit_reached;
            }
            if (Status kept = store_target_row(ip, target); !kept)
                return std::unexpected(std::move(kept.error()));
            if (!*before || (*before)->location != target.location)
                tell_text_of(target.location);
            return Change::stored;
        },
        std::move(done));
}

void remove_target(std::string ip, std::string name,
                   std::move_only_function<void(Result<bool>)> done) {
    if (name == kMainTarget)
        return done(fail("The main target cannot be removed; choose another location instead."));
    store_in_order<bool>(
        [ip = std::move(ip), name = std::move(name)]() -> Result<bool> {
            const Result<std::optional<Target>> before = find_target(name);
            if (!before)
                return std::unexpected(before.error());
            if (!*before)
                return false;
            const Result<std::filesystem::path> database = settings_db_path();
            if (!database)
                return std::unexpected(database.error());
            if (Status stored = insert_target_removal_at(*database, ip, name); !stored)
                return std::unexpected(std::move(stored.error()));
            kept_settings().stored_removal(name);
            return true;
        },
        std::move(done));
}

void listen(std::string_view name, std::shared_ptr<TextListener> listener) {
    text_listeners().listen(name, std::move(listener));
}

void read_text_in_order(const Target& target, std::move_only_function<void(std::string)> in_order,
                        std::move_only_function<void(Status)> done) {
    std::string order = target.location;
    target_work().run(
        std::move(order),
        [location = target.location, in_order = std::move(in_order)]() mutable {
            in_order(read_overlay_text(location));
        },
        std::move(done));
}

}  // namespace oxu::targets
