/*
 * Caps how many connections are open, in total and per client address, and makes room by evicting
 * idle ones. admit enters a connection as idle; working takes it out of the idle queues, waiting
 * puts it back after a response, and leave removes it. An idle connection stands in the overall
 * queue and, unless admitted as loopback, in its client's queue too. The public calls take the
 * mutex; the helpers they share take no lock and count on the caller's.
 */
#include "web/http/connection_limits.h"

#include <algorithm>
#include <utility>

namespace oxu::web {

namespace {

// Descriptors the program holds besides its connections: standard streams, the listening socket,
// the database and its journal, the target, the icon and the log file, with room to spare...
constexpr std::uint64_t kOwnFiles = 32;
// ...and each event loop's own (epoll, its wake-up and timer descriptors).
constexpr std::uint64_t kFilesPerLoop = 4;
// A client address may hold this share of the total.
constexpr std::size_t kClientShare = 8;

}  // namespace

ConnectionCaps connection_caps(std::uint32_t max_connections,
                               std::optional<std::uint64_t> open_files, unsigned workers) {
    std::uint64_t total = std::max<std::uint32_t>(max_connections, 1);
    if (open_files) {
        const std::uint64_t reserved = kOwnFiles + kFilesPerLoop * (std::uint64_t{workers} + 1);
        // The comparison keeps the unsigned subtraction from wrapping and leaves at least one
        // connection. With 1000 connections asked for, 1024 files and 3 workers, 32 + 4 * 4 = 48
        // are reserved, so the total is 976 and a client may hold 122.
        total = std::min(total, *open_files > reserved ? *open_files - reserved : 1);
    }
    ConnectionCaps caps;
    caps.total = static_cast<std::size_t>(total);
    caps.per_client = std::max<std::size_t>(caps.total / kClientShare, 1);
    return caps;
}

ConnectionLimits::Admission ConnectionLimits::admit(std::weak_ptr<Member> member,
                                                    std::string_view client, bool loopback) {
    Admission admission;
    std::lock_guard lock(mutex_);
    Client* own = loopback ? nullptr : &clients_[std::string(client)];
    // Makes a place within `queues`' scope when it is full; false when nobody can give way.
    const auto make_room = [&](bool full, IdleQueues& queues) {
        if (!full)
            return true;
        auto evicted = evict_from(queues);
        if (evicted)
            admission.evicted = std::move(*evicted);
        return evicted.has_value();
    };
    // The client's own cap comes first, because an eviction there also frees a place in the total.
    // A client at its cap with nothing idle is refused even when the total has room.
    if (make_room(own != nullptr && own->open >= caps_.per_client, own ? own->idle : idle_) &&
        make_room(entries_.size() >= caps_.total, idle_)) {
        // A connection that gave way may have been its client's last, which removed the client.
        own = loopback ? nullptr : &clients_[std::string(client)];
        const Id id = next_id_++;
        Entry& entry = entries_[id];
        entry.member = std::move(member);
        entry.client = own;
        if (own != nullptr) {
            entry.client_key = std::string(client);
            ++own->open;
        }
        list_idle(id, entry, State::before_request);
        admission.admitted = true;
        admission.id = id;
        return admission;
    }

    // The lookup at the top may have created this record; without the removal, refused addresses
    // would pile up.
    if (const auto found = clients_.find(std::string(client));
        !loopback && found != clients_.end() && found->second.open == 0) {
        clients_.erase(found);
    }
    ++refusals_;
    const auto now = std::chrono::steady_clock::now();
    // The first refusal is reported at once, and later ones are summed until the interval has
    // passed: five silent ones and the next give 6.
    if (!last_report_ || now - *last_report_ >= kReportInterval) {
        last_report_ = now;
        admission.refusals_to_report = std::exchange(refusals_, 0);
    }
    return admission;
}

std::optional<std::shared_ptr<ConnectionLimits::Member>> ConnectionLimits::evict_from(
    IdleQueues& queues) {
    // Connections that have had a response go before those still to send a request; the front has
    // been idle longest.
    std::list<Id>& queue =
        queues.after_response.empty() ? queues.before_request : queues.after_response;
    if (queue.empty())
        return std::nullopt;
    const auto at = entries_.find(queue.front());
    // Locked before remove destroys the entry. The pointer is null if the member is already gone,
    // yet its place still counts as freed.
    std::shared_ptr<Member> member = at->second.member.lock();
    remove(at);
    return member;
}

void ConnectionLimits::waiting(Id id) {
    std::lock_guard lock(mutex_);
    const auto at = entries_.find(id);
    if (at == entries_.end())
        return;
    // Leaves the old queue first, so a repeated call moves the connection to the back instead of
    // listing it twice.
    unlist(at->second);
    list_idle(id, at->second, State::after_response);
}

void ConnectionLimits::working(Id id) {
    std::lock_guard lock(mutex_);
    const auto at = entries_.find(id);
    if (at != entries_.end())
        unlist(at->second);
}

void ConnectionLimits::leave(Id id) {
    std::lock_guard lock(mutex_);
    const auto at = entries_.find(id);
    if (at != entries_.end())
        remove(at);
}

std::size_t ConnectionLimits::open() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void ConnectionLimits::unlist(Entry& entry) {
    if (entry.state == State::working)
        return;
    const bool after = entry.state == State::after_response;
    (after ? idle_.after_response : idle_.before_request).erase(entry.in_all);
    if (entry.client != nullptr) {
        IdleQueues& own = entry.client->idle;
        (after ? own.after_response : own.before_request).erase(entry.in_client);
    }
    entry.state = State::working;
}

void ConnectionLimits::list_idle(Id id, Entry& entry, State state) {
    const bool after = state == State::after_response;
    std::list<Id>& all = after ? idle_.after_response : idle_.before_request;
    entry.in_all = all.insert(all.end(), id);
    if (entry.client != nullptr) {
        IdleQueues& own = entry.client->idle;
        std::list<Id>& queue = after ? own.after_response : own.before_request;
        entry.in_client = queue.insert(queue.end(), id);
    }
    entry.state = state;
}

void ConnectionLimits::remove(std::unordered_map<Id, Entry>::iterator at) {
    Entry& entry = at->second;
    // Comes first because it erases from the client's queue, which goes away with the client's
    // last connection. The client is erased before the entry because client_key lives in the
    // entry.
    unlist(entry);
    if (entry.client != nullptr && --entry.client->open == 0)
        clients_.erase(entry.client_key);
    entries_.erase(at);
}

}  // namespace oxu::web
