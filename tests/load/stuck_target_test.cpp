// Faults survived by the program when its target does not answer: a write that never ends
// (Linux: a FIFO that another process holds open and never reads; Windows: a named pipe whose
// server never reads) holds up only the requests for that target, and those are answered within
// the target work's limit of 10 s; every other route and the choice of another target answer
// meanwhile, and drops work again once the target answers, without a restart. And a huge
// target: the page shows its first MiB with a note of its size, in a few MiB of memory.
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>

#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/load/load_support.h"

namespace oxu::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The target work's limit, and a margin that only a hang overruns.
constexpr auto kTargetLimit = 10s;
constexpr auto kNotStuck = kTargetLimit + 10s;

#ifdef _WIN32
// A named pipe that takes no byte: the program's write to it waits until this side reads, which
// it does only when told to. Several instances, since each open (the page's look at the target,
// and the overlay's after a change of location, too) takes one until this side lets it go.
class StuckTarget {
  public:
    explicit StuckTarget(const TempFolder&, const std::string& name = "stuck")
        : name_(L"\\\\.\\pipe\\oxu-" + std::wstring(name.begin(), name.end()) + L"-" +
                std::to_wstring(GetCurrentProcessId())) {
        for (HANDLE& pipe : pipes_) {
            pipe = CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_DUPLEX,
                                    PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                                    PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr);
            if (pipe == INVALID_HANDLE_VALUE)
                error_ = "CreateNamedPipeW: " + std::to_string(GetLastError());
        }
    }
    ~StuckTarget() {
        stop_draining();
        for (HANDLE pipe : pipes_) {
            if (pipe != INVALID_HANDLE_VALUE)
                CloseHandle(pipe);
        }
    }
    const std::string& error() const { return error_; }
    std::string location() const {
        std::string narrow;
        for (wchar_t c : name_)
            narrow += static_cast<char>(c);
        return narrow;
    }
    // From now on every byte is taken, on every instance. Each open is a client of its own:
    // when one leaves, its instance is made ready for the next.
    void drain() {
        for (HANDLE pipe : pipes_) {
            drainers_.emplace_back([this, pipe] {
                char buffer[4096];
                DWORD got = 0;
                while (!stopping_) {
                    if (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr)) {
                        std::lock_guard hold(lock_);
                        received_.append(buffer, got);
                        continue;
                    }
                    DisconnectNamedPipe(pipe);
                    if (!stopping_)
                        ConnectNamedPipe(pipe, nullptr);
                }
            });
        }
    }
    std::string received() {
        std::lock_guard hold(lock_);
        return received_;
    }

  private:
    // Each drainer waits for a client or for bytes: this process becomes the last clients.
    void stop_draining() {
        stopping_ = true;
        for (std::size_t i = 0; i < drainers_.size(); ++i) {
            HANDLE last =
                CreateFileW(name_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (last != INVALID_HANDLE_VALUE)
                CloseHandle(last);
        }
        for (std::thread& drainer : drainers_)
            drainer.join();
    }
    std::wstring name_;
    std::string error_;
    HANDLE pipes_[8] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE,
                        INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE,
                        INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
    std::vector<std::thread> drainers_;
    std::atomic<bool> stopping_{false};
    std::mutex lock_;
    std::string received_;
};
#else
// A FIFO held open by a child that never reads it, its buffer filled by this process, so the
// program's write to it blocks until someone reads.
class StuckTarget {
  public:
    explicit StuckTarget(const TempFolder& folder, const std::string& name = "stuck")
        : path_(folder / (name + ".fifo")) {
        if (::mkfifo(path_.c_str(), 0600) != 0) {
            error_ = std::string("mkfifo: ") + std::strerror(errno);
            return;
        }
        holder_ = ::fork();
        if (holder_ == 0) {
            // Only calls that are safe after fork in a threaded process. It ends with this
            // process, however that ends.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::open(path_.c_str(), O_RDONLY | O_NONBLOCK) < 0)
                ::_exit(1);
            for (;;)
                ::pause();
        }
        // Fill the pipe once the child has it open (until then a writer cannot open it).
        for (int attempt = 0; attempt < 500 && writer_ < 0; ++attempt) {
            writer_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer_ < 0)
                std::this_thread::sleep_for(10ms);
        }
        if (writer_ < 0) {
            error_ = "the holding child did not open the FIFO";
            return;
        }
        const std::string block(4096, 'x');
        while (::write(writer_, block.data(), block.size()) > 0) {
        }
        ::close(writer_);
    }
    ~StuckTarget() {
        stop_draining();
        if (holder_ > 0) {
            ::kill(holder_, SIGKILL);
            ::waitpid(holder_, nullptr, 0);
        }
    }
    const std::string& error() const { return error_; }
    std::string location() const { return utf8_of(path_); }
    // From now on every byte is taken (this process becomes a reader that reads).
    void drain() {
        reader_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        drainer_ = std::thread([this] {
            char buffer[4096];
            while (!stopping_) {
                const ssize_t got = ::read(reader_, buffer, sizeof buffer);
                if (got > 0) {
                    std::lock_guard hold(lock_);
                    received_.append(buffer, static_cast<std::size_t>(got));
                } else {
                    std::this_thread::sleep_for(5ms);
                }
            }
        });
    }
    std::string received() {
        std::lock_guard hold(lock_);
        return received_;
    }

  private:
    void stop_draining() {
        stopping_ = true;
        if (drainer_.joinable())
            drainer_.join();
        if (reader_ >= 0)
            ::close(reader_);
    }
    std::filesystem::path path_;
    std::string error_;
    pid_t holder_ = -1;
    int writer_ = -1;
    int reader_ = -1;
    std::thread drainer_;
    std::atomic<bool> stopping_{false};
    std::mutex lock_;
    std::string received_;
};
#endif

