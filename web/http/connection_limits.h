// How many connections the server holds open at once, and which one gives way when a new one
// would pass a limit. There are two limits: one on all connections, and a smaller one on the
// connections from any one client address other than a loopback one, so that one host on the
// network cannot take every place. Shared by the accepting thread and every worker: each call
// takes one lock and does a constant amount of work besides one hash lookup.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace oxu::web {

struct ConnectionCaps {
    std::size_t total = 1;       // open connections at once
    std::size_t per_client = 1;  // open connections from one address that is not loopback
};

// The caps for `max_connections` in a process that may hold `open_files` descriptors (nothing:
// no such limit) and runs `workers` event loops: the total is `max_connections`, lowered so that
// the program's own files, database, log and event loops keep room beside the connections; a
// client address may hold an eighth of the total (at least one).
ConnectionCaps connection_caps(std::uint32_t max_connections,
                               std::optional<std::uint64_t> open_files, unsigned workers);

class ConnectionLimits {
  public:
    // A connection as the limits see it.
    class Member {
      public:
        virtual ~Member() = default;
        // Another connection needs this one's place. Called on the thread that admitted the
        // newcomer, without the lock held, so the member hands the work to its own thread: one
        // still idle closes at once, one that has begun a request closes after answering it.
        virtual void give_way() = 0;
    };

    using Id = std::uint64_t;

    struct Admission {
        bool admitted = false;
        Id id = 0;  // the newcomer's, when admitted
        // The connection that must give way for the newcomer; it no longer counts.
        std::shared_ptr<Member> evicted;
        // Set on a refusal when it is time to log refusals: how many there were since the last
        // time (this one included). At most one report each kReportInterval.
        std::optional<std::size_t> refusals_to_report;
    };

    static constexpr std::chrono::seconds kReportInterval{10};

    explicit ConnectionLimits(ConnectionCaps caps) : caps_(caps) {}

    // Counts a new connection from `client` (its address as text; a loopback address is exempt
    // from the per-client cap), which starts out waiting for its first request. When a cap is
    // reached, a connection within that cap's scope (that client's, or all) gives way: the one
    // idle longest after a response, else the one that has waited longest without sending a
    // byte. When every one is busy with a request, the newcomer is refused.
    Admission admit(std::weak_ptr<Member> member, std::string_view client, bool loopback);

    // The connection has answered a request and waits idle for the next one.
    void waiting(Id id);
    // The connection has received the first bytes of a request.
    void working(Id id);
    // The connection has closed. Ids that gave way, or are unknown, are ignored.
    void leave(Id id);

    ConnectionCaps caps() const { return caps_; }
    // Connections counted now.
    std::size_t open() const;

  private:
    // Idle connections of one scope, oldest first: those idle after a response, and those that
    // have not sent a byte yet.
    struct IdleQueues {
        std::list<Id> after_response;
        std::list<Id> before_request;
    };
    struct Client {
        std::size_t open = 0;
        IdleQueues idle;
    };
    enum class State { before_request, working, after_response };
    struct Entry {
        std::weak_ptr<Member> member;
        Client* client = nullptr;  // nothing for a loopback connection
        std::string client_key;
        State state = State::before_request;
        std::list<Id>::iterator in_all;
        std::list<Id>::iterator in_client;
    };

    // The member to give way within `queues`, removed from the count; nothing when none is idle.
    std::optional<std::shared_ptr<Member>> evict_from(IdleQueues& queues);
    void unlist(Entry& entry);
    void list_idle(Id id, Entry& entry, State state);
    void remove(std::unordered_map<Id, Entry>::iterator at);

    const ConnectionCaps caps_;
    mutable std::mutex mutex_;
    std::unordered_map<Id, Entry> entries_;
    std::unordered_map<std::string, Client> clients_;
    IdleQueues idle_;
    Id next_id_ = 1;
    std::size_t refusals_ = 0;  // since the last report
    std::optional<std::chrono::steady_clock::time_point> last_report_;
};

// A connection's place in the limits, given back when it is destroyed.
class ConnectionMembership {
  public:
    ConnectionMembership() = default;
    ConnectionMembership(ConnectionLimits& limits, ConnectionLimits::Id id)
        : limits_(&limits), id_(id) {}
    ~ConnectionMembership() {
        if (limits_ != nullptr)
            limits_->leave(id_);
    }
    ConnectionMembership(const ConnectionMembership&) = delete;
    ConnectionMembership& operator=(const ConnectionMembership&) = delete;
    ConnectionMembership& operator=(ConnectionMembership&& other) noexcept {
        std::swap(limits_, other.limits_);
        std::swap(id_, other.id_);
        return *this;
    }

    void waiting() {
        if (limits_ != nullptr)
            limits_->waiting(id_);
    }
    void working() {
        if (limits_ != nullptr)
            limits_->working(id_);
    }

  private:
    ConnectionLimits* limits_ = nullptr;
    ConnectionLimits::Id id_ = 0;
};

}  // namespace oxu::web
