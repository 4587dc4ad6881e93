// A value that the server thread reports once, and the one watcher that waits to hear it: the
// shape of both things the web server tells the rest of the program (web/port_cell.h,
// web/server_failure.h).
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace oxu::web {

template <class T>
class NoticeCell {
  public:
    using Notice = std::function<void(const T& value)>;

    // Registers `notice` and returns its id for unwatch(). The notice runs once: at once, on the
    // calling thread, when the value has been reported already (it is then not kept); otherwise
    // on the reporting thread when it is. It runs under the cell's lock, so it must not watch or
    // unwatch. A newer watcher replaces an older one.
    unsigned watch(Notice notice) {
        const std::lock_guard lock(mutex_);
        const unsigned id = ++last_id_;
        if (value_) {
            notice(*value_);
            return id;
        }
        watcher_ = std::move(notice);
        watcher_id_ = id;
        return id;
    }

    // Forgets the notice of watch `id`, if it is still kept; waits until a call of it in progress
    // has returned.
    void unwatch(unsigned id) {
        const std::lock_guard lock(mutex_);
        if (watcher_id_ == id) {
            watcher_ = nullptr;
            watcher_id_ = 0;
        }
    }

    // Keeps the first value reported and tells the watcher, if any; later reports are ignored.
    void report(T value) {
        const std::lock_guard lock(mutex_);
        if (value_) {
            return;
        }
        value_ = std::move(value);
        if (watcher_) {
            const Notice notice = std::exchange(watcher_, nullptr);
            watcher_id_ = 0;
            notice(*value_);
        }
    }

  private:
    std::mutex mutex_;  // guards everything below; held while a notice runs
    std::optional<T> value_;
    Notice watcher_;
    unsigned watcher_id_ = 0;  // of the watch that registered `watcher_`; 0 for none
    unsigned last_id_ = 0;
};

}  // namespace oxu::web
