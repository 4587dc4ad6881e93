// One copy per address and port for a user, on Linux: a second start on the same port hands
// over to the running copy (its page opened, as "Home" opens it) and ends at once without
// touching the settings database or the icon file; another port runs beside it.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/app_support.h"
#include "tests/support/http_client.h"
#include "tests/support/program.h"

namespace oxu::test {
namespace {

ProgramOptions on_port(const std::filesystem::path& home, std::uint16_t port,
                       const AddressRecorder& recorder) {
    ProgramOptions options;
    options.home = home;
    options.env = {{"OXU_PYREL_ADDRESS", "127.0.0.1"}, {"OXU_PYREL_PORT", std::to_string(port)}};
    recorder.add_to(options.env);
    return options;
}

// Moves a file aside for as long as this lives, so that a program that writes it shows.
class Aside {
  public:
    explicit Aside(std::filesystem::path path) : path_(std::move(path)) {
        std::filesystem::rename(path_, aside());
    }
    ~Aside() {
        std::error_code ignored;
        std::filesystem::rename(aside(), path_, ignored);
    }
    bool written_again() const { return std::filesystem::exists(path_); }

  private:
    std::filesystem::path aside() const { return path_.string() + ".aside"; }
    std::filesystem::path path_;
};

TEST(AppOneCopy, ASecondStartOnTheSamePortOpensTheRunningCopysPageAndEnds) {
    const AddressRecorder recorder;
    const TempFolder home;
    const std::uint16_t port = free_port();
    Program first(on_port(home.path(), port, recorder));
    ASSERT_EQ(first.wait_for_port(), port) << first.output();
    ASSERT_TRUE(first.wait_for_line("Waiting on message!")) << first.output();

    {
        const Aside database(home / "oxu" / "oxu_pyrel.db");
        const Aside icon(home / "tmp" / "pyrel.ico");
        Program second(on_port(home.path(), port, recorder));
        EXPECT_EQ(second.wait_for_exit(), 0) << second.output();
        const std::string page = "http://localhost:" + std::to_string(port) + "/";
        EXPECT_EQ(recorder.wait_for(1), std::vector<std::string>{page});
        const std::string output = second.output();
        EXPECT_NE(output.find("Already running at " + page + "; opened its page\n"),
                  std::string::npos)
            << output;
        for (const char* never : {"fbs: ", "Waiting on message!", "Configuration", "Serving at"})
            EXPECT_EQ(output.find(never), std::string::npos) << never << " in:\n" << output;
        EXPECT_FALSE(database.written_again());
        EXPECT_FALSE(icon.written_again());
    }

    EXPECT_TRUE(first.running());
    const auto served = round_trip(port, http_request("GET", "/favicon.ico"));
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);

    // Another port is another claim: that copy runs beside the first.
    const std::uint16_t other_port = free_port();
    Program beside(on_port(home.path(), other_port, recorder));
    EXPECT_EQ(beside.wait_for_port(), other_port) << beside.output();
    EXPECT_TRUE(beside.wait_for_line("Waiting on message!")) << beside.output();

    // The claim ends with its copy: a start after the first has gone serves the port itself.
    ASSERT_TRUE(first.send_input("quit\n"));
    EXPECT_EQ(first.wait_for_exit(), 0) << first.output();
    Program after(on_port(home.path(), port, recorder));
    EXPECT_EQ(after.wait_for_port(), port) << after.output();
    EXPECT_TRUE(after.wait_for_line("Waiting on message!")) << after.output();
    EXPECT_EQ(recorder.wait_for(1).size(), 1u);
}

}  // namespace
}  // namespace oxu::test

#endif  // _WIN32
