// Helpers for the whole-program tests of the tray side on Linux: a stand-in xdg-open that
// records the addresses it is given, and the process id of a program run by the harness.
#pragma once

#ifndef _WIN32

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/support/program.h"

namespace oxu::test {

// First on PATH, records each address it is asked to open, one a line.
class AddressRecorder {
  public:
    AddressRecorder() {
        write_file(folder_ / "xdg-open",
                   "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record().string() + "'\n");
        std::filesystem::permissions(folder_ / "xdg-open", std::filesystem::perms::owner_all);
    }

    std::filesystem::path record() const { return folder_ / "opened.txt"; }

    void add_to(Environment& env) const {
        const char* path = std::getenv("PATH");
        env.emplace_back("PATH", folder_.path().string() + ":" + (path ? path : "/usr/bin:/bin"));
    }

    // The addresses opened so far, waiting (within the hang guard) until there are `count`.
    std::vector<std::string> wait_for(std::size_t count) const {
        const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
        std::vector<std::string> lines;
        do {
            lines.clear();
            std::ifstream in(record());
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            if (lines.size() >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < deadline);
        return lines;
    }

  private:
    TempFolder folder_;
};

// The process whose environment holds HOME=`home`: each program the harness starts gets a
// home of its own, so this finds exactly that program.
inline std::optional<int> pid_with_home(const std::filesystem::path& home) {
    const std::string wanted = "HOME=" + home.string();
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(entry.path() / "environ", std::ios::binary);
        for (std::string variable; std::getline(in, variable, '\0');) {
            if (variable == wanted)
                return std::stoi(name);
        }
    }
    return std::nullopt;
}

// Index of the first line of `output` that starts with `prefix`, or npos.
inline std::size_t line_index(const std::string& output, std::string_view prefix) {
    std::istringstream lines(output);
    std::size_t index = 0;
    for (std::string line; std::getline(lines, line); ++index) {
        if (line.starts_with(prefix))
            return index;
    }
    return std::string::npos;
}

}  // namespace oxu::test

#endif  // _WIN32
