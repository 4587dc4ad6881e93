// A program for the safety tests: loopback, its own port, every request logged, and one allowed
// host name; plus a way to know that the log has caught up with a request.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tests/e2e/routes_support.h"

namespace oxu::test {

inline constexpr std::string_view kAllowedHost = "oxu.example";

class SafetyTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ProgramOptions options = routes_options();
        options.env.emplace_back("OXU_PYREL_ALLOWED_HOSTS",
                                 "[\"" + std::string(kAllowedHost) + "\"]");
        program_ = new Program(options);
        port_ = program_->wait_for_port().value_or(0);
    }
    static void TearDownTestSuite() {
        delete program_;
        program_ = nullptr;
    }
    void SetUp() override { ASSERT_NE(port_, 0) << program_->output(); }

    static Program& program() { return *program_; }
    static std::uint16_t port() { return port_; }

    // "<address>:<port>" as a browser writes the Host header for this program.
    static std::string host_with_port(std::string_view name) {
        return std::string(name) + ":" + std::to_string(port_);
    }

    // Everything the program logged up to and including the handling of a marker request sent
    // now: the log lines of earlier requests are all in it.
    static std::string output_so_far() {
        static std::atomic<unsigned> counter{0};
        const std::string marker = "/log-marker-" + std::to_string(counter++);
        const auto response = get(port_, marker);
        EXPECT_TRUE(response.has_value());
        EXPECT_NE(logged_line(*program_, marker), "") << program_->output();
        return program_->output();
    }

  private:
    static inline Program* program_ = nullptr;
    static inline std::uint16_t port_ = 0;
};

}  // namespace oxu::test
