/*
 * Starts the program through a small shell script kept in a scratch folder, and polls files for
 * expected text.
 */
#include "tests/support/unattended_program.h"

#include <chrono>
#include <thread>
#include <utility>

namespace oxu::test {

UnattendedProgram::UnattendedProgram(Environment env) {
    // exec puts the program in the shell's place, so the process the harness watches and kills is
    // the program itself.
    write_file(wrapper(), "#!/bin/sh\nexec '" + program_under_test().string() + "' >&- 2>&-\n");
    std::filesystem::permissions(wrapper(), std::filesystem::perms::owner_all);
    ProgramOptions options;
    options.env = std::move(env);
    options.program = wrapper();
    program_.emplace(std::move(options));
}

std::filesystem::path UnattendedProgram::default_log() const {
    return program_->home() / "oxu" / "oxu_pyrel.log";
}

std::string wait_for_text(const std::filesystem::path& path, std::string_view text) {
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    std::string content;
    while ((content = read_file(path)).find(text) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // After a timeout this is the last content read, without `text`, so the caller must check it.
    return content;
}

}  // namespace oxu::test
