#include "web/http/server.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/fatal.h"
#include "platform/open_files.h"
#include "platform/os_error.h"
#include "web/http/session.h"

namespace oxu::web {

namespace net = boost::asio;
using tcp = net::ip::tcp;

// Each worker thread runs an event loop of its own, and a connection stays on the loop it was
// given when accepted. A request then never hops between threads: with one shared loop, every
// completion could wake another thread, and on a lightly loaded server those hand-offs cost
// more than the request itself. New connections are accepted on a loop of their own, run by
// the thread that called serve(), and dealt to the workers' loops in turn. The price: a handler
// that blocks (the database held locked by another program) delays the other connections of
// its own loop, not those of the rest, and never the accepting of new ones.
struct Server::State {
    explicit State(ServerConfig resolved)
        : config(std::move(resolved)),
          log(config.log),
          limits(connection_caps(config.max_connections, open_files_limit(), config.workers)),
          loops(make_loops(config.workers)),
          accept_loop(1),
          acceptor(accept_loop),
          retry_timer(accept_loop),
          context{config, router, log, requests, pending, limits, streams} {}

    // Deferred work still in progress may use the log and the loops: wait for it. Streams are
    // told they ended, so that nothing posts to the loops any more.
    ~State() {
        pending.wait_until_none();
        streams.end_all();
    }

    static std::vector<std::unique_ptr<net::io_context>> make_loops(unsigned count) {
        std::vector<std::unique_ptr<net::io_context>> made;
        made.reserve(count);
        for (unsigned i = 0; i < count; ++i)
            made.push_back(std::make_unique<net::io_context>(1));  // one thread runs it
        return made;
    }

    ServerConfig config;
    Log log;
    // Before the loops: sessions that the loops still hold leave the limits and the counts when
    // they go.
    ConnectionLimits limits;
    RequestsInProgress requests;
    PendingResponses pending;
    OpenStreams streams;
    Router router;
    std::vector<std::pair<std::string, LaunchHook>> hooks;
    std::vector<std::unique_ptr<net::io_context>> loops;
    net::io_context accept_loop;
    std::size_t next_loop = 0;  // touched only by the accepting loop's thread
    tcp::acceptor acceptor;
    net::steady_timer retry_timer;
    SessionContext context;
    std::vector<net::executor_work_guard<net::io_context::executor_type>> work;