// A request on a thread of its own, left behind when it never ends, so that a program that
// does not answer fails the test instead of stopping it. (The thread ends when the program is
// killed at the end of the test.)
struct Pending {
    Clock::time_point asked = Clock::now();
    std::future<std::optional<HttpResponse>> answer;

    explicit Pending(std::function<std::optional<HttpResponse>()> request) {
        auto promise = std::make_shared<std::promise<std::optional<HttpResponse>>>();
        answer = promise->get_future();
        std::thread([promise, request] {
            try {
                promise->set_value(request());
            } catch (const std::exception&) {  // the client's own hang guard: no answer
                promise->set_value(std::nullopt);
            }
        }).detach();
    }
    Pending(std::uint16_t port, std::string target)
        : Pending([port, target] { return get(port, target); }) {}
    bool answered_within(std::chrono::seconds limit) {
        return answer.wait_until(asked + limit) == std::future_status::ready;
    }
    bool answered_yet() { return answer.wait_for(0s) == std::future_status::ready; }
};

void expect_debug_error(const std::optional<HttpResponse>& response) {
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 500);
    EXPECT_EQ(response->body, "");
}

TEST(StuckTarget, HoldsUpOnlyItsOwnRequestsAndRecoversWhenItAnswers) {
    TempFolder folder;
    StuckTarget stuck(folder);
    ASSERT_EQ(stuck.error(), "");
    Program program(load_options());
    const auto port = program.wait_for_port();
    ASSERT_TRUE(port) << program.output();
    const auto other = folder / "other.txt";
    write_file(other, "the other target\n");

    ASSERT_EQ(set_location(*port, stuck.location())->status, 200);
    Pending first(*port, "/yo?name=first");
    std::this_thread::sleep_for(300ms);  // the first write has begun and hangs
    Pending second(*port, "/yo?name=second");
    Pending third(*port, "/yo?name=third");

    // Meanwhile everything else answers: the icon, and the choice of another target with its
    // page and a drop to it.
    const auto others_asked = Clock::now();
    const auto answered = [&](Pending request) {
        EXPECT_TRUE(request.answered_within(kNotStuck)) << "not answered: " << program.output();
        return request.answered_yet() ? request.answer.get() : std::nullopt;
    };
    const auto icon = answered(Pending(*port, "/favicon.ico"));
    const auto chosen = answered(Pending(
        [port = *port, location = utf8_of(other)] { return set_location(port, location); }));
    const auto page = answered(Pending(*port, "/"));
    const auto drop = answered(Pending(*port, "/yo?name=elsewhere"));
    const double others_seconds = seconds_since(others_asked);
    const bool first_still_waiting = !first.answered_yet();
    ASSERT_TRUE(icon && chosen && page && drop);
    EXPECT_EQ(icon->status, 200);
    EXPECT_EQ(chosen->status, 200);
    EXPECT_NE(chosen->body.find("the other target"), std::string::npos) << chosen->body;
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(drop->status, 200);
    EXPECT_EQ(read_file(other), "elsewhere\n");
    EXPECT_TRUE(first_still_waiting) << "the other routes were answered only after the drop";
    report("stuck_target.other_routes_answered_in_seconds", std::to_string(others_seconds));

    // The drops to the stuck target are answered, as failures, within the limit.
    for (Pending* each : {&first, &second, &third}) {
        ASSERT_TRUE(each->answered_within(kNotStuck)) << program.output();
        expect_debug_error(each->answer.get());
    }
    report("stuck_target.drops_answered_after_seconds", std::to_string(seconds_since(first.asked)));
    EXPECT_NE(logged_line(program, "The target did not answer within 10 s."), "")
        << program.output();

    // Back to the stuck target: while its write still hangs, its page and drops answer at once.
    const auto back = set_location(*port, stuck.location());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->status, 200);
    EXPECT_NE(back->body.find("The target has not answered for"), std::string::npos) << back->body;
    Pending refused(*port, "/yo?name=refused");
    ASSERT_TRUE(refused.answered_within(kNotStuck));
    expect_debug_error(refused.answer.get());
    report("stuck_target.refused_drop_answered_in_seconds",
           std::to_string(seconds_since(refused.asked)));

    // Someone reads the target again: the hanging write ends, and drops work.
    stuck.drain();
    std::optional<HttpResponse> again;
    const auto drained = Clock::now();
    while (Clock::now() - drained < kNotStuck) {
        again = get(*port, "/yo?name=again");
        if (again && again->status == 200)
            break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200) << program.output();
    report("stuck_target.drops_work_again_after_seconds", std::to_string(seconds_since(drained)));
    for (int i = 0; i < 50 && stuck.received().find("again\n") == std::string::npos; ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_NE(stuck.received().find("again\n"), std::string::npos);
}

