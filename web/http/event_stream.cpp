/*
 * Passes messages from a Broadcast to streams that fetch them at their own pace. Messages are
 * numbered and held once in the broadcast, and each stream remembers the next number it needs. A
 * reader is woken once, then calls take() until it returns nothing, which lists the stream as
 * idle; send() wakes the listed streams.
 */
#include "web/http/event_stream.h"

#include <algorithm>
#include <utility>

namespace oxu::web {

// Locks are taken in one order: a stream's, then its broadcast's. A broadcast wakes its streams
// after letting go of its own.

EventStream::EventStream(std::string heartbeat, std::chrono::milliseconds heartbeat_every)
    : heartbeat_(std::move(heartbeat)), heartbeat_every_(heartbeat_every) {}

bool EventStream::open() const {
    std::lock_guard hold(lock_);
    return !ended_;
}

void EventStream::attach(std::function<void()> wake) {
    std::lock_guard hold(lock_);
    if (ended_)
        return;
    wake_ = std::move(wake);
    bool waiting = first_.has_value();
    if (!waiting && broadcast_) {
        std::lock_guard hold_broadcast(broadcast_->lock_);
        // With first_kept_ 5 and three messages kept, the next number is 8, so a stream at 7 has
        // one waiting.
        waiting = broadcast_->first_kept_ + broadcast_->kept_.size() > next_;
    }
    woken_ = waiting;
    if (woken_)
        wake_();
}

std::optional<std::string> EventStream::take() {
    std::lock_guard hold(lock_);
    if (ended_)
        return std::nullopt;
    std::string messages = first_ ? std::move(*first_) : std::string();
    first_.reset();
    if (broadcast_) {
        Broadcast& broadcast = *broadcast_;
        std::lock_guard hold_broadcast(broadcast.lock_);
        next_ = broadcast.append_since(next_, messages);
        // Done under the same lock as the check for messages, so no send() can slip in between.
        // The round number keeps a stream from being listed twice.
        if (messages.empty() && listed_idle_ != broadcast.idle_round_) {
            listed_idle_ = broadcast.idle_round_;
            broadcast.idle_.push_back(weak_from_this());
        }
    }
    if (messages.empty()) {
        // Only an empty take() allows another wake.
        woken_ = false;
        return std::nullopt;
    }
    return messages;
}

void EventStream::end() {
    std::lock_guard hold(lock_);
    ended_ = true;
    first_.reset();
    wake_ = nullptr;
}

void EventStream::wake() {
    std::lock_guard hold(lock_);
    if (ended_ || !wake_ || woken_)
        return;
    woken_ = true;
    wake_();
}

std::shared_ptr<Broadcast> Broadcast::make() {
    return std::shared_ptr<Broadcast>(new Broadcast());
}

void Broadcast::join(const std::shared_ptr<EventStream>& stream, std::string first) {
    std::lock_guard hold_stream(stream->lock_);
    if (stream->ended_ || stream->broadcast_)
        return;
    {
        std::lock_guard hold(lock_);
        std::erase_if(streams_, [](const std::weak_ptr<EventStream>& s) { return s.expired(); });
        streams_.push_back(stream);
        // Messages already kept are skipped; `first` is what the newcomer gets instead.
        stream->next_ = first_kept_ + kept_.size();
    }
    stream->broadcast_ = shared_from_this();
    stream->first_.emplace(std::move(first));
    if (stream->wake_ && !stream->woken_) {
        stream->woken_ = true;
        stream->wake_();
    }
}

void Broadcast::send(std::string message) {
    std::vector<std::weak_ptr<EventStream>> idle;
    {
        std::lock_guard hold(lock_);
        kept_bytes_ += message.size();
        kept_.push_back(std::move(message));
        // The newest message stays even when it alone exceeds kKeptBytes.
        while (kept_.size() > 1 && kept_bytes_ > kKeptBytes) {
            kept_bytes_ -= kept_.front().size();
            kept_.pop_front();
            ++first_kept_;
        }
        idle.swap(idle_);
        ++idle_round_;
    }
    for (const std::weak_ptr<EventStream>& weak : idle)
        if (const std::shared_ptr<EventStream> stream = weak.lock())
            stream->wake();
}

std::size_t Broadcast::listeners() const {
    std::vector<std::weak_ptr<EventStream>> streams;
    {
        std::lock_guard hold(lock_);
        // Copied because open() takes the stream's lock, which must not be taken under the
        // broadcast's.
        streams = streams_;
    }
    return static_cast<std::size_t>(
        std::count_if(streams.begin(), streams.end(), [](const std::weak_ptr<EventStream>& weak) {
            const std::shared_ptr<EventStream> stream = weak.lock();
            return stream && stream->open();
        }));
}

std::uint64_t Broadcast::append_since(std::uint64_t from, std::string& out) const {
    const std::uint64_t end = first_kept_ + kept_.size();
    if (from >= end)
        return end;
    // A stream that fell behind the kept messages gets only the newest. With messages 5 to 7 kept,
    // 3 yields message 7, while 6 yields 6 and 7; both continue at 8.
    if (from < first_kept_) {
        out += kept_.back();
        return end;
    }
    for (std::size_t i = static_cast<std::size_t>(from - first_kept_); i < kept_.size(); ++i)
        out += kept_[i];
    return end;
}

}  // namespace oxu::web
