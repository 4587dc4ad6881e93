// Another computer on the local network, made by the test itself: a network namespace joined by a
// veth pair, whose two addresses are the only ones any traffic goes to. The program listens on
// this computer's end of the pair. Skipped, with the reason, where the namespace cannot be made
// (not root, no `ip`).
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/safety_support.h"
#include "tests/support/child_process.h"
#include "tests/support/network_peer.h"
#include "web/http/error_page.h"

namespace oxu::test {
namespace {

constexpr std::string_view kKey = "peer-Key_42";

class NetworkPeerCheck : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { peer_ = new NetworkPeer(); }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
    }

    void SetUp() override {
        if (!peer_->skip_reason().empty())
            GTEST_SKIP() << "no second computer: " << peer_->skip_reason();
    }

    // Starts the program on this computer's end of the pair with `extra` settings, and points it
    // at target_ from this computer.
    void start(Environment extra = {}) {
        ProgramOptions options = loopback_options(std::move(extra));
        options.env.emplace_back("OXU_PYREL_ADDRESS", peer_->host_address());
        program_ = std::make_unique<Program>(options);
        port_ = program_->wait_for_port().value_or(0);
        ASSERT_NE(port_, 0) << program_->output();
        const auto response =
            from_here("POST", "/", kFormType, "location=" + form_encode(utf8_of(target_)));
        ASSERT_TRUE(response.has_value());
        ASSERT_EQ(response->status, 200) << response->body;
    }

    std::string host() const { return peer_->host_address() + ":" + std::to_string(port_); }

    std::string request(std::string_view method, std::string_view target, std::string_view headers,
                        std::string_view body) const {
        std::string raw = std::string(method) + " " + std::string(target) +
                          " HTTP/1.1\r\nHost: " + host() + "\r\nConnection: close\r\n" +
                          std::string(headers);
        if (method == "POST")
            raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        return raw + "\r\n" + std::string(body);
    }

    // The same request from the other computer, and from this one to its network address.
    std::optional<HttpResponse> from_peer(std::string_view method, std::string_view target,
                                          std::string_view headers = "",
                                          std::string_view body = "") const {
        const std::optional<std::string> bytes =
            peer_->exchange(port_, request(method, target, headers, body));
        if (!bytes)
            return std::nullopt;
        HttpResponse response;
        if (parse_http_response(*bytes, method == "HEAD", true, response) != ParseState::complete)
            return std::nullopt;
        return response;
    }
    std::optional<HttpResponse> from_here(std::string_view method, std::string_view target,
                                          std::string_view headers = "",
                                          std::string_view body = "") const {
        return round_trip(port_, request(method, target, headers, body), peer_->host_address());
    }

    static inline NetworkPeer* peer_ = nullptr;
    std::unique_ptr<Program> program_;
    std::uint16_t port_ = 0;
    TempFolder folder_;
    const std::filesystem::path target_ = folder_ / "target.txt";
};

TEST_F(NetworkPeerCheck, AnotherComputerDropsTextButCannotChangeTheSettings) {
    start();
    if (HasFatalFailure())
        return;
    const std::size_t before = stored_rows(*program_).size();
    const std::string peer = peer_->peer_address();

    const auto post = from_peer("POST", "/", kFormType, "location=" + form_encode("/planted"));
    ASSERT_TRUE(post.has_value());
    EXPECT_EQ(post->status, 403);
    EXPECT_NE(post->body.find("The settings are changed on the computer that runs oxu_pyrel."),
              std::string::npos)
        << post->body;
    EXPECT_NE(post->body.find("settings_from = [&quot;" + peer + "&quot;]"), std::string::npos)
        << post->body;
    EXPECT_EQ(stored_rows(*program_).size(), before);
    EXPECT_EQ(logged_line(*program_, "Settings change from "),
              "Warning: Settings change from " + peer +
                  " refused: only this computer and the addresses in `settings_from` may change "
                  "the settings.")
        << program_->output();

    // The page is open as before, and shows the location this computer chose.
    const auto page = from_peer("GET", "/");
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find(utf8_of(target_)), std::string::npos);

    // A device or script drops as before.
    const auto drop = from_peer("GET", "/yo?name=from-the-network");
    ASSERT_TRUE(drop.has_value());
    EXPECT_EQ(drop->status, 200);
    EXPECT_EQ(read_file(target_), "from-the-network\n");

    // A browser there, on behalf of another site's page (no Sec-Fetch-* to a plain-HTTP network
    // address; a Referer, and an Origin for a fetch).
    for (const std::string headers :
         {"Referer: http://evil.example/\r\n", "Origin: http://evil.example\r\n"}) {
        SCOPED_TRACE(headers);
        const auto refused = from_peer("GET", "/yo?name=planted", headers);
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->status, 403);
        EXPECT_EQ(read_file(target_), "from-the-network\n");
    }

    // This computer opening the page by its network address changes the settings.
    const auto own = from_here("POST", "/", kFormType, "location=" + form_encode("/chosen here"));
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(own->status, 200);
    const auto rows = stored_rows(*program_);
    ASSERT_EQ(rows.size(), before + 1);
    EXPECT_EQ(rows.back().ip, peer_->host_address());
}

