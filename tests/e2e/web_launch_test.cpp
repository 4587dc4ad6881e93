// Launching the real program: the port it binds, its profiles, its configuration file and
// environment variables, and the configurations and binds that fail.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/paths.h"
#include "store/settings_db.h"
#include "tests/e2e/app_support.h"
#include "tests/support/error_box.h"
#include "tests/support/http_client.h"
#include "tests/support/program.h"
#include "web/server_thread.h"

namespace oxu::test {
namespace {

ProgramOptions with_env(Environment env) {
    ProgramOptions options;
    options.env = std::move(env);
    return options;
}

// The server answers on `port` of 127.0.0.1.
void expect_serving(std::uint16_t port) {
    auto response = round_trip(port, http_request("GET", "/missing"));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 404);
}

TEST(WebLaunch, PortZeroPicksAFreePortThatTheLaunchLineTells) {
    Environment env{{"OXU_PYREL_ADDRESS", "127.0.0.1"}, {"OXU_PYREL_PORT", "0"}};
#ifndef _WIN32
    AddressRecorder opener;
    opener.add_to(env);
#endif
    Program program(with_env(env));
    const auto port = program.wait_for_port();
    ASSERT_TRUE(port) << program.output();
    EXPECT_NE(*port, 8000);
    expect_serving(*port);
#ifndef _WIN32
    // The launch hook stored the bound port, not 0, in the server port cell.
    ASSERT_TRUE(program.send_input("home\n"));
    EXPECT_EQ(opener.wait_for(1),
              std::vector<std::string>{"http://localhost:" + std::to_string(*port) + "/"})
        << program.output();
#endif
    // The start-up listing: the configuration, each route, the hook, the launch line.
    for (const char* line :
         {"Configuration file: none found", "    port: 0", "Route mounted: (index) GET /",
          "Route mounted: (index_p) POST /", "Route mounted: (yo) GET /yo",
          "Route mounted: (favico) GET /favicon.ico", "Launch hook attached: Config Printer"}) {
        EXPECT_NE(program.output().find(line), std::string::npos) << line << "\n"
                                                                  << program.output();
    }
}

TEST(WebLaunch, TheProfileChoosesTheDefaults) {
    struct Case {
        std::optional<std::string> profile;
        std::string profile_line;
        std::string address_line;
        std::string serving;
    };
    const Case cases[] = {
        {std::nullopt, "(profile production)", "    address: 0.0.0.0",
         "Serving at http://0.0.0.0:"},
        {"staging", "(profile staging)", "    address: 0.0.0.0", "Serving at http://0.0.0.0:"},
        {"development", "(profile development)", "    address: localhost",
         "Serving at http://127.0.0.1:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile.value_or("(unset)"));
        Environment env{{"OXU_PYREL_PORT", "0"}};
        if (c.profile)
            env.emplace_back("OXU_PYREL_PROFILE", *c.profile);
        Program program(with_env(env));
        const auto port = program.wait_for_port();
        ASSERT_TRUE(port) << program.output();
        const std::string output = program.output();
        EXPECT_NE(output.find(c.profile_line), std::string::npos) << output;
        EXPECT_NE(output.find(c.address_line), std::string::npos) << output;
        EXPECT_NE(output.find(c.serving + std::to_string(*port)), std::string::npos) << output;
        expect_serving(*port);
    }
}

TEST(WebLaunch, FileInAParentFolderAndEachLayerWinning) {
    TempFolder root;
    write_file(root / "oxu_pyrel.toml",
               "[default]\n"
               "address = \"127.0.0.1\"\n"
               "port = 0\n"
               "workers = 3\n"
               "keep_alive = 21\n"
               "read_timeout = 22\n"
               "write_timeout = 23\n"
               "[production]\n"
               "workers = 4\n"
               "read_timeout = 32\n"
               "write_timeout = 33\n"
               "[development]\n"
               "workers = 9\n"
               "[global]\n"
               "write_timeout = 43\n"
               "log = \"normal\"\n");
    std::filesystem::create_directories(root / "a" / "b");
    ProgramOptions options = with_env({{"OXU_PYREL_READ_TIMEOUT", "54"}});
    options.working_folder = root / "a" / "b";
    Program program(options);
    const auto port = program.wait_for_port();
    ASSERT_TRUE(port) << program.output();
    const std::string output = program.output();
    for (const char* line : {"(profile production)", "    address: 127.0.0.1",  // [default]
                             "    keep_alive: 21 s",                            // [default]
                             "    workers: 4",                                  // [production]
                             "    write_timeout: 43 s",                         // [global]
                             "    read_timeout: 54 s",                          // environment
                             "    log: normal"}) {
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
    }
    expect_serving(*port);
    // At "normal" each request gets a line.
    EXPECT_TRUE(program.wait_for_line("\"GET /missing\" 404"));
}

// A file written for the length of a test, removed however the test ends: under Wine the
// profile belongs to every test of the run.
class TemporaryFile {
  public:
    TemporaryFile(std::filesystem::path path, std::string_view text) : path_(std::move(path)) {
        write_file(path_, text);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// A program started at sign-in runs in the system folder, where no configuration file is: the
// settings folder beside the database is looked in then, and only then.
TEST(WebLaunch, TheSettingsFolderHoldsTheFileWhenTheWorkingFolderSearchFindsNone) {
    TempFolder home;
#ifdef _WIN32
    // Under Wine the program's profile is the throw-away prefix's.
    const std::filesystem::path profile = profile_folder().value();
#else
    const std::filesystem::path profile = home.path();
#endif
    const TemporaryFile in_settings(settings_folder_in(profile) / "oxu_pyrel.toml",
                                    "[global]\naddress = \"127.0.0.1\"\nport = 0\nworkers = 7\n");
    struct Case {
        std::string name;
        std::optional<std::string> working_folder_file;
        bool settings_folder_used;
    };
    const Case cases[] = {
        {"no file upwards", std::nullopt, true},
        // The nearer file is the whole configuration: nothing of the other is merged in.
        {"a file upwards", "[global]\naddress = \"127.0.0.1\"\nport = 0\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder root;
        if (c.working_folder_file)
            write_file(root / "oxu_pyrel.toml", *c.working_folder_file);
        std::filesystem::create_directories(root / "system32");
        ProgramOptions options;
        options.working_folder = root / "system32";
        options.home = home.path();
        Program program(options);
        const auto port = program.wait_for_port();
        ASSERT_TRUE(port) << program.output();
        EXPECT_EQ(program.output().find("    workers: 7") != std::string::npos,
                  c.settings_folder_used)
            << program.output();
        // The log names the file that was read.
        const auto named = program.wait_for_line("Configuration file: ");
        ASSERT_TRUE(named) << program.output();
        std::error_code ec;
        EXPECT_TRUE(std::filesystem::equivalent(
            path_from_utf8(named->substr(named->find(": ") + 2)).value(),
            c.settings_folder_used ? in_settings.path() : root / "oxu_pyrel.toml", ec))
            << *named;
        expect_serving(*port);
    }
}

TEST(WebLaunch, ConfigurationErrorsEndTheProcessWithStatusOne) {
    struct Case {
        std::string name;
        std::optional<std::string> file;
        Environment env;
        std::string mention;
    };
    const Case cases[] = {
        {"profile naming no profile",
         std::nullopt,
         {{"OXU_PYREL_PROFILE", "bogus"}},
         "OXU_PYREL_PROFILE"},
        {"file that does not parse", "[default]\nport = \n", {}, "oxu_pyrel.toml"},
        {"table named after no profile", "[testing]\nport = 1\n", {}, "[testing]"},
        {"file value of the wrong kind", "[global]\nworkers = \"many\"\n", {}, "workers"},
        {"environment value that does not fit",
         std::nullopt,
         {{"OXU_PYREL_PORT", "eighty"}},
         "OXU_PYREL_PORT"},
        {"environment limits of the wrong kind",
         std::nullopt,
         {{"OXU_PYREL_LIMITS", "{forms = \"lots\"}"}},
         "OXU_PYREL_LIMITS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder root;
        if (c.file)
            write_file(root / "oxu_pyrel.toml", *c.file);
        Environment env = c.env;
        env.emplace_back("OXU_PYREL_ADDRESS", "127.0.0.1");
        ProgramOptions options = with_env(env);
        options.working_folder = root.path();
        Program program(options);
        // Shown to the user before the end: a program without a console has nowhere else.
        const auto shown = wait_for_error_box(program, web::kConfigurationErrorTitle);
        ASSERT_TRUE(shown) << program.output();
        EXPECT_NE(shown->find(c.mention), std::string::npos) << *shown;
        EXPECT_EQ(program.wait_for_exit(), 1) << program.output();
        const std::string output = program.output();
        EXPECT_NE(output.find("configuration"), std::string::npos) << output;
        EXPECT_NE(output.find(c.mention), std::string::npos) << output;
        EXPECT_EQ(output.find("Serving at"), std::string::npos) << output;
    }
}

TEST(WebLaunch, BindConflictEndsOnlyTheServerThread) {
    PortHolder taken;
    const std::string port = std::to_string(taken.port());
    Environment env{{"OXU_PYREL_ADDRESS", "127.0.0.1"}, {"OXU_PYREL_PORT", port}};
#ifndef _WIN32
    AddressRecorder opener;
    opener.add_to(env);
#endif
    Program program(with_env(env));
    const auto error = program.wait_for_line("Failed to bind");
    ASSERT_TRUE(error) << program.output();
    EXPECT_NE(error->find("127.0.0.1:" + port), std::string::npos) << *error;
    // The fatal error carries the system's text for the failure: "address in use", not what
    // closing the socket afterwards reported.
#ifdef _WIN32
    EXPECT_TRUE(program.wait_for_line("(os error 10048)")) << program.output();
#else
    EXPECT_TRUE(program.wait_for_line("(os error 98)")) << program.output();
#endif
    EXPECT_TRUE(program.running()) << program.output();
    EXPECT_EQ(program.output().find("Serving at"), std::string::npos);
#ifndef _WIN32
    // The console tray tells why, on standard error.
    EXPECT_TRUE(
        program.wait_for_line("oxu_pyrel: the web server did not start: Cannot serve at "
                              "127.0.0.1:" +
                              port + ": "))
        << program.output();
    // The port cell was never written: "Home" opens the address with port 0.
    ASSERT_TRUE(program.send_input("home\n"));
    EXPECT_EQ(opener.wait_for(1), std::vector<std::string>{"http://localhost:0/"})
        << program.output();
    EXPECT_TRUE(program.running());
#endif
}

}  // namespace
}  // namespace oxu::test