// Targets that get stuck one after another (a user trying paths on a share that went away):
// each stuck call keeps its thread, and the program starts another in its place, so with 5 and
// then 16 stuck targets the choice of a good file and a drop to it answer as usual. The drops
// go four at a time, as many as the program runs at once, each wave stuck until the limit.
TEST(StuckTarget, ChoosingAndWritingAGoodTargetAnswerAsUsualWithFiveAndSixteenStuck) {
    TempFolder folder;
    std::vector<std::unique_ptr<StuckTarget>> stuck;
    for (int i = 0; i < 16; ++i) {
        stuck.push_back(std::make_unique<StuckTarget>(folder, "stuck-" + std::to_string(i)));
        ASSERT_EQ(stuck.back()->error(), "");
    }
    Program program(load_options());
    const auto port = program.wait_for_port();
    ASSERT_TRUE(port) << program.output();
    const auto good = folder / "good.txt";
    write_file(good, "the good target\n");

    std::size_t made = 0;
    const auto make_stuck = [&](std::size_t until) {
        while (made < until) {
            std::vector<Pending> wave;
            for (; made < until && wave.size() < 4; ++made) {
                const auto chosen = set_location(*port, stuck[made]->location());
                ASSERT_TRUE(chosen);
                ASSERT_EQ(chosen->status, 200);
                wave.emplace_back(*port, "/yo?name=stuck");
                // The drop has read the location before the next one is chosen.
                std::this_thread::sleep_for(200ms);
            }
            for (Pending& drop : wave) {
                ASSERT_TRUE(drop.answered_within(kNotStuck)) << program.output();
                expect_debug_error(drop.answer.get());
            }
        }
    };
    const auto expect_good_target_answers = [&](const std::string& count) {
        write_file(good, "the good target\n");
        const auto asked = Clock::now();
        const auto chosen = set_location(*port, utf8_of(good));
        const double chosen_seconds = seconds_since(asked);
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->status, 200);
        EXPECT_NE(chosen->body.find("color:green;\">OK</span><br></br><span>the good target\n"),
                  std::string::npos)
            << chosen->body;
        const std::string text = "good-with-" + count + "-stuck";
        const auto dropped = Clock::now();
        const auto drop = get(*port, "/yo?name=" + text);
        const double drop_seconds = seconds_since(dropped);
        ASSERT_TRUE(drop);
        EXPECT_EQ(drop->status, 200) << program.output();
        EXPECT_EQ(read_file(good), text + "\n");
        report("stuck_target.with_" + count + "_stuck.choice_and_drop_seconds",
               std::to_string(chosen_seconds) + " " + std::to_string(drop_seconds));
    };

    make_stuck(5);
    expect_good_target_answers("5");
    make_stuck(16);
    expect_good_target_answers("16");
    // The stuck ones are still refused at once, each on its own.
    ASSERT_EQ(set_location(*port, stuck[3]->location())->status, 200);
    Pending refused(*port, "/yo?name=refused");
    ASSERT_TRUE(refused.answered_within(kNotStuck));
    expect_debug_error(refused.answer.get());
}

