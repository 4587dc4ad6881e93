#include "web/http/requests_in_progress.h"

namespace oxu::web {

void RequestsInProgress::begin() {
    count_.fetch_add(1);
}

bool RequestsInProgress::try_begin() {
    // The same pairing as in end(): the count is raised before closing_ is read, and
    // close_and_wait sets closing_ before it reads the count.
    count_.fetch_add(1);
    if (!closing_.load())
        return true;
    end();
    return false;
}

void RequestsInProgress::end() {
    // The count is lowered before closing_ is read, and close_and_wait sets closing_ before it
    // reads the count: one of the two sees the other, so the last end() never goes unheard.
    // Taking the lock before notifying keeps the notice from falling between the waiter's look
    // at the count and its wait.
    if (count_.fetch_sub(1) == 1 && closing_.load()) {
        const std::lock_guard lock(mutex_);
        idle_.notify_all();
    }
}

bool RequestsInProgress::closing() const {
    return closing_.load();
}

bool RequestsInProgress::close_and_wait(std::chrono::milliseconds grace) {
    closing_.store(true);
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, grace, [this] { return count_.load() == 0; });
}

}  // namespace oxu::web
