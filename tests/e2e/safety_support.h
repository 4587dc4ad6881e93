// A program for the safety tests: loopback, its own port, every request logged, and one allowed
// host name; plus a way to know that the log has caught up with a request.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tests/e2e/routes_support.h"

namespace oxu::test {

inline constexpr std::string_view kAllowedHost = "oxu.example";

// Everything `program` logged up to and including the handling of a marker request sent now to
// `port`: the log lines of earlier requests are all in it.
inline std::string output_so_far(Program& program, std::uint16_t port) {
    static std::atomic<unsigned> counter{0};
    const std::string marker = "/log-marker-" + std::to_string(counter++);
    const auto response = get(port, marker);
    EXPECT_TRUE(response.has_value());
    EXPECT_NE(logged_line(program, marker), "") << program.output();
    return program.output();
}

class SafetyTest : public SuiteProgram<SafetyTest> {
  public:
    static ProgramOptions program_options() {
        return loopback_options(
            {{"OXU_PYREL_ALLOWED_HOSTS", "[\"" + std::string(kAllowedHost) + "\"]"}});
    }

  protected:
    // "<address>:<port>" as a browser writes the Host header for this program.
    static std::string host_with_port(std::string_view name) {
        return std::string(name) + ":" + std::to_string(port());
    }

    static std::string output_so_far() { return test::output_so_far(program(), port()); }
};

}  // namespace oxu::test
