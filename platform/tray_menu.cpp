/*
 * Keeps the menu's entries and their actions, and passes chosen indexes between threads. One
 * thread pushes an index; dispatch_selections pops it and runs the callback with the queue
 * unlocked, so an action may push or close. The table has no lock of its own.
 */
#include "platform/tray_menu.h"

#include <utility>

#include "platform/ascii.h"

namespace oxu::tray_detail {

std::size_t MenuTable::add_item(std::string text, TrayAction action) {
    const std::size_t index = next_index();
    entries_.push_back(Entry{std::move(text), false});
    actions_[index] = std::move(action);
    return index;
}

std::size_t MenuTable::add_separator() {
    // A separator uses up an index too: item, separator, item get 0, 1 and 2, with actions under 0
    // and 2.
    const std::size_t index = next_index();
    entries_.push_back(Entry{{}, true});
    return index;
}

std::optional<TrayAction> MenuTable::action_at(std::size_t index) const {
    const auto found = actions_.find(index);
    // An empty function counts as no action; calling it would throw.
    if (found == actions_.end() || !found->second) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<std::size_t> MenuTable::find_item(std::string_view line) const {
    const std::string_view wanted = trim(line, kWhiteSpace);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (!entries_[i].separator && equal_ignoring_case(entries_[i].text, wanted)) {
            return i;
        }
    }
    return std::nullopt;
}

void SelectionQueue::push(std::size_t index) {
    {
        const std::lock_guard lock(mutex_);
        if (closed_) {
            return;
        }
        items_.push_back(index);
    }
    ready_.notify_one();
}

void SelectionQueue::close() {
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        items_.clear();
    }
    ready_.notify_all();
}

std::optional<std::size_t> SelectionQueue::pop() {
    std::unique_lock lock(mutex_);
    // The condition also covers spurious wake-ups and a push made before the wait.
    ready_.wait(lock, [&] { return closed_ || !items_.empty(); });
    if (closed_) {
        return std::nullopt;
    }
    const std::size_t index = items_.front();
    items_.pop_front();
    return index;
}

Status dispatch_selections(SelectionQueue& queue,
                           const std::function<Status(std::size_t index)>& run) {
    // Tests the optional, not the number, so index 0 runs too.
    while (const auto index = queue.pop()) {
        if (auto status = run(*index); !status) {
            return status;
        }
    }
    return {};
}

}  // namespace oxu::tray_detail
