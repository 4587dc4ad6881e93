// Which connection gives way when a limit on open connections is reached.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "web/http/connection_limits.h"

namespace oxu::web {
namespace {

struct FakeMember : ConnectionLimits::Member {
    void give_way() override { ++asked; }
    int asked = 0;
};

// Admits connections backed by fake members and remembers their ids.
class Connections {
  public:
    explicit Connections(ConnectionCaps caps) : limits(caps) {}

    struct Admitted {
        std::shared_ptr<FakeMember> member;
        ConnectionLimits::Admission admission;
    };

    Admitted admit(const std::string& client, bool loopback = false) {
        auto member = std::make_shared<FakeMember>();
        members.push_back(member);
        return {member, limits.admit(member, client, loopback)};
    }

    ConnectionLimits limits;
    std::vector<std::shared_ptr<FakeMember>> members;  // kept alive for the test
};

TEST(ConnectionCaps, FollowTheSettingAndLeaveRoomForTheProgramsOwnFiles) {
    struct Case {
        std::uint32_t max_connections;
        std::optional<std::uint64_t> open_files;
        unsigned workers;
        std::size_t total;
        std::size_t per_client;
    };
    const Case cases[] = {
        {16384, std::nullopt, 4, 16384, 2048},  // Windows: no open-files limit
        {16384, 1048576, 4, 16384, 2048},
        {16384, 256, 4, 204, 25},  // 256 less 32 and 4 for each of the five loops
        {16384, 40, 4, 1, 1},
        {5, std::nullopt, 1, 5, 1},
        {1, 1024, 2, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.max_connections) + " " +
                     std::to_string(c.open_files.value_or(0)));
        const ConnectionCaps caps = connection_caps(c.max_connections, c.open_files, c.workers);
        EXPECT_EQ(caps.total, c.total);
        EXPECT_EQ(caps.per_client, c.per_client);
    }
}

TEST(ConnectionLimits, WhenFullTheLongestIdleAfterAResponseGivesWayThenTheOldestSilentOne) {
    Connections connections({3, 3});
    auto a = connections.admit("127.0.0.1", true);
    auto b = connections.admit("127.0.0.1", true);
    auto c = connections.admit("127.0.0.1", true);
    ASSERT_TRUE(a.admission.admitted && b.admission.admitted && c.admission.admitted);
    EXPECT_FALSE(a.admission.evicted || b.admission.evicted || c.admission.evicted);
    ConnectionLimits& limits = connections.limits;
    // c answered a request before b did: c has been idle longer. a is still silent.
    limits.working(c.admission.id);
    limits.working(b.admission.id);
    limits.waiting(c.admission.id);
    limits.waiting(b.admission.id);

    auto d = connections.admit("127.0.0.1", true);
    ASSERT_TRUE(d.admission.admitted);
    EXPECT_EQ(d.admission.evicted, c.member);
    auto e = connections.admit("127.0.0.1", true);
    ASSERT_TRUE(e.admission.admitted);
    EXPECT_EQ(e.admission.evicted, b.member);
    // None idle after a response: the one silent longest, a, gives way.
    auto f = connections.admit("127.0.0.1", true);
    ASSERT_TRUE(f.admission.admitted);
    EXPECT_EQ(f.admission.evicted, a.member);
    EXPECT_EQ(limits.open(), 3u);

    // Every one busy: the newcomer is refused, and the first refusal is reported.
    for (const auto* busy : {&d, &e, &f})
        limits.working(busy->admission.id);
    auto g = connections.admit("127.0.0.1", true);
    EXPECT_FALSE(g.admission.admitted);
    EXPECT_FALSE(g.admission.evicted);
    EXPECT_EQ(g.admission.refusals_to_report, 1u);
    auto h = connections.admit("127.0.0.1", true);
    EXPECT_FALSE(h.admission.admitted);
    EXPECT_FALSE(h.admission.refusals_to_report) << "reported again within the interval";

    // A place freed by a close is taken without anyone giving way.
    limits.leave(e.admission.id);
    auto i = connections.admit("127.0.0.1", true);
    EXPECT_TRUE(i.admission.admitted);
    EXPECT_FALSE(i.admission.evicted);
}

TEST(ConnectionLimits, OneClientAddressHoldsItsShareWhileOthersAndLoopbackGetIn) {
    Connections connections({6, 2});
    ConnectionLimits& limits = connections.limits;
    // Loopback connections, idle, are never taken for another client's place.
    auto local = connections.admit("::1", true);
    auto local_2 = connections.admit("127.0.0.1", true);
    auto local_3 = connections.admit("127.0.0.1", true);
    ASSERT_TRUE(local.admission.admitted && local_2.admission.admitted &&
                local_3.admission.admitted);

    auto first = connections.admit("10.231.0.2");
    auto second = connections.admit("10.231.0.2");
    ASSERT_TRUE(first.admission.admitted && second.admission.admitted);
    auto third = connections.admit("10.231.0.2");
    ASSERT_TRUE(third.admission.admitted);
    EXPECT_EQ(third.admission.evicted, first.member);

    // Its two places busy: that address is refused, another one is not.
    limits.working(second.admission.id);
    limits.working(third.admission.id);
    auto fourth = connections.admit("10.231.0.2");
    EXPECT_FALSE(fourth.admission.admitted);
    auto other = connections.admit("10.231.0.3");
    EXPECT_TRUE(other.admission.admitted);
    EXPECT_FALSE(other.admission.evicted);
    EXPECT_EQ(limits.open(), 6u);

    // Full: the total cap takes the idle connection of anyone, loopback ones included.
    auto seventh = connections.admit("10.231.0.4");
    ASSERT_TRUE(seventh.admission.admitted);
    EXPECT_EQ(seventh.admission.evicted, local.member);

    // A closed connection frees its address's place.
    limits.leave(third.admission.id);
    auto again = connections.admit("10.231.0.2");
    EXPECT_TRUE(again.admission.admitted);
}

TEST(ConnectionLimits, AConnectionThatGaveWayNoLongerCounts) {
    Connections connections({1, 1});
    ConnectionLimits& limits = connections.limits;
    auto old = connections.admit("10.231.0.2");
    auto newer = connections.admit("10.231.0.2");
    ASSERT_EQ(newer.admission.evicted, old.member);
    // What the evicted connection reports while it closes changes nothing.
    limits.waiting(old.admission.id);
    limits.working(old.admission.id);
    limits.leave(old.admission.id);
    EXPECT_EQ(limits.open(), 1u);
    limits.working(newer.admission.id);
    EXPECT_FALSE(connections.admit("10.231.0.2").admission.admitted);
    // A member already gone leaves its place all the same.
    limits.waiting(newer.admission.id);
    const ConnectionLimits::Id id = newer.admission.id;
    newer = {};
    connections.members.clear();
    auto last = connections.admit("10.231.0.9");
    EXPECT_TRUE(last.admission.admitted);
    EXPECT_FALSE(last.admission.evicted);
    limits.leave(id);
    EXPECT_EQ(limits.open(), 1u);
}

}  // namespace
}  // namespace oxu::web
