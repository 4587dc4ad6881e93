// A console nobody reads (`oxu_pyrel | sleep 300`, or a terminal stopped with Ctrl-S) while the
// settings page echoes a 100 KB target on every view: the program's writes to it would wait
// for ever once the pipe is full. Pages and icons must be answered all the same; once the
// console is read again, the lines come, with one line counting those that did not fit the
// queue meanwhile.
#include <utility>  // before Asio's awaitable, which uses std::exchange

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/load/load_support.h"
#include "tests/load/traffic.h"

namespace oxu::test {
namespace {

// A request that no answer follows within this long counts as unanswered. A hang guard, not a
// measure of speed: a healthy program answers in milliseconds.
constexpr auto kPatience = std::chrono::seconds(10);

// One request on a fresh connection; nothing when no whole answer came within kPatience.
std::optional<HttpResponse> exchange_within_patience(std::uint16_t port,
                                                     const std::string& request) {
    net::io_context io;
    tcp::socket socket(io);
    std::optional<HttpResponse> answer;
    net::co_spawn(
        io,
        [&]() -> net::awaitable<void> {
            if (!co_await connect_loopback(socket, port) || !co_await write_all(socket, request))
                co_return;
            std::string pending;
            ReadResult result = co_await read_response(socket, pending);
            if (result.outcome == ReadOutcome::response)
                answer = std::move(result.response);
        },
        net::detached);
    io.run_for(kPatience);
    // Whatever still waits ends with the socket.
    boost::system::error_code ignored;
    socket.close(ignored);
    io.restart();
    io.run();
    return answer;
}

TEST(UnreadConsole, PagesAndIconsAreAnsweredWhileNobodyReadsTheOutput) {
    Program program(load_options({{"OXU_PYREL_LOG", "normal"}}));
    const auto port = program.wait_for_port();
    ASSERT_TRUE(port) << program.output();
    const TempFolder folder;
    const auto target = folder / "target.txt";
    write_file(target, std::string(100 * 1024, 't'));
    ASSERT_EQ(set_location(*port, utf8_of(target))->status, 200);

    program.hold_output(true);
    // Each page puts about 200 KB on the console (the text and its quoted form): the pipe is
    // full after the first page, the writer's queue some twenty pages later.
    constexpr int kPages = 80;
    int pages = 0;
    int icons = 0;
    int unanswered_in_a_row = 0;
    for (int i = 0; i < kPages && unanswered_in_a_row < 3; ++i) {
        const bool icon = i % 4 == 3;
        const auto answer =
            exchange_within_patience(*port, icon ? icon_request(*port) : page_request(*port));
        if (!answer) {
            ++unanswered_in_a_row;
            continue;
        }
        unanswered_in_a_row = 0;
        EXPECT_EQ(answer->status, 200);
        ++(icon ? icons : pages);
    }
    report("unread_console.pages_answered",
           std::to_string(pages) + " of " + std::to_string(kPages * 3 / 4));
    report("unread_console.icons_answered",
           std::to_string(icons) + " of " + std::to_string(kPages / 4));
    EXPECT_EQ(pages, kPages * 3 / 4);
    EXPECT_EQ(icons, kPages / 4);

    program.hold_output(false);
    const auto dropped = program.wait_for_line("lines of output were dropped");
    ASSERT_TRUE(dropped) << "no count of dropped lines";
    report("unread_console.report", *dropped);
    // The lines written before and after the drops came in the order they were written.
    const std::string output = program.output();
    EXPECT_LT(output.find("Serving at "), output.find("\"POST /\" 200")) << output.substr(0, 2000);
    EXPECT_LT(output.find("\"POST /\" 200"), output.find(*dropped));
    EXPECT_TRUE(program.running());
}

}  // namespace
}  // namespace oxu::test