    void accept() {
        net::io_context& loop = *loops[next_loop];
        next_loop = (next_loop + 1) % loops.size();
        acceptor.async_accept(loop, [this](boost::system::error_code ec, tcp::socket socket) {
            if (ec == net::error::operation_aborted)
                return;
            if (!ec) {
                start_session(std::move(socket), context);
                accept();
                return;
            }
            // Out of descriptors or similar: wait a little instead of spinning.
            log.debug("accept failed: " + ec.message());
            retry_timer.expires_after(std::chrono::milliseconds(50));
            retry_timer.async_wait([this](boost::system::error_code) { accept(); });
        });
    }
};

namespace {

std::string error_text(const boost::system::error_code& ec) {
    if (ec.category() == boost::system::system_category())
        return os_error(ec.value()).message;
    return ec.message();
}

std::string endpoint_text(const tcp::endpoint& endpoint) {
    const std::string address = endpoint.address().to_string();
    return (endpoint.address().is_v6() ? "[" + address + "]" : address) + ":" +
           std::to_string(endpoint.port());
}

// Each worker is the root of its thread: what escapes a handler ends only that handler's
// connection, and the worker goes back to serving.
void run_worker(net::io_context& io, Log& log) {
    for (;;) {
        try {
            io.run();
            return;
        } catch (const ThreadEnd&) {
        } catch (const std::exception& error) {
            log.error(std::string("A worker caught an error: ") + error.what());
        }
    }
}

}  // namespace

Server::Server(ServerConfig config) : state_(std::make_unique<State>(std::move(config))) {
    for (const std::string& line : describe_config(state_->config))
        state_->log.launch(line);
}

Server::~Server() = default;

void Server::attach_launch_hook(std::string name, LaunchHook hook) {
    state_->log.launch("Launch hook attached: " + name);
    state_->hooks.emplace_back(std::move(name), std::move(hook));
}

void Server::mount(std::string_view base, std::vector<Route> routes) {
    const std::size_t first = state_->router.routes().size();
    state_->router.mount(base, std::move(routes));
    const auto& all = state_->router.routes();
    for (std::size_t i = first; i < all.size(); ++i) {
        state_->log.launch("Route mounted: (" + all[i].name + ") " + all[i].method + " " +
                           all[i].path);
    }
}

Status Server::bind() {
    State& s = *state_;
    if (auto checked = s.router.check_collisions(); !checked) {
        s.log.error(checked.error().message);
        return checked;
    }
    const std::string where = s.config.address + ":" + std::to_string(s.config.port);
    boost::system::error_code ec;
    tcp::endpoint endpoint;
    const auto literal = net::ip::make_address(s.config.address, ec);
    if (!ec) {
        endpoint = tcp::endpoint(literal, s.config.port);
    } else {
        tcp::resolver resolver(s.accept_loop);
        const auto results = resolver.resolve(s.config.address, std::to_string(s.config.port),
                                              tcp::resolver::passive, ec);
        if (ec || results.empty()) {
            s.log.error("Failed to resolve the address " + s.config.address + " to bind to.");
            return fail(ec ? error_text(ec) : "no address found for " + s.config.address);
        }
        endpoint = results.begin()->endpoint();
        for (const auto& entry : results) {
            if (entry.endpoint().address().is_v4()) {
                endpoint = entry.endpoint();
                break;
            }
        }
    }

    // Takes the error by value: closing below reuses `ec`, which the caller passes.
    const auto refuse = [&](const boost::system::error_code error) {
        s.log.error("Failed to bind the network socket to " + where + " (" +
                    endpoint_text(endpoint) + ").");
        boost::system::error_code ignored;
        s.acceptor.close(ignored);
        return fail(error_text(error));
    };
    s.acceptor.open(endpoint.protocol(), ec);
    if (ec)
        return refuse(ec);
#ifndef _WIN32
    // On POSIX this only lets us reuse a port whose old connections linger in TIME_WAIT; on
    // Windows the same option would let two servers share a port, so it stays off there.
    s.acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
    s.acceptor.bind(endpoint, ec);
    if (ec)
        return refuse(ec);
    s.acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec)
        return refuse(ec);
    const tcp::endpoint bound = s.acceptor.local_endpoint(ec);
    if (ec)
        return refuse(ec);

    s.config.port = bound.port();
    for (const auto& [name, hook] : s.hooks)
        hook(s.config);
    s.log.launch("Serving at http://" + endpoint_text(bound));
    if (s.limits.caps().total < s.config.max_connections) {
        s.log.warning("At most " + std::to_string(s.limits.caps().total) +
                      " connections at once instead of max_connections = " +
                      std::to_string(s.config.max_connections) +
                      ": the open-files limit leaves no room for more.");
    }
    return {};
}

void Server::serve() {
    State& s = *state_;
    for (const auto& loop : s.loops)
        s.work.push_back(net::make_work_guard(*loop));
    s.work.push_back(net::make_work_guard(s.accept_loop));
    std::vector<std::thread> workers;
    workers.reserve(s.loops.size());
    for (const auto& loop : s.loops)
        workers.emplace_back(run_worker, std::ref(*loop), std::ref(s.log));
    s.accept();
    run_worker(s.accept_loop, s.log);
    for (std::thread& worker : workers)
        worker.join();
}

Status Server::launch() {
    if (auto bound = bind(); !bound)
        return bound;
    serve();
    return {};
}

bool Server::shutdown(std::chrono::milliseconds grace) {
    State& s = *state_;
    // The acceptor belongs to the accepting loop's thread. Before serve() this waits in the
    // loop, which stop() below then keeps from ever running.
    net::post(s.accept_loop, [&s] {
        boost::system::error_code ignored;
        s.acceptor.close(ignored);
        s.retry_timer.cancel();
    });
    // Open streams never end by themselves: they end now, and are no request to wait for.
    s.streams.end_all();
    const bool finished = s.requests.close_and_wait(grace);
    stop();
    return finished;
}

void Server::stop() {
    state_->accept_loop.stop();
    for (const auto& loop : state_->loops)
        loop->stop();
}

const ServerConfig& Server::config() const {
    return state_->config;
}

Log& Server::log() {
    return state_->log;
}

}  // namespace oxu::web
