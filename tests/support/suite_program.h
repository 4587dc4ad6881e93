// One program shared by every test of a suite, for suites whose tests each need a running
// program but not a fresh one.
#pragma once

#include <cstdint>

#include <gtest/gtest.h>

#include "tests/support/program.h"

namespace oxu::test {

// The fixture base: the program starts before the suite's first test with the options
// `Fixture::program_options()` gives and is stopped after its last. Each test fails at once,
// with the program's output, when the program never said which port it serves on.
template <typename Fixture>
class SuiteProgram : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        program_ = new Program(Fixture::program_options());
        port_ = program_->wait_for_port().value_or(0);
    }
    static void TearDownTestSuite() {
        delete program_;
        program_ = nullptr;
    }
    void SetUp() override { ASSERT_NE(port_, 0) << program_->output(); }

    static Program& program() { return *program_; }
    static std::uint16_t port() { return port_; }

  private:
    static inline Program* program_ = nullptr;
    static inline std::uint16_t port_ = 0;
};

}  // namespace oxu::test
