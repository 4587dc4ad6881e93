// GET /yo with a drop key: only a query that carries the key writes, and the key shows nowhere:
// not in the start-up lines, the log (at its most talkative), an error page or the settings page.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/safety_support.h"
#include "tests/support/error_box.h"
#include "web/http/error_page.h"
#include "web/server_thread.h"

namespace oxu::test {
namespace {

// Runs the program with a drop key set and checks from outside which requests may write, and that
// the key stays out of answers and output. The key's characters may all stand unescaped in a
// query, so the tests paste it straight into their URLs. The fixture hands the key over through
// the environment and points the location at a file in its own temporary folder. The writing tests
// reset that file, send a request and read the file back. The last test starts a program of its
// own, because its key must stop the start-up.
constexpr std::string_view kKey = "Rq7-x_Ke9.Yz~w";

class DropKeyCheck : public SuiteProgram<DropKeyCheck> {
  public:
    static ProgramOptions program_options() {
        return loopback_options(
            {{"OXU_PYREL_DROP_KEY", std::string(kKey)}, {"OXU_PYREL_LOG", "debug"}});
    }

  protected:
    void SetUp() override {
        SuiteProgram::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone. Without this check
        // the code below would go on and send a request to a program that may not be running.
        if (HasFatalFailure())
            return;
        const auto response = set_location(port(), utf8_of(target_));
        ASSERT_TRUE(response.has_value());
        ASSERT_EQ(response->status, 200);
    }

    // Must stay above `target_`, which is built from it: members are initialized in the order of
    // their declaration. Each test gets a new fixture object and so a new folder, which is why
    // SetUp stores the location again.
    TempFolder folder_;
    const std::filesystem::path target_ = folder_ / "target.txt";
};

TEST_F(DropKeyCheck, OnlyADropThatCarriesTheKeyWrites) {
    const std::string key(kKey);
    struct Case {
        std::string target;
        std::optional<std::string> written;  // nothing: 403 and the file is kept
    };
    // The key cut by one character and the key with "0" added are both refused, which rules out a
    // comparison that stops at the shorter length. The `KEY` entry shows that the item's name is
    // case-sensitive.
    const std::vector<Case> cases = {
        {"/yo?name=one&key=" + key, "one\n"},
        {"/yo?key=" + key + "&name=two", "two\n"},
        {"/yo?name=x", std::nullopt},
        {"/yo?name=x&key=", std::nullopt},
        {"/yo?name=x&key=guess", std::nullopt},
        {"/yo?name=x&key=" + key.substr(0, key.size() - 1), std::nullopt},
        {"/yo?name=x&key=" + key + "0", std::nullopt},
        {"/yo?name=x&key=" + key + "&key=guess", std::nullopt},  // the last one counts
        {"/yo?name=x&KEY=" + key, std::nullopt},
        {"/yo?name=x&key=Rq7%2Dx_Ke9.Yz~w", std::nullopt},  // compared raw, not decoded
        {"/yo?name=E=mc2&key=" + key, "E=mc2\n"},           // a text holding "=" hides no key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // Reset in each round, so a refused drop is judged against known text and not against what
        // the case before it wrote.
        write_file(target_, "kept\n");
        const auto response = get(port(), c.target);
        ASSERT_TRUE(response.has_value());
        if (c.written) {
            EXPECT_EQ(response->status, 200);
            EXPECT_EQ(read_file(target_), *c.written);
        } else {
            EXPECT_EQ(response->status, 403);
            EXPECT_EQ(response->body, web::error_page_body(403));
            EXPECT_EQ(read_file(target_), "kept\n");
        }
    }
    // A missing `key` and a wrong one are logged with different messages, and the cases above
    // cause both.
    EXPECT_EQ(logged_line(program(), "Warning: Text drop from 127.0.0.1 refused: it has no"),
              "Warning: Text drop from 127.0.0.1 refused: it has no `key`, and a drop key is set "
              "(`drop_key`).");
    EXPECT_NE(logged_line(program(), "refused: its `key` is not the drop key"), "");
}

// The key is the user's word that the drop is meant: a link or bookmark that carries it writes
// at once, and so does a browser's load that carries it without fetch metadata.
TEST_F(DropKeyCheck, ABrowserRequestThatCarriesTheKeyWritesAtOnce) {
    const std::string key(kKey);
    // The header sets build on each other: agent and language alone, then what a page load adds,
    // then the fetch metadata of a typed address.
    const std::string browser =
        "User-Agent: Mozilla/5.0 (X11; Linux x86_64) Chrome/156.0.0.0 Safari/537.36\r\n"
        "Accept-Language: en-US\r\n";
    const std::string navigation =
        browser + "Upgrade-Insecure-Requests: 1\r\nAccept: text/html,*/*;q=0.8\r\n";
    const std::string typed = navigation +
                              "Sec-Fetch-Site: none\r\nSec-Fetch-Mode: navigate\r\n"
                              "Sec-Fetch-Dest: document\r\nSec-Fetch-User: ?1\r\n";
    struct Case {
        std::string name;
        std::string headers;
    };
    const std::vector<Case> cases = {
        {"a link or bookmark without fetch metadata", navigation},
        {"an address typed into the address bar", typed},
        {"a page's fetch without fetch metadata", browser + "Accept: */*\r\n"},
    };
    int drops = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(target_, "kept\n");
        // Gives keyed0, keyed1 and keyed2, so text left by an earlier case cannot pass for this
        // one's.
        const std::string text = "keyed" + std::to_string(drops++);
        const auto response =
            round_trip(port(), http_request("GET", "/yo?name=" + text + "&key=" + key, c.headers));
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->status, 200);
        // The time in its span is the answer to a finished drop, so no page that asks first came
        // in between.
        EXPECT_TRUE(response->body.starts_with("<span>")) << response->body;
        EXPECT_EQ(read_file(target_), text + "\n");

