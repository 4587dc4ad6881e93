// The floor: per iteration, the store and file work that one request of each route must do,
// with no HTTP around it. The server can only add to this, so a route's throughput divided by
// its floor's, at the same concurrency, says how much of the time is ours.
//
// Run with HOME and TMPDIR naming a throw-away folder: bench/fixture.cpp makes the settings
// database, the target file and the icon file there. The settings page's console output goes to
// /dev/null, so the results must be taken from --benchmark_out (bench/run.sh does).
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "bench/fixture.h"
#include "platform/content_replace.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "store/settings_history.h"
#include "web/routes/settings_page.h"

namespace {

using oxu::bench::kDropData;

// The text drop keeps two drops from interleaving with one lock around open, write and close;
// the floor holds an equal one so that both serialise the same work.
std::mutex drop_lock;

// How long each iteration first sleeps (--pause_us; 0 by default). A server that answers one
// connection waits a round trip between requests, and on some machines the same work runs
// slower when it starts from idle (cold caches, a vCPU woken from halt); a pause shows by how
// much. Read only after main() has set it, before any case runs.
std::chrono::microseconds idle_pause{0};

// The rate of all threads together over the wall time of the measured loop, as the counter
// "wall_rps", and the process's processor time per iteration in microseconds, "cpu_us". Google
// Benchmark's own rate divides by the threads' average time, and with many threads on few cores
// some finish their share early, which overstates the rate. Every thread runs the same number of
// iterations, and the loop starts and ends at a barrier for all of them, so thread 0's clock spans
// the whole run. With a pause (one thread only), "wall_rps" counts the time of the work alone,
// without the pauses, and "cpu_us" includes what sleeping and waking cost.
class WallRate {
  public:
    explicit WallRate(benchmark::State& state) : state_(state) {}
    WallRate(const WallRate&) = delete;
    WallRate& operator=(const WallRate&) = delete;

    // Call at the top of every iteration.
    void tick() {
        if (idle_pause.count() > 0) {
            if (started_)
                work_ += std::chrono::steady_clock::now() - work_start_;
            std::this_thread::sleep_for(idle_pause);
            work_start_ = std::chrono::steady_clock::now();
        }
        if (!started_) {
            start_ = std::chrono::steady_clock::now();
            cpu_start_ = std::clock();
            started_ = true;
        }
    }

    // Call after the loop.
    void finish() {
        state_.SetItemsProcessed(state_.iterations());
        if (state_.thread_index() != 0 || !started_ || state_.error_occurred())
            return;
        const auto end = std::chrono::steady_clock::now();
        const std::chrono::duration<double> took =
            idle_pause.count() > 0 ? work_ + (end - work_start_) : end - start_;
        const double cpu_seconds = static_cast<double>(std::clock() - cpu_start_) / CLOCKS_PER_SEC;
        const double all = static_cast<double>(state_.iterations()) * state_.threads();
        state_.counters["wall_rps"] = all / took.count();
        state_.counters["cpu_us"] = cpu_seconds * 1e6 / all;
    }

  private:
    benchmark::State& state_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point work_start_;
    std::chrono::steady_clock::duration work_{};
    std::clock_t cpu_start_ = 0;
    bool started_ = false;
};

[[noreturn]] void give_up(const std::string& what) {
    std::fprintf(stderr, "floor: %s\n", what.c_str());
    std::exit(2);
}

std::string latest_location(benchmark::State& state) {
    oxu::Result<oxu::LatestSettings> latest = oxu::read_latest_settings();
    if (!latest) {
        state.SkipWithError(latest.error().message.c_str());
        return {};
    }
    return std::move(latest->settings.location);
}

// GET /yo?name=bench: the newest row (open, query, close), then the target's content replaced
// as the program replaces it in `mode`: "drop" as by default (a new file put in place),
// "drop_in_place" cut and written.
void drop(benchmark::State& state, oxu::ReplaceMode mode) {
    WallRate rate(state);
    for (auto _ : state) {
        rate.tick();
        const std::string location = latest_location(state);
        if (location.empty())
            break;
        std::lock_guard hold(drop_lock);
        if (!oxu::replace_content(location, kDropData, mode)) {
            state.SkipWithError("cannot write the target file");
            break;
        }
    }
    rate.finish();
}

// GET /: the newest row, then the page with its file read, its verdict and its console lines.
void page(benchmark::State& state) {
    WallRate rate(state);
    for (auto _ : state) {
        rate.tick();
        const std::string location = latest_location(state);
        if (location.empty())
            break;
        benchmark::DoNotOptimize(oxu::web::build_settings_page(location));
    }
    rate.finish();
}

// POST / with an unchanged location: one new row, the newest row read back, the page.
void post(benchmark::State& state) {
    const oxu::Settings settings{latest_location(state)};
    WallRate rate(state);
    for (auto _ : state) {
        rate.tick();
        if (const oxu::Status stored = oxu::insert_settings_row("127.0.0.1", settings); !stored) {
            state.SkipWithError(stored.error().message.c_str());
            break;
        }
        const std::string location = latest_location(state);
        if (location.empty())
            break;
        benchmark::DoNotOptimize(oxu::web::build_settings_page(location));
    }
    rate.finish();
}

// GET /favicon.ico: open the icon file and read it whole, in the chunks a response sends.
void icon(benchmark::State& state) {
    const std::filesystem::path path = oxu::temp_folder() / "pyrel.ico";
    std::array<char, 8192> chunk{};
    WallRate rate(state);
    for (auto _ : state) {
        rate.tick();
        oxu::Result<oxu::File> file = oxu::open_file(path, oxu::OpenMode::read);
        if (!file) {
            state.SkipWithError("cannot open the icon file");
            break;
        }
        for (;;) {
            const oxu::Result<std::size_t> got = file->read_some(chunk);
            if (!got || *got == 0)
                break;
            benchmark::DoNotOptimize(chunk.data());
        }
    }
    rate.finish();
}

}  // namespace

// Own flags, before Google Benchmark's: --threads=1,16,256 (concurrency levels), --seconds=S
// (least time per case) and --pause_us=U (a sleep before each iteration; one thread only).
int main(int argc, char** argv) {
    std::string thread_list = "1,16,256";
    double seconds = 2.0;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--threads="))
            thread_list = arg.substr(10);
        else if (arg.starts_with("--seconds="))
            seconds = std::atof(argv[i] + 10);
        else if (arg.starts_with("--pause_us="))
            idle_pause = std::chrono::microseconds(std::atol(argv[i] + 11));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    if (idle_pause.count() > 0 && thread_list != "1")
        give_up("--pause_us needs --threads=1");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;

    oxu::bench::prepare_files();
    // The page's console lines go nowhere, as they do for a program started without a console.
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        give_up("cannot send standard output to /dev/null");

    const std::pair<const char*, void (*)(benchmark::State&)> cases[] = {
        {"drop", [](benchmark::State& state) { drop(state, oxu::ReplaceMode::whole); }},
        {"drop_in_place", [](benchmark::State& state) { drop(state, oxu::ReplaceMode::in_place); }},
        {"page", page},
        {"post", post},
        {"icon", icon}};
    for (const auto& [name, body] : cases) {
        auto* bench = benchmark::RegisterBenchmark(name, body);
        std::size_t start = 0;
        while (start < thread_list.size()) {
            std::size_t end = thread_list.find(',', start);
            if (end == std::string::npos)
                end = thread_list.size();
            bench->Threads(std::atoi(thread_list.substr(start, end - start).c_str()));
            start = end + 1;
        }
        bench->UseRealTime()->MinTime(seconds);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