TEST_F(NetworkPeerCheck, AListedComputerChangesTheSettings) {
    start({{"OXU_PYREL_SETTINGS_FROM", "[\"" + peer_->peer_address() + "\"]"}});
    if (HasFatalFailure())
        return;
    const auto post = from_peer("POST", "/", kFormType, "location=" + form_encode("/from there"));
    ASSERT_TRUE(post.has_value());
    EXPECT_EQ(post->status, 200);
    const auto rows = stored_rows(*program_);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().ip, peer_->peer_address());
    EXPECT_EQ(rows.back().settings, "{\"location\":\"/from there\"}");
}

TEST_F(NetworkPeerCheck, TheDropKeyHoldsForOtherComputers) {
    start({{"OXU_PYREL_DROP_KEY", std::string(kKey)}});
    if (HasFatalFailure())
        return;
    write_file(target_, "kept\n");
    for (const std::string target : {"/yo?name=guess", "/yo?name=guess&key=peer-key_42"}) {
        SCOPED_TRACE(target);
        const auto refused = from_peer("GET", target);
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->status, 403);
        EXPECT_EQ(read_file(target_), "kept\n");
    }
    EXPECT_NE(logged_line(*program_, "Text drop from " + peer_->peer_address() + " refused"), "");
    const auto drop = from_peer("GET", "/yo?name=with-the-key&key=" + std::string(kKey));
    ASSERT_TRUE(drop.has_value());
    EXPECT_EQ(drop->status, 200);
    EXPECT_EQ(read_file(target_), "with-the-key\n");
    EXPECT_EQ(program_->output().find(kKey), std::string::npos);
}

// Under Wine the other computer is reached through a Linux shell, which Wine starts as a process
// of the host and gives back no process information for: the thread handle number that comes
// back is the one the last Windows program started got. Closing it closes that program's handle
// early, and the program's own end then closes whatever took the number in between: here a file,
// in the network tests the database a test reads ("disk I/O error").
TEST(NetworkPeerShell, LeavesTheHandlesOfOtherProgramsAlone) {
#ifndef _WIN32
    GTEST_SKIP() << "only Wine starts a Linux program without process information";
#else
    const std::filesystem::path linux_program = "Z:\\bin\\true";
    const std::filesystem::path windows_program = "C:\\windows\\system32\\cmd.exe";
    std::error_code error;
    if (!std::filesystem::exists(linux_program, error))
        GTEST_SKIP() << "no Linux program at " << linux_program.string() << " (not under Wine)";
    TempFolder folder;
    const Environment environment = ChildProcess::current_environment();
    auto running = std::make_unique<ChildProcess>(windows_program, folder.path(), environment);
    { ChildProcess shell(linux_program, folder.path(), environment); }
    // Files take the free handle numbers, the lowest first: some of them the shell's end freed.
    std::vector<std::ofstream> files;
    for (int i = 0; i < 8; ++i)
        files.emplace_back(folder / ("held" + std::to_string(i) + ".txt"));
    running.reset();
    for (std::ofstream& file : files) {
        file << "still open" << std::flush;
        EXPECT_TRUE(file.good()) << "a program's end closed one of the test's files";
    }
#endif
}

}  // namespace
}  // namespace oxu::test
