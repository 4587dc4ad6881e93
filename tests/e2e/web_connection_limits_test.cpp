// How many connections the program holds: when `max_connections` is reached the connection idle
// longest gives way, one address on the network holds an eighth of the places at most, and on
// Linux the program raises its own open-files limit so that the default can be reached.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/http_client.h"
#include "tests/support/program.h"

#if !defined(_WIN32)
#include <sys/resource.h>

#include <fstream>
#include <sstream>

#include "tests/support/network_peer.h"
#endif

namespace oxu::test {
namespace {

using Connections = std::vector<std::unique_ptr<Connection>>;

// A request answered on `connection`, which stays open.
void expect_answered(Connection& connection) {
    ASSERT_TRUE(connection.send(http_request("GET", "/missing")));
    const auto response = connection.receive();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 404);
}

// Four places. Idle waits outlast the hang guard, so a connection seen to close within it has
// given way, not timed out.
ProgramOptions four_places() {
    return loopback_options({{"OXU_PYREL_MAX_CONNECTIONS", "4"},
                             {"OXU_PYREL_KEEP_ALIVE", "120"},
                             {"OXU_PYREL_READ_TIMEOUT", "120"}});
}

TEST(WebConnectionLimits, TheConnectionIdleLongestAfterAnAnswerGivesWayFirst) {
    Program program(four_places());
    const auto port = program.wait_for_port();
    ASSERT_TRUE(port) << program.output();

    Connections held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<Connection>(*port));
        expect_answered(*held.back());
        // The program counts a connection as idle just after its answer has gone out; the
        // pause makes sure held[0] has been idle longest.
        if (i == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    Connection newcomer(*port);
    expect_answered(newcomer);
    EXPECT_TRUE(held[0]->closed_silently());
    for (int i = 1; i < 4; ++i) {
        SCOPED_TRACE(i);
        expect_answered(*held[i]);
    }
}

TEST(WebConnectionLimits, SilentConnectionsGiveWayAndBusyOnesAreKept) {
    Program program(four_places());
    const auto port = program.wait_for_port();
    ASSERT_TRUE(port) << program.output();

    // Four connections that never send a byte hold nobody else out: each newcomer takes the
    // place of the oldest.
    Connections silent;
    for (int i = 0; i < 8; ++i)
        silent.push_back(std::make_unique<Connection>(*port));
    Connection working(*port);
    expect_answered(working);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(silent[i]->closed_silently());
    }

    // Four connections each part-way through a request are all kept; a fifth is closed
    // unanswered, and the four are answered when their requests end.
    Connections busy;
    for (int i = 0; i < 4; ++i) {
        busy.push_back(std::make_unique<Connection>(*port));
        ASSERT_TRUE(busy.back()->send("GET /missing HTTP/1.1\r\n"));
        // The program has read the request's first bytes before the next connection comes;
        // otherwise this one would still count as silent and give way.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    Connection refused(*port);
    refused.send(http_request("GET", "/missing"));
    EXPECT_TRUE(refused.closed_silently()) << refused.pending();
    for (auto& connection : busy) {
        ASSERT_TRUE(connection->send("Host: 127.0.0.1\r\n\r\n"));
        const auto response = connection->receive();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 404);
    }
    const auto warned = program.wait_for_line("Connection limit reached");
    ASSERT_TRUE(warned) << program.output();
    EXPECT_NE(warned->find("Warning: Connection limit reached: 1 new connection(s) closed "
                           "unanswered, the last from 127.0.0.1."),
              std::string::npos)
        << *warned;
}

#if !defined(_WIN32)

TEST(WebConnectionLimits, OneHostOnTheNetworkCannotTakeEveryPlace) {
    NetworkPeer other;
    if (!other.skip_reason().empty())
        GTEST_SKIP() << "no second computer: " << other.skip_reason();
    // 16 places, 2 for each address on the network; this computer's own are not counted apart.
    Program program(loopback_options({{"OXU_PYREL_ADDRESS", "0.0.0.0"},
                                      {"OXU_PYREL_MAX_CONNECTIONS", "16"},
                                      {"OXU_PYREL_KEEP_ALIVE", "120"},
                                      {"OXU_PYREL_READ_TIMEOUT", "120"}}));
    const auto port = program.wait_for_port();
    ASSERT_TRUE(port) << program.output();

    Connections remote;
    ASSERT_TRUE(other.run_inside([&] {
        for (int i = 0; i < 10; ++i)
            remote.push_back(std::make_unique<Connection>(*port, other.host_address()));
    }));
    ASSERT_EQ(remote.size(), 10u);
    // The host keeps its two newest connections; a loopback client still finds room for 13.
    Connections local;
    for (int i = 0; i < 13; ++i)
        local.push_back(std::make_unique<Connection>(*port));
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(remote[i]->closed_silently());
    }
    expect_answered(*remote[8]);
    expect_answered(*remote[9]);
    for (auto& connection : local)
        expect_answered(*connection);

    // With both of its places busy, the host's next connection is closed unanswered; another
    // client is not affected.
    ASSERT_TRUE(remote[8]->send("GET /missing HTTP/1.1\r\n"));
    ASSERT_TRUE(remote[9]->send("GET /missing HTTP/1.1\r\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the program has read them
    std::unique_ptr<Connection> refused;
    ASSERT_TRUE(other.run_inside(
        [&] { refused = std::make_unique<Connection>(*port, other.host_address()); }));
    refused->send(http_request("GET", "/missing"));
    EXPECT_TRUE(refused->closed_silently());
    const auto drop = round_trip(*port, http_request("GET", "/missing"));
    ASSERT_TRUE(drop);
    EXPECT_EQ(drop->status, 404);
    const auto warned = program.wait_for_line("Connection limit reached");
    ASSERT_TRUE(warned) << program.output();
    EXPECT_NE(warned->find("the last from " + other.peer_address() + "."), std::string::npos)
        << *warned;
}

// The "Max open files" soft and hard limits of a running process.
std::pair<std::string, std::string> open_files_limits(int process_id) {
    std::ifstream limits("/proc/" + std::to_string(process_id) + "/limits");
    std::string line;
    while (std::getline(limits, line)) {
        if (line.starts_with("Max open files")) {
            std::istringstream fields(line.substr(std::string("Max open files").size()));
            std::string soft;
            std::string hard;
            fields >> soft >> hard;
            return {soft, hard};
        }
    }
    return {};
}

TEST(WebConnectionLimits, TheProgramRaisesItsOpenFilesLimitToTheHardLimit) {
    rlimit own{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    if (own.rlim_max <= 256)
        GTEST_SKIP() << "the hard limit leaves nothing to raise";
    // Started with a low soft limit, as from a default shell.
    rlimit low = own;
    low.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    Program program(loopback_options());
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &own), 0);
    ASSERT_TRUE(program.wait_for_port()) << program.output();
    const auto [soft, hard] = open_files_limits(program.process_id());
    EXPECT_FALSE(hard.empty());
    EXPECT_EQ(soft, hard);
}

#endif

}  // namespace
}  // namespace oxu::test
