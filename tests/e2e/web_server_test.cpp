// The server in this process, over real loopback sockets, with handlers of the test's own:
// launch hooks and binding, and handlers that end with a fatal error or throw.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/console.h"
#include "platform/fatal.h"
#include "tests/support/http_client.h"
#include "web/http/handler.h"
#include "web/http/server.h"

namespace oxu::web {
namespace {

using test::Connection;
using test::http_request;

// Port 0 lets the system pick a free port, so tests running side by side do not compete for one.
// The port in use is known only after bind(), which puts it into server.config().
ServerConfig loopback_config(std::uint16_t workers) {
    ServerConfig config = default_config(Profile::production, 1);
    config.address = "127.0.0.1";
    config.port = 0;
    config.workers = workers;
    config.log = LogLevel::off;
    return config;
}

Route route(std::string path, Handler handler) {
    return Route{path, "GET", path, std::move(handler)};
}

// Serves on a thread of its own until the end of the test.
class Serving {
  public:
    // The server must already be bound and must outlive this object, because the thread keeps
    // using it through a reference until serve() returns.
    explicit Serving(Server& server) : server_(server), thread_([&server] { server.serve(); }) {}
    ~Serving() {
        // stop() has to come before join(): the thread is inside serve(), and join() would wait
        // for it without end. Doing both here also covers a failed ASSERT, which returns from the
        // test early; destroying a thread that is still joinable would end the whole process.
        server_.stop();
        thread_.join();
    }

  private:
    Server& server_;
    std::thread thread_;
};

TEST(WebServer, HooksRunOnceWithTheBoundPort) {
    Server server(loopback_config(1));
    std::vector<std::pair<std::string, std::uint16_t>> calls;
    server.attach_launch_hook("first",
                              [&](const ServerConfig& c) { calls.emplace_back("first", c.port); });
    server.attach_launch_hook("second",
                              [&](const ServerConfig& c) { calls.emplace_back("second", c.port); });
    ASSERT_TRUE(server.bind());
    const std::uint16_t port = server.config().port;
    EXPECT_NE(port, 0);
    // Nothing has called serve() yet, so two entries at this point show that the hooks run inside
    // bind(), in the order they were attached.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], std::make_pair(std::string("first"), port));
    EXPECT_EQ(calls[1], std::make_pair(std::string("second"), port));
}

TEST(WebServer, LocalhostBindsTheIpv4Loopback) {
    ServerConfig config = loopback_config(1);
    config.address = "localhost";
    Server server(config);
    server.mount(
        "/",
        {route("/ok", [](const RequestView&, Log&) -> Outcome { return html_response("ok"); })});
    ASSERT_TRUE(server.bind());
    // Declared after the server, so it is destroyed first and the thread is gone before the server
    // is.
    Serving serving(server);
    // On many systems "localhost" also stands for ::1, so the request goes to the IPv4 address
    // explicitly.
    const auto response =
        test::round_trip(server.config().port, http_request("GET", "/ok"), "127.0.0.1");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, "ok");
}

TEST(WebServer, LaunchFailuresRunNoHook) {
    bool hooked = false;
    const auto hook = [&](const ServerConfig&) { hooked = true; };
    {
        // Stays in scope across bind(), so the port is still taken when the server asks for it.
        test::PortHolder taken;
        ServerConfig config = loopback_config(1);
        config.port = taken.port();
        Server server(config);
        server.attach_launch_hook("hook", hook);
        const auto bound = server.bind();
        ASSERT_FALSE(bound);
        EXPECT_NE(bound.error().message.find("(os error "), std::string::npos)
            << bound.error().message;
    }
    {
        Server server(loopback_config(1));
        server.attach_launch_hook("hook", hook);
        const auto ok = [](const RequestView&, Log&) -> Outcome { return Pass{}; };
        // The routes differ in name but share method and path. The clash is reported by bind(),
        // not by mount(), and the message has to name the second route.
        server.mount("/", {route("/a", ok), Route{"again", "GET", "/a", ok}});
        const auto bound = server.bind();
        ASSERT_FALSE(bound);
        EXPECT_NE(bound.error().message.find("again"), std::string::npos) << bound.error().message;
    }
    EXPECT_FALSE(hooked);
}

TEST(WebServer, AHandlerThatDiesTakesOnlyItsConnection) {
    Server server(loopback_config(1));  // one worker: it must survive for the later requests
    server.mount(
        "/",
        {
            route("/fatal", [](const RequestView&, Log&) -> Outcome { fatal("handler gave up"); }),
            route("/throws",
                  [](const RequestView&, Log&) -> Outcome { throw std::logic_error("bug"); }),
            route("/ok", [](const RequestView&, Log&) -> Outcome { return html_response("ok"); }),
        });
    ASSERT_TRUE(server.bind());
    const std::uint16_t port = server.config().port;
    Serving serving(server);

    Connection bystander(port);  // opened before, used after
    ASSERT_TRUE(bystander.send(http_request("GET", "/ok")));
    // Reading the whole answer leaves this connection idle but open while the others die.
    ASSERT_TRUE(bystander.receive());

    testing::internal::CaptureStderr();
    // "/fatal" comes round again after "/throws", so the single worker has to get over each kind
    // of ending and still take the next request.
    for (const char* target : {"/fatal", "/throws", "/fatal"}) {
        SCOPED_TRACE(target);
        Connection victim(port);
        ASSERT_TRUE(victim.send(http_request("GET", target)));
        EXPECT_TRUE(victim.closed_silently()) << victim.pending();
    }
    // The flush must precede GetCapturedStderr(), which ends the capture; a message still queued
    // then would be missed.
    oxu::flush_console(std::chrono::seconds(10));  // written by the console's own thread
    EXPECT_NE(testing::internal::GetCapturedStderr().find("handler gave up"), std::string::npos);

    ASSERT_TRUE(bystander.send(http_request("GET", "/ok")));
    const auto later = bystander.receive();
    ASSERT_TRUE(later);
    EXPECT_EQ(later->body, "ok");
    // The bystander proves that old connections survive; this one proves that new ones are still
    // accepted.
    const auto fresh = test::round_trip(port, http_request("GET", "/ok"));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->status, 200);
}

}  // namespace
}  // namespace oxu::web
