#include "platform/tray_menu.h"

#include <utility>

namespace oxu::tray_detail {
namespace {

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::size_t MenuTable::add_item(std::string text, TrayAction action) {
    const std::size_t index = next_index();
    entries_.push_back(Entry{std::move(text), false});
    actions_[index] = std::move(action);
    return index;
}

std::size_t MenuTable::add_separator() {
    const std::size_t index = next_index();
    entries_.push_back(Entry{{}, true});
    return index;
}

std::optional<TrayAction> MenuTable::action_at(std::size_t index) const {
    const auto found = actions_.find(index);
    if (found == actions_.end() || !found->second) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<std::size_t> MenuTable::find_item(std::string_view line) const {
    const std::string_view wanted = trim(line);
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
    while (const auto index = queue.pop()) {
        if (auto status = run(*index); !status) {
            return status;
        }
    }
    return {};
}

}  // namespace oxu::tray_detail
