#include "web/http/event_stream.h"

#include <utility>

namespace oxu::web {

EventStream::EventStream(std::string heartbeat, std::chrono::milliseconds heartbeat_every)
    : heartbeat_(std::move(heartbeat)), heartbeat_every_(heartbeat_every) {}

void EventStream::send(std::string message) {
    std::lock_guard hold(lock_);
    if (ended_)
        return;
    waiting_ = std::move(message);
    if (wake_ && !woken_) {
        woken_ = true;
        wake_();
    }
}

bool EventStream::open() const {
    std::lock_guard hold(lock_);
    return !ended_;
}

void EventStream::attach(std::function<void()> wake) {
    std::lock_guard hold(lock_);
    if (ended_)
        return;
    wake_ = std::move(wake);
    woken_ = waiting_.has_value();
    if (woken_)
        wake_();
}

std::optional<std::string> EventStream::take() {
    std::lock_guard hold(lock_);
    std::optional<std::string> message = std::exchange(waiting_, std::nullopt);
    if (!message)
        woken_ = false;
    return message;
}

void EventStream::end() {
    std::lock_guard hold(lock_);
    ended_ = true;
    waiting_.reset();
    wake_ = nullptr;
}

}  // namespace oxu::web