        write_file(target_, "kept\n");
        // The same request without the key must fail, which shows that the key, not the headers,
        // let the first one write.
        const auto keyless = round_trip(port(), http_request("GET", "/yo?name=" + text, c.headers));
        ASSERT_TRUE(keyless.has_value());
        EXPECT_EQ(keyless->status, 403);
        EXPECT_EQ(read_file(target_), "kept\n");
    }
}

TEST_F(DropKeyCheck, TheKeyShowsNowhere) {
    const std::string key(kKey);
    // The requests are right, wrong by a missing first character, without a name, for the settings
    // page, and with a text that holds "=". They are sent before the output is read, so the search
    // below covers them together.
    std::vector<std::optional<HttpResponse>> responses = {
        get(port(), "/yo?name=x&key=" + key), get(port(), "/yo?name=x&key=" + key.substr(1)),
        get(port(), "/yo?key=" + key),  // no name: 404
        get(port(), "/?key=" + key),          get(port(), "/yo?name=a=b&key=" + key),
    };
    for (const auto& response : responses) {
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->body.find(key), std::string::npos) << response->body;
    }
    EXPECT_EQ(logged_line(program(), "    drop_key:"), "    drop_key: set (not shown)");
    const std::string output = output_so_far(program(), port());
    // These two lines prove that the drops did reach the log; without them, an empty output would
    // pass the searches for the key.
    EXPECT_NE(output.find("\"GET /yo\" 200"), std::string::npos) << output;
    EXPECT_NE(output.find("\"GET /yo\" 403"), std::string::npos) << output;
    EXPECT_EQ(output.find(key), std::string::npos) << output;
    // This shortened key was sent as a wrong one, so a refused guess must not be logged either.
    // The full key contains it, so this search would find both.
    EXPECT_EQ(output.find(key.substr(1)), std::string::npos) << output;
}

// A space and an "&" cannot stand unescaped in a query value, and the key is compared without
// decoding, so no request could match this one. The program must name the setting in an error box
// and exit with 1 instead of starting.
TEST(DropKeySetting, AKeyThatCannotBeSentAsItIsStopsTheProgramWithoutShowingIt) {
    ProgramOptions options = loopback_options();
    options.env.emplace_back("OXU_PYREL_DROP_KEY", "my secret&key");
    Program program(options);
    const auto shown = wait_for_error_box(program, web::kConfigurationErrorTitle);
    ASSERT_TRUE(shown) << program.output();
    EXPECT_NE(shown->find("OXU_PYREL_DROP_KEY"), std::string::npos) << *shown;
    EXPECT_EQ(program.wait_for_exit(), 1) << program.output();
    const std::string output = program.output();
    EXPECT_NE(output.find("OXU_PYREL_DROP_KEY"), std::string::npos) << output;
    // Looks for one word from the middle of the value, so a message that quotes just part of it is
    // caught too.
    EXPECT_EQ(output.find("secret"), std::string::npos) << output;
}

}  // namespace
}  // namespace oxu::test