// A target of 200 MB (sparse: it takes no room on the disk) shown on the page: the first MiB,
// the note of its size, and the program's memory stays within a few MiB of what it was.
TEST(HugeTarget, ThePageShowsItsFirstMebibyteInLittleMemory) {
    TempFolder folder;
    const auto target = folder / "huge.txt";
    constexpr std::uint64_t kSize = 200ull * 1000 * 1000;
    {
        std::ofstream out(target, std::ios::binary);
        out << "start of the huge target\n";
        out.seekp(static_cast<std::streamoff>(kSize - 1));
        out.put('\n');
    }
    ASSERT_EQ(std::filesystem::file_size(target), kSize);
    Program program(load_options());
    const auto port = program.wait_for_port();
    ASSERT_TRUE(port) << program.output();
    ASSERT_EQ(set_location(*port, utf8_of(target))->status, 200);
    const auto before = process_use(program);
    ASSERT_TRUE(before);

    Pending page(*port, "/");
    ASSERT_TRUE(page.answered_within(kNotStuck));
    const auto answer = page.answer.get();
    const auto after = process_use(program);
    ASSERT_TRUE(answer && after);
    EXPECT_EQ(answer->status, 200);
    EXPECT_NE(answer->body.find("<span>start of the huge target\n"), std::string::npos);
    EXPECT_NE(answer->body.find("[The file holds 200000000 bytes; only the first 1048576 are "
                                "shown.]</span>"),
              std::string::npos);
    EXPECT_LT(answer->body.size(), 2u * 1024 * 1024);
    // The content and its escaped copies are a few MiB; the whole file would be 200 MB.
    const std::uint64_t grown_kib = after->hwm_kib - before->rss_kib;
    report("huge_target.page_bytes", std::to_string(answer->body.size()));
    report("huge_target.resident_kib", "before " + std::to_string(before->rss_kib) +
                                           ", peak after " + std::to_string(after->hwm_kib));
    EXPECT_LT(grown_kib, 32u * 1024) << "peak resident memory grew by " << grown_kib << " KiB";
}

}  // namespace
}  // namespace oxu::test
