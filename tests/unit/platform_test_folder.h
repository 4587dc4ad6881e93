// A fresh, empty folder under the system's temporary folder, removed with everything in it when
// the test ends.
#pragma once

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace oxu::testing {

class TestFolder {
  public:
    TestFolder() {
        std::random_device random;
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        // Bounded: a clash with an existing name is already unlikely on the first try.
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ = base / ("oxu_test_" + std::to_string(random()) + std::to_string(random()));
            if (std::filesystem::create_directory(path_))
                return;
        }
        throw std::runtime_error("no fresh test folder");
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;
    ~TestFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const {
        return path_ / name;
    }

  private:
    std::filesystem::path path_;
};

}  // namespace oxu::testing
