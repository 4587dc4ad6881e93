// The platform-neutral inside of the tray: the menu's index table and the queue that carries
// selections from the window's thread to the thread that runs the actions.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/tray.h"

namespace oxu::tray_detail {

// Menu entries by index. The index counter starts at 0 and goes up by one per entry; an
// entry's index is both its position in the menu and its identifier.
class MenuTable {
  public:
    struct Entry {
        std::string text;  // empty for a separator
        bool separator = false;
    };

    // The index the next entry gets.
    std::size_t next_index() const { return entries_.size(); }

    // Appends an item and registers `action` under its index (replacing an earlier action).
    std::size_t add_item(std::string text, TrayAction action);

    // Appends a separator, which has no action.
    std::size_t add_separator();

    // The action registered under `index`, or nothing (separators, unknown indexes).
    std::optional<TrayAction> action_at(std::size_t index) const;

    // The first item whose text equals `line` with surrounding white space removed, compared
    // without regard to ASCII letter case. Separators never match.
    std::optional<std::size_t> find_item(std::string_view line) const;

    const std::vector<Entry>& entries() const { return entries_; }

  private:
    std::vector<Entry> entries_;
    std::map<std::size_t, TrayAction> actions_;
};

// Selections in the order made. Pushing never blocks; popping blocks until a selection
// arrives or the queue is closed. Closing drops what is still queued.
class SelectionQueue {
  public:
    void push(std::size_t index);  // ignored once closed
    void close();

    // The oldest selection, or nothing once the queue is closed.
    std::optional<std::size_t> pop();

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::size_t> items_;
    bool closed_ = false;
};

// Pops selections and hands each to `run`, one at a time, until the queue is closed (success)
// or `run` fails (that error; later selections stay unhandled).
Status dispatch_selections(SelectionQueue& queue,
                           const std::function<Status(std::size_t index)>& run);

}  // namespace oxu::tray_detail
