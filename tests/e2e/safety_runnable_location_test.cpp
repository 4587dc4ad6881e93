// A location whose file Windows would run as a program (or open as a shortcut or an installer)
// is never stored by the settings form and never written by a drop, also when a row that an
// older build stored holds one.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "store/settings_history.h"
#include "tests/e2e/safety_support.h"

namespace oxu::test {
namespace {

class RunnableLocation : public SafetyTest {
  protected:
    void SetUp() override {
        write_file(target_, "kept\n");
        ASSERT_EQ(set_location(port(), utf8_of(target_))->status, 200);
    }

    TempFolder folder_;
    const std::filesystem::path target_ = folder_ / "target.txt";
};

TEST_F(RunnableLocation, TheFormRefusesItWithAPageThatSaysWhy) {
    struct Case {
        std::string name;       // in the test's folder
        std::string extension;  // as the page names it; empty: stored
    };
    const std::vector<Case> cases = {
        {"run.bat", ".bat"},     {"RUN.CMD", ".cmd"},        {"run.ps1. ", ".ps1"},
        {"run.lnk...", ".lnk"},  {"run.exe::$DATA", ".exe"}, {"run.Url", ".url"},
        {"run.vbs", ".vbs"},     {"run.hta", ".hta"},        {"run.scr", ".scr"},
        {"run.js", ".js"},       {"run.msi", ".msi"},        {"run.reg", ".reg"},
        {"now playing.txt", ""}, {"run.bat.txt", ""},        {"batch", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t rows = stored_rows(program()).size();
        const std::string location = utf8_of(folder_ / c.name);
        const auto response = set_location(port(), location);
        ASSERT_TRUE(response.has_value());
        if (c.extension.empty()) {
            EXPECT_EQ(response->status, 200);
            EXPECT_EQ(stored_rows(program()).size(), rows + 1);
            continue;
        }
        EXPECT_EQ(response->status, 422);
        EXPECT_NE(response->body.find("<h1>422: Unprocessable Entity</h1>"), std::string::npos);
        EXPECT_NE(response->body.find("ends in " + c.extension +
                                      ": Windows runs such a file as a program"),
                  std::string::npos)
            << response->body;
        EXPECT_EQ(stored_rows(program()).size(), rows);
    }
    EXPECT_NE(logged_line(program(), "Warning: Settings change refused: \""), "");
}

TEST_F(RunnableLocation, ARowOfAnOlderBuildIsShownWithItsVerdictAndNeverWritten) {
    const std::filesystem::path runnable = folder_ / "startup.cmd";
    ASSERT_TRUE(insert_settings_row_at(settings_db_file(program()), "192.168.1.9",
                                       Settings{utf8_of(runnable)}));
    // The program notices the row at its next look at the database file.
    std::optional<HttpResponse> page;
    for (int tries = 0; tries < 200; ++tries) {
        page = get(port(), "/");
        if (page && page->body.find("startup.cmd") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(page.has_value());
    EXPECT_NE(page->body.find("<span style=\"color:red;\">RUNS AS A PROGRAM</span>"),
              std::string::npos)
        << page->body;

    const auto drop = get(port(), "/yo?name=echo%20planted");
    ASSERT_TRUE(drop.has_value());
    EXPECT_EQ(drop->status, 500);
    EXPECT_FALSE(std::filesystem::exists(runnable));
    EXPECT_NE(logged_line(program(), "Warning: Debug: Text drop to \"" + utf8_of(runnable) +
                                         "\" refused: a file ending in .cmd runs as a program"),
              "")
        << program().output();
}

}  // namespace
}  // namespace oxu::test
